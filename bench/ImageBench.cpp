// Image pipeline figures: JpegFile::Load of a 640 x 480 camera-like JPEG
// against libjpeg-turbo decoding the same file into a plain RGB buffer (the
// floor, measured in the same run), and the paint of that picture into a
// memory device context against a plain QPainter copy of the same pixels.
//
// Each decode makes a new picture, so the floor too decodes into a buffer it
// allocates for that picture. Fresh pages cost a page fault each, which on
// some virtual machines dominates a decode of this size; the figures are
// therefore printed twice: with the allocator as every program starts it, and
// with freed picture buffers kept in the heap (mallopt), where the remaining
// difference is the pipeline's own copying.
//
// The dithered paint of that picture on a palettized 8-bit display (the
// reduction to the 3-3-2 palette is redone at every paint) is measured
// against the plain paint on a true-colour display in the same run, with
// the parts of the reduction timed one by one to show where the time goes.
//
// Prints medians of repeated runs and the ratios; not part of the test suite.
#include "image/Dib.h"
#include "image/Jpeg.h"
#include "image/dibapi.h"
#include "platform/gdi/GdiBlit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <jpeglib.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Gradients, soft shapes and sensor-like noise, so the encoder sees
// something like a camera picture rather than flat colour.
std::vector<JSAMPLE> CameraLikePicture(int w, int h)
{
    std::vector<JSAMPLE> rgb(size_t(w) * h * 3);
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            seed = seed * 1103515245 + 12345;
            const int noise = int((seed >> 16) % 9) - 4;
            const double d = std::hypot(x - 420.0, y - 200.0);
            const double shade = d < 120 ? 60 * std::cos(d / 40) : 0;
            const int r = int(90 + 100.0 * x / w + shade) + noise;
            const int g = int(70 + 120.0 * y / h + 20 * std::sin(x / 25.0)) + noise;
            const int b = int(140 - 60.0 * y / h + ((x / 80 + y / 60) % 2) * 30) + noise;
            JSAMPLE* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = JSAMPLE(std::clamp(r, 0, 255));
            p[1] = JSAMPLE(std::clamp(g, 0, 255));
            p[2] = JSAMPLE(std::clamp(b, 0, 255));
        }
    return rgb;
}

void WriteJpeg(const std::string& path, int w, int h, int quality)
{
    const std::vector<JSAMPLE> rgb = CameraLikePicture(w, h);
    FILE* pFile = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, pFile);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = const_cast<JSAMPLE*>(&rgb[size_t(cinfo.next_scanline) * w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(pFile);
}

// The floor: the library alone, straight into one RGB buffer.
size_t DecodeWithLibjpeg(const std::string& path)
{
    std::vector<JSAMPLE> out;
    FILE* pFile = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, pFile);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * cinfo.output_components;
    out.resize(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = &out[cinfo.output_scanline * rowBytes];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(pFile);
    return out.size();
}

template <typename F> double MedianMs(int runs, F&& f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void MeasureLoad(const std::string& path, int runs, const char* allocator)
{
    DecodeWithLibjpeg(path); // warm the file cache and the library
    const double floorMs = MedianMs(runs, [&] { DecodeWithLibjpeg(path); });
    const double loadMs = MedianMs(runs,
                                   [&]
                                   {
                                       JpegFile jpeg;
                                       jpeg.Load(path);
                                   });
    std::printf("JPEG 640x480 q85, %s: libjpeg-turbo into an RGB buffer (floor) %.3f ms, "
                "JpegFile::Load %.3f ms, ratio %.2f (target <= 1.3)\n",
                allocator, floorMs, loadMs, loadMs / floorMs);
}

void MeasurePaint(const std::string& path, int runs)
{
    JpegFile jpeg;
    jpeg.Load(path);
    CDib* pDib = jpeg.GetDib();
    CImageDC dc(640, 480);
    const double paintMs = MedianMs(runs, [&] { pDib->Display(&dc, 0, 0, SRCCOPY); });
    QImage same(640, 480, QImage::Format_RGB32);
    same.fill(qRgb(9, 9, 9));
    const double copyMs = MedianMs(runs,
                                   [&]
                                   {
                                       QPainter painter(const_cast<QImage*>(&dc.Image()));
                                       painter.setCompositionMode(QPainter::CompositionMode_Source);
                                       painter.drawImage(0, 0, same);
                                   });
    std::printf("Paint 640x480 into a memory DC: CDib::Display %.3f ms (DIB rows to screen "
                "pixels and copy), plain QPainter copy of ready RGB32 pixels %.3f ms\n",
                paintMs, copyMs);
}
// The copy of a reduced picture into the display, as StretchPaintDib does it.
double MeasureCopy(HGLOBAL hReduced, CImageDC& dc, int runs)
{
    return MedianMs(runs,
                    [&]
                    {
                        const void* lpbi = GlobalLock(hReduced);
                        HPALETTE hPal = MakeDibPalette(lpbi);
                        HPALETTE hOld = SelectPalette(&dc, hPal, TRUE);
                        RealizePalette(&dc);
                        SetStretchBltMode(&dc, COLORONCOLOR);
                        StretchDIBits(&dc, 0, 0, 640, 480, 0, 0, 640, 480, DibPixels(lpbi),
                                      static_cast<const BITMAPINFO*>(lpbi), DIB_RGB_COLORS,
                                      SRCCOPY);
                        SelectPalette(&dc, hOld, FALSE);
                        DeleteObject(hPal);
                        GlobalUnlock(hReduced);
                    });
}

void MeasureDitheredPaint(const std::string& path, int runs)
{
    JpegFile jpeg;
    jpeg.Load(path);
    CDib* pDib = jpeg.GetDib();
    HGLOBAL hDib = pDib->GetDibHandle();
    CImageDC trueColour(640, 480);
    const double plainMs = MedianMs(runs, [&] { pDib->Display(&trueColour, 0, 0, SRCCOPY); });

    const GdiDeviceCaps saved = GetScreenCaps();
    SetScreenCaps(GdiDeviceCaps::Palette8());
    CImageDC palettized(640, 480, qRgb(0, 0, 0), GdiDeviceCaps::Palette8());
    const double ditheredMs = MedianMs(runs, [&] { pDib->Display(&palettized, 0, 0, SRCCOPY); });

    const BYTE* pBits = DibPixels(GlobalLock(hDib));
    const double ditherMs = MedianMs(runs, [&] { GlobalFree(DitherRowsTo332(pBits, 640, 480)); });
    GlobalUnlock(hDib);
    HPALETTE hStock = AsPalette(GetStockObject(DEFAULT_PALETTE));
    const double toDeviceMs =
        MedianMs(runs, [&] { DeleteObject(DibToDeviceBitmap(hDib, hStock)); });
    HBITMAP hBitmap = DibToDeviceBitmap(hDib, hStock);
    const double fromDeviceMs =
        MedianMs(runs, [&] { GlobalFree(DeviceBitmapToDib(hBitmap, 8, BI_RGB, hStock)); });
    DeleteObject(hBitmap);
    const double paletteMs = MedianMs(runs, [&] { DeleteObject(Make332Palette()); });
    HGLOBAL hReduced = ReduceDibTo8Bit(hDib);
    HPALETTE h332 = Make332Palette();
    const double remapMs = MedianMs(runs, [&] { RemapDibToPalette(hReduced, h332); });
    DeleteObject(h332);
    const double copyMs = MeasureCopy(hReduced, palettized, runs);
    GlobalFree(hReduced);
    SetScreenCaps(saved);

    std::printf("Paint 640x480 on a palettized 8-bit display: dithered CDib::Display %.3f ms, "
                "plain CDib::Display on a true-colour display %.3f ms, ratio %.1f "
                "(target: dithered < 20 ms)\n",
                ditheredMs, plainMs, ditheredMs / plainMs);
    std::printf("  where the time goes (medians of separate runs): dither %.3f ms; DIB to device "
                "bitmap (colours matched to the screen) %.3f ms; device bitmap back to 8 bits "
                "%.3f ms; 3-3-2 palette matched to the system palette %.3f ms; remap %.3f ms; "
                "palette and StretchDIBits into the display %.3f ms\n",
                ditherMs, toDeviceMs, fromDeviceMs, paletteMs, remapMs, copyMs);
}
} // namespace

int main()
{
    const std::string path = "/tmp/kmimage-bench-" + std::to_string(getpid()) + ".jpg";
    WriteJpeg(path, 640, 480, 85);
    const int runs = 60;
    MeasureLoad(path, runs, "default allocator");
    MeasurePaint(path, runs * 3);
    MeasureDitheredPaint(path, runs);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    MeasureLoad(path, runs, "freed buffers kept in the heap");
    unlink(path.c_str());
    return 0;
}
