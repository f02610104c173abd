/*
 * Builds the inputs of the image tests and reads back their results. The DIB makers size one
 * global block for header, colour table and pixel rows, lock it while they fill it, and hand it
 * over unlocked; DibToRgb walks the same layout the other way to get plain RGB for comparison. The
 * rest moves bytes between files, vectors and little-endian fields, or starts the external tools
 * through the shell.
 */
#include "tests/support/ImageTestUtil.h"

#include "platform/gdi/SystemPalette.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// GHND makes the block movable and zero-filled, so whatever a caller leaves unwritten reads as
// zero. The row product is taken in size_t, which keeps a large picture from overflowing int.
HGLOBAL MakeBlock(size_t headerBytes, size_t entryBytes, int colourCount, int height, int rowBytes)
{
    return GlobalAlloc(GHND, headerBytes + entryBytes * colourCount + size_t(rowBytes) * height);
}
} // namespace

std::vector<BYTE> LogPaletteBytes(const std::vector<PALETTEENTRY>& entries)
{
    // LOGPALETTE declares room for a single entry, so the bytes are laid out by hand: two WORDs,
    // then 4 bytes per entry. Two entries give 12 bytes.
    std::vector<BYTE> bytes(4 + 4 * entries.size());
    auto* p = reinterpret_cast<LOGPALETTE*>(bytes.data());
    p->palVersion = 0x300;
    p->palNumEntries = WORD(entries.size());
    std::memcpy(bytes.data() + 4, entries.data(), 4 * entries.size());
    return bytes;
}

HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries)
{
    const std::vector<BYTE> bytes = LogPaletteBytes(entries);
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(bytes.data()));
}

HGLOBAL MakeDib(int width, int height, int bits, DWORD clrUsed, std::function<BYTE(int, int)> fill)
{
    // A clrUsed of 0 means the full table up to 8 bits (256 entries at 8) and no table above that.
    const int colourCount = clrUsed ? int(clrUsed) : (bits <= 8 ? 1 << bits : 0);
    // Rows are padded to whole DWORDs: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 DWORDs,
    // so 12 bytes.
    const int rowBytes = ((width * bits + 31) / 32) * 4;
    HGLOBAL h = MakeBlock(40, 4, colourCount, height, rowBytes);
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biClrUsed = clrUsed;
    std::memcpy(p, &header, sizeof(header));
    for (int i = 0; i < colourCount; ++i)
    {
        // Table entries are stored blue, green, red, and the fourth byte keeps its zero. Blue
        // wraps at 256: entry 40 gets 280 - 256 = 24.
        BYTE* q = p + 40 + 4 * i;
        q[0] = BYTE(i * 7);
        q[1] = BYTE(255 - i);
        q[2] = BYTE(i);
    }
    BYTE* pRows = p + 40 + 4 * colourCount;
    for (int r = 0; r < height; ++r)
        for (int b = 0; b < rowBytes; ++b)
            pRows[r * rowBytes + b] = fill ? fill(r, b) : BYTE(r * 31 + b * 7 + 1);
    GlobalUnlock(h);
    return h;
}

HGLOBAL MakeCoreDib(int width, int height, int bits)
{
    const int colourCount = bits <= 8 ? 1 << bits : 0;
    const int rowBytes = ((width * bits + 31) / 32) * 4;
    // Only the header and the 3-byte table entries are written below; the pixel rows keep the
    // zeros of the new block.
    HGLOBAL h = MakeBlock(12, 3, colourCount, height, rowBytes);
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    BITMAPCOREHEADER header{12, WORD(width), WORD(height), 1, WORD(bits)};
    std::memcpy(p, &header, sizeof(header));
    for (int i = 0; i < colourCount; ++i)
    {
        p[12 + 3 * i] = BYTE(i * 7);
        p[12 + 3 * i + 1] = BYTE(255 - i);
        p[12 + 3 * i + 2] = BYTE(i);
    }
    GlobalUnlock(h);
    return h;
}

CTempFolder::CTempFolder()
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the folder's real name.
    std::string pattern = (fs::temp_directory_path() / "kmimage-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
}

CTempFolder::~CTempFolder()
{
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

std::string CTempFolder::Path(const std::string& name) const
{
    return (m_root / name).string();
}

std::vector<BYTE> ReadBytes(const std::string& path)
{
    // A file that can't be opened yields an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int RunPillow(const std::string& args)
{
    // The arguments go through the shell unquoted, so a path with spaces must arrive already
    // quoted. Only standard output is dropped; error messages still show in the test log.
    const std::string command =
        std::string(KM_PIL_PYTHON) + " " + KM_FIXTURE_SCRIPT + " " + args + " >/dev/null";
    return std::system(command.c_str());
}

int RunConvert(const std::string& args)
{
    const std::string command = std::string(KM_CONVERT) + " " + args + " >/dev/null";
    return std::system(command.c_str());
}

DWORD LeDword(const std::vector<BYTE>& bytes, size_t offset)
{
    // Each byte is widened to DWORD before its shift, since a top byte of 0x80 or more shifted by
    // 24 would not fit an int. A field reaching past the end throws out_of_range from at().
    return DWORD(bytes.at(offset)) | (DWORD(bytes.at(offset + 1)) << 8) |
           (DWORD(bytes.at(offset + 2)) << 16) | (DWORD(bytes.at(offset + 3)) << 24);
}

WORD LeWord(const std::vector<BYTE>& bytes, size_t offset)
{
    return WORD(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

void PutLeDword(std::vector<BYTE>& bytes, size_t offset, DWORD value)
{
    // Low word first: 0x12345678 ends up as 78 56 34 12.
    PutLeWord(bytes, offset, WORD(value));
    PutLeWord(bytes, offset + 2, WORD(value >> 16));
}

void PutLeWord(std::vector<BYTE>& bytes, size_t offset, WORD value)
{
    bytes.at(offset) = BYTE(value);
    bytes.at(offset + 1) = BYTE(value >> 8);
}

std::vector<BYTE> DibToRgb(HGLOBAL hDib)
{
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(hDib));
    BITMAPINFOHEADER h;
    std::memcpy(&h, p, sizeof(h));
    // The table's real length decides where the rows start: with biClrUsed 16 they follow after 64
    // bytes, with 0 at 8 bits after 1024.
    const int colours = h.biBitCount <= 8 ? int(h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : 0;
    const BYTE* pTable = p + 40;
    const BYTE* pRows = pTable + 4 * colours;
    const int rowBytes = ((h.biWidth * h.biBitCount + 31) / 32) * 4;
    std::vector<BYTE> rgb;
    for (int y = 0; y < h.biHeight; ++y)
    {
        // Storage is bottom-up, so the top picture row y = 0 is the last stored one, biHeight - 1.
        const BYTE* pRow = pRows + size_t(h.biHeight - 1 - y) * rowBytes;
        for (int x = 0; x < h.biWidth; ++x)
        {
            const BYTE* q = h.biBitCount == 8 ? pTable + 4 * pRow[x] : pRow + 3 * x;
            rgb.insert(rgb.end(), {q[2], q[1], q[0]});
        }
    }
    GlobalUnlock(hDib);
    return rgb;
}

GdiDeviceCaps FixedColourCaps(int bitsPixel)
{
    return GdiDeviceCaps::TrueColour(bitsPixel);
}

std::vector<QRgb> SystemColours()
{
    // A one-pixel context with 8-bit palette caps serves just for this query, so the display's own
    // format needs no change.
    CImageDC dc(1, 1, qRgb(0, 0, 0), GdiDeviceCaps::Palette8());
    PALETTEENTRY entries[256];
    GetSystemPaletteEntries(&dc, 0, 256, entries);
    std::vector<QRgb> colours;
    for (const PALETTEENTRY& e : entries)
        colours.push_back(qRgb(e.peRed, e.peGreen, e.peBlue));
    return colours;
}
