// CDib as a BMP file image: the 14-byte file header, then the packed DIB.
#include "image/Dib.h"

#include "image/dibapi.h"
#include "platform/gdi/Cursor.h"

namespace
{
DWORD LeDword(const BYTE* p)
{
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

void PutLeWord(BYTE* p, WORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

void PutLeDword(BYTE* p, DWORD v)
{
    PutLeWord(p, WORD(v));
    PutLeWord(p + 2, WORD(v >> 16));
}

bool IsBitmapBitCount(WORD bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Completes the header as the display code expects it, then checks that
// everything it describes lies inside the bytes that were read.
bool PrepareHeader(BITMAPINFOHEADER* h, size_t dibBytes)
{
    if (h->biClrUsed == 0 && h->biBitCount <= 8)
        h->biClrUsed = DWORD(1) << h->biBitCount;
    if (h->biSizeImage == 0)
        h->biSizeImage = (((DWORD(h->biBitCount) * DWORD(h->biWidth) + 31) & ~DWORD(31)) / 8) *
                         DWORD(h->biHeight);
    return IsBitmapBitCount(h->biBitCount) && h->biPlanes == 1 && DibFitsBlock(h, dibBytes);
}

// A locked temporary block, freed on every way out.
class CTempBlock
{
public:
    explicit CTempBlock(size_t bytes) : m_h(GlobalAlloc(GHND, bytes)), m_p(GlobalLock(m_h)) {}
    ~CTempBlock()
    {
        if (m_p)
            GlobalUnlock(m_h);
        GlobalFree(m_h);
    }
    CTempBlock(const CTempBlock&) = delete;
    CTempBlock& operator=(const CTempBlock&) = delete;
    void* Get() const { return m_p; }

private:
    HGLOBAL m_h;
    void* m_p;
};
} // namespace

void CDib::Serialize(CArchive& ar)
{
    CObject::Serialize(ar);
    ar.Flush();
    if (ar.IsStoring())
        WriteBmp(*ar.GetFile());
    else
        ReadBmp(*ar.GetFile());
}

BOOL CDib::ReadBmp(CFile& file)
{
    CCursorScope wait(IDC_WAIT);
    try
    {
        BYTE fileHeader[BITMAPFILEHEADER_SIZE];
        if (file.Read(fileHeader, sizeof(fileHeader)) != sizeof(fileHeader) ||
            (fileHeader[0] | (fileHeader[1] << 8)) != BMP_TYPE_BM)
            return FALSE;
        // The length of the file is what can really be read: it wins over a
        // header that claims another size.
        unsigned long long fileBytes = LeDword(fileHeader + 2);
        const unsigned long long length = file.GetLength();
        if (fileBytes != length)
            fileBytes = length;
        if (fileBytes < BITMAPFILEHEADER_SIZE ||
            fileBytes - BITMAPFILEHEADER_SIZE > GLOBAL_MAX_BLOCK)
            return FALSE;
        const size_t dibBytes = size_t(fileBytes - BITMAPFILEHEADER_SIZE);
        CTempBlock temp(dibBytes);
        if (!temp.Get() || file.Read(temp.Get(), UINT(dibBytes)) != dibBytes)
            return FALSE;
        auto* h = static_cast<BITMAPINFOHEADER*>(temp.Get());
        if (dibBytes < DIB_HEADER_SIZE || h->biSize != DIB_HEADER_SIZE)
            return FALSE;
        if (!PrepareHeader(h, dibBytes))
            return FALSE;
        // CreateFromPackedDib copies DibBlockSize bytes, which it computes on
        // its own (a zero image size from wrapped header arithmetic is
        // recomputed there): that many must have been read.
        if (DibBlockSize(h) > dibBytes)
            return FALSE;
        return CreateFromPackedDib(h);
    }
    catch (const CFileException&)
    {
        return FALSE;
    }
}

BOOL CDib::WriteBmp(CFile& file)
{
    CCursorScope wait(IDC_WAIT);
    auto* h = m_hDib ? static_cast<BITMAPINFOHEADER*>(GlobalLock(m_hDib)) : nullptr;
    if (!h)
        return FALSE;
    const size_t blockBytes = GlobalSize(m_hDib);
    if (blockBytes < DIB_HEADER_SIZE || h->biSize != DIB_HEADER_SIZE)
    {
        GlobalUnlock(m_hDib);
        return FALSE;
    }
    const bool bRle = h->biCompression == BI_RLE8 || h->biCompression == BI_RLE4;
    const DWORD imageBytes =
        bRle ? h->biSizeImage
             : ((DWORD(h->biBitCount) * DWORD(h->biWidth) + 31) / 32) * 4 * DWORD(h->biHeight);
    const unsigned long long dibBytes =
        static_cast<unsigned long long>(h->biSize) + DibColorTableBytes(h) + imageBytes;
    // Never write what the block does not hold.
    if (dibBytes > blockBytes)
    {
        GlobalUnlock(m_hDib);
        return FALSE;
    }
    if (!bRle)
        h->biSizeImage = imageBytes;

    BYTE fileHeader[BITMAPFILEHEADER_SIZE] = {};
    PutLeWord(fileHeader, BMP_TYPE_BM);
    PutLeDword(fileHeader + 2, DWORD(dibBytes + BITMAPFILEHEADER_SIZE));
    PutLeDword(fileHeader + 10, DWORD(BITMAPFILEHEADER_SIZE + h->biSize + DibColorTableBytes(h)));
    BOOL bResult = TRUE;
    try
    {
        file.Write(fileHeader, sizeof(fileHeader));
        file.Write(h, UINT(dibBytes));
    }
    catch (const CFileException&)
    {
        bResult = FALSE;
    }
    GlobalUnlock(m_hDib);
    return bResult;
}
