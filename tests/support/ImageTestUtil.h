// Helpers of the image tests: packed DIBs made to order, a temporary folder,
// file bytes, and the reference tools (Pillow through python3, ImageMagick's
// convert) that make and read pictures independently of this code.
#pragma once

#include "platform/GlobalMem.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiTypes.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Sets the display's format for one scope and puts the previous one back.
class CScreenCapsScope
{
public:
    explicit CScreenCapsScope(const GdiDeviceCaps& caps) : m_saved(GetScreenCaps())
    {
        SetScreenCaps(caps);
    }
    ~CScreenCapsScope() { SetScreenCaps(m_saved); }
    CScreenCapsScope(const CScreenCapsScope&) = delete;
    CScreenCapsScope& operator=(const CScreenCapsScope&) = delete;

private:
    GdiDeviceCaps m_saved;
};

// A display of bitsPixel bits per pixel without palette support.
GdiDeviceCaps FixedColourCaps(int bitsPixel);
// The system palette's 256 colours as they are now (0xffRRGGBB).
std::vector<QRgb> SystemColours();

// A LOGPALETTE's bytes (version 0x300) holding entries, and a palette made
// from them.
std::vector<BYTE> LogPaletteBytes(const std::vector<PALETTEENTRY>& entries);
HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries);

// A movable block holding a DIB with a 40-byte header: colourCount entries of
// colour table (entry i = (i, 255 - i, i * 7) as red, green, blue) and the
// pixel rows, each byte set by fill(storageRow, byteInRow) (default: a
// pattern of both). biSizeImage is left 0 unless sizeImage is given.
HGLOBAL MakeDib(int width, int height, int bits, DWORD clrUsed = 0,
                std::function<BYTE(int, int)> fill = nullptr);
// The same with a 12-byte core header (3-byte colour entries).
HGLOBAL MakeCoreDib(int width, int height, int bits);

// A folder under the system's temporary folder, removed with everything in
// it when the object goes.
class CTempFolder
{
public:
    CTempFolder();
    ~CTempFolder();
    std::string Path(const std::string& name) const;
    const std::filesystem::path& Root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

std::vector<BYTE> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);

// Runs the Pillow fixture script with the arguments; returns its exit code.
int RunPillow(const std::string& args);
// Runs ImageMagick's convert with the arguments; returns its exit code.
int RunConvert(const std::string& args);

// Little-endian fields of a byte image (BMP headers).
DWORD LeDword(const std::vector<BYTE>& bytes, size_t offset);
WORD LeWord(const std::vector<BYTE>& bytes, size_t offset);
void PutLeDword(std::vector<BYTE>& bytes, size_t offset, DWORD value);
void PutLeWord(std::vector<BYTE>& bytes, size_t offset, WORD value);

// The picture of a DIB block (40-byte header, 8 bits with colour table or
// 24 bits, bottom-up) as raw RGB, top row first.
std::vector<BYTE> DibToRgb(HGLOBAL hDib);

// Counts of everything a CDib or a paint can own, to show that nothing is left behind.
struct CLiveCounts
{
    long blocks = GlobalLiveBlocks();
    long bitmaps = GdiLiveBitmaps();
    long palettes = GdiLivePalettes();
    long dcs = GdiLiveDCs();
    bool operator==(const CLiveCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CLiveCounts& c)
{
    return os << c.blocks << " blocks, " << c.bitmaps << " bitmaps, " << c.palettes << " palettes, "
              << c.dcs << " contexts";
}
