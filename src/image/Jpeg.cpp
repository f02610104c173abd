#include "image/Jpeg.h"

#include "image/dibapi.h"
#include "platform/MessageBox.h"
#include "platform/StrFormat.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace
{
std::atomic<size_t> g_maxImageBytes{JpegFile::DEFAULT_MAX_IMAGE_BYTES};

// Our own message for the pictures refused before decoding.
constexpr int kMsgPictureTooLarge = 1000;
const char* const kAddonMessages[] = {"Picture of %d x %d pixels is too large to decode", nullptr};

struct JpegErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf setjmpBuffer;
};

// Shows a box without letting an exception run through the library's frames.
void ShowBox(const char* text, const char* caption, MbIcon icon) noexcept
{
    try
    {
        ShowMessageBox(text, caption, icon);
    }
    catch (...)
    {
    }
}

// The library's fatal errors: show the text, then return to DecodeToRgb.
// Nothing with a destructor may be alive here when longjmp runs.
[[noreturn]] void FatalErrorExit(j_common_ptr cinfo)
{
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    ShowBox(buffer, "JPEG Fatal Error", MbIcon::Error);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->setjmpBuffer, 1);
}

// Warnings and trace output; the library calls it for the first warning of a
// picture only at the default trace level.
void OutputMessage(j_common_ptr cinfo)
{
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    ShowBox(buffer, "JPEG Error", MbIcon::None);
}

// After the header: a picture whose buffers would not fit in memory is a
// fatal error, raised before anything is allocated for its pixels.
void RefuseOversizedPicture(j_decompress_ptr cinfo)
{
    const unsigned long long w = cinfo->image_width, h = cinfo->image_height;
    const unsigned long long stride = ((w * 24 + 31) / 32) * 4;
    if (w * h * 3 <= g_maxImageBytes.load() && DIB_HEADER_SIZE + stride * h <= GLOBAL_MAX_BLOCK)
        return;
    cinfo->err->msg_code = kMsgPictureTooLarge;
    cinfo->err->msg_parm.i[0] = int(w);
    cinfo->err->msg_parm.i[1] = int(h);
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

void PutRgbRow(const JSAMPLE* pLine, UINT width, BYTE* pBuf, UINT row)
{
    std::memcpy(pBuf + size_t(3) * row * width, pLine, size_t(3) * width);
}

void PutGreyRow(const JSAMPLE* pLine, UINT width, BYTE* pBuf, UINT row)
{
    BYTE* pOut = pBuf + size_t(3) * row * width;
    for (UINT i = 0; i < width; ++i, pOut += 3)
        pOut[0] = pOut[1] = pOut[2] = pLine[i];
}
} // namespace

JpegFile::JpegFile() : m_strLastError("No Error"), m_pDib(nullptr) {}

JpegFile::~JpegFile()
{
    delete m_pDib;
}

size_t JpegFile::SetMaxImageBytes(size_t bytes)
{
    return g_maxImageBytes.exchange(bytes);
}

BYTE* JpegFile::DecodeToRgb(const std::string& path, UINT& width, UINT& height)
{
    width = height = 0;
    FILE* pFile = std::fopen(path.c_str(), "rb");
    if (!pFile)
    {
        m_strLastError = StrFormat("JPEG :\nCan't open %s\n", path.c_str());
        return nullptr;
    }
    jpeg_decompress_struct cinfo;
    JpegErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = FatalErrorExit;
    jerr.pub.output_message = OutputMessage;
    jerr.pub.addon_message_table = kAddonMessages;
    jerr.pub.first_addon_message = kMsgPictureTooLarge;
    jerr.pub.last_addon_message = kMsgPictureTooLarge;
    BYTE* volatile pBuf = nullptr;
    if (setjmp(jerr.setjmpBuffer))
    {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(pFile);
        std::free(pBuf); // a half-decoded picture is dropped, not leaked
        return nullptr;
    }
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    // Coefficient buffers of multi-scan pictures take up to 2 bytes a sample.
    cinfo.mem->max_memory_to_use = long(std::min<size_t>(2 * g_maxImageBytes.load(), LONG_MAX));
    jpeg_stdio_src(&cinfo, pFile);
    jpeg_read_header(&cinfo, TRUE);
    RefuseOversizedPicture(&cinfo);
    jpeg_start_decompress(&cinfo);

    // Zero-filled: rows of an output the loop below cannot convert stay black.
    pBuf = static_cast<BYTE*>(std::calloc(size_t(cinfo.output_width) * 3 * cinfo.output_height, 1));
    if (!pBuf)
    {
        m_strLastError = "JpegFile :\nOut of memory";
        jpeg_destroy_decompress(&cinfo);
        std::fclose(pFile);
        return nullptr;
    }
    width = cinfo.output_width;
    height = cinfo.output_height;
    JSAMPARRAY pLine =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                   cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        if (jpeg_read_scanlines(&cinfo, pLine, 1) != 1)
            break; // only a suspending source returns no line; ours never does
        const UINT row = cinfo.output_scanline - 1;
        if (cinfo.out_color_components == 3)
            PutRgbRow(pLine[0], width, pBuf, row);
        else if (cinfo.out_color_components == 1)
            PutGreyRow(pLine[0], width, pBuf, row);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(pFile);
    return pBuf;
}

BOOL JpegFile::Load(const std::string& path)
{
    UINT width = 0, height = 0;
    BYTE* pRgb = DecodeToRgb(path, width, height);
    if (!pRgb)
        return FALSE;
    RgbToBgr(pRgb, width, height);
    UINT stride = 0;
    BYTE* pAligned = AlignRowsToDword(pRgb, width, height, stride);
    FreeBuffer(pRgb);
    if (!pAligned)
        return FALSE;
    if (!FlipRows(pAligned, stride, height))
    {
        FreeBuffer(pAligned);
        return FALSE;
    }
    BITMAPINFOHEADER header{};
    header.biSize = DIB_HEADER_SIZE;
    header.biWidth = LONG(width);
    header.biHeight = LONG(height);
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const size_t pixelBytes = size_t(stride) * height;
    HGLOBAL hDib = GlobalAlloc(GHND, DIB_HEADER_SIZE + pixelBytes);
    BYTE* pDib = static_cast<BYTE*>(GlobalLock(hDib));
    if (!pDib)
    {
        GlobalFree(hDib);
        FreeBuffer(pAligned);
        return FALSE;
    }
    std::memcpy(pDib, &header, sizeof(header));
    std::memcpy(DibPixels(pDib), pAligned, pixelBytes);
    GlobalUnlock(hDib);
    FreeBuffer(pAligned);

    delete m_pDib;
    m_pDib = new CDib;
    m_pDib->AttachDib(hDib);
    return TRUE;
}
