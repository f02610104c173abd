/*
 * Draws a test pattern into an RGB canvas and compresses pixels to JPEG in memory with libjpeg.
 * MakeTestPicture takes the whole path: DrawPattern paints the canvas, Encode compresses it, and
 * the bytes are copied into a vector. EncodeRgbJpeg enters at the second step with pixels the
 * caller already has. A libjpeg error comes back from Encode as false, which the two callers turn
 * into an empty vector or false.
 */
#include "sim/TestPicture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace
{
// 3 x 5 digit glyphs, one row per 3 bits, top row first.
constexpr uint16_t kDigits[10] = {
    0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF,
};

struct CRgb
{
    uint8_t r, g, b;
};
constexpr CRgb kBars[8] = {
    {235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
    {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16},
};

class CCanvas
{
public:
    CCanvas(int width, int height) : m_w(width), m_h(height), m_px(size_t(width) * height * 3) {}

    void Fill(int x0, int y0, int w, int h, CRgb c)
    {
        // Clips to the canvas, so a rectangle may hang over an edge: x0 = -2 with w = 5 paints
        // columns 0 to 2.
        for (int y = std::max(0, y0); y < std::min(m_h, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min(m_w, x0 + w); ++x)
            {
                uint8_t* p = &m_px[(size_t(y) * m_w + x) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
    }
    void Digit(int x0, int y0, int scale, int digit, CRgb c)
    {
        // Bit 14 is the top left cell and bit 0 the bottom right. Digit 1, 0x2C97, starts with
        // 010, so its top row paints only the middle column.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (kDigits[digit] & (1 << (14 - row * 3 - col)))
                    Fill(x0 + col * scale, y0 + row * scale, scale, scale, c);
    }
    uint8_t* Row(int y) { return &m_px[size_t(y) * m_w * 3]; }

private:
    int m_w, m_h;
    std::vector<uint8_t> m_px;
};

void DrawPattern(CCanvas& canvas, int w, int h, unsigned shot)
{
    const int barsHeight = h * 2 / 3;
    // Neighbouring bars share one rounded edge, so they meet without a gap and the last ends at w:
    // with w = 100 the first two are 12 and 13 wide.
    for (int i = 0; i < 8; ++i)
        canvas.Fill(i * w / 8, 0, (i + 1) * w / 8 - i * w / 8, barsHeight, kBars[i]);
    for (int x = 0; x < w; ++x)
    {
        uint8_t v = uint8_t(x * 255 / std::max(1, w - 1));
        canvas.Fill(x, barsHeight, 1, h - barsHeight, CRgb{v, v, v});
    }
    // The block walks along the bars, one step per shot.
    const int block = h / 6;
    const int steps = std::max(1, (w - block) / block);
    // At 320x240 the block is 40 wide and steps is 7, so bx runs from 0 to 280 and shot 8 is back
    // at 0.
    const int bx = int(shot % unsigned(steps + 1)) * block;
    canvas.Fill(bx, barsHeight / 2 - block / 2, block, block, CRgb{255, 255, 255});
    canvas.Fill(bx + block / 4, barsHeight / 2 - block / 4, block / 2, block / 2, CRgb{200, 40, 40});

    const std::string digits = std::to_string(shot);
    const int scale = std::max(2, h / 40);
    const int y0 = barsHeight + (h - barsHeight - 5 * scale) / 2;
    for (size_t i = 0; i < digits.size(); ++i)
        canvas.Digit(scale * 2 + int(i) * 4 * scale, y0, scale, digits[i] - '0', CRgb{255, 32, 32});
}

struct CErrorManager
{
    // Must stay the first member: OnJpegError gets a pointer to this part and casts it back to the
    // whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<CErrorManager*>(cinfo->err)->jump, 1);
}

// Kept apart from the callers so that no object with a destructor lives in
// the frame that setjmp returns to. rgb holds h rows of w pixels.
bool Encode(const uint8_t* rgb, int w, int h, int quality, unsigned char** ppOut,
            unsigned long* pSize)
{
    jpeg_compress_struct cinfo;
    CErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnJpegError;
    if (setjmp(err.jump))
    {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, ppOut, pSize);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so that is set first, and resets the quantisation tables, so the
    // quality comes after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(cinfo.next_scanline) * size_t(w) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}
} // namespace

std::vector<uint8_t> MakeTestPicture(int width, int height, unsigned shotNumber, int quality)
{
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return {};
    CCanvas canvas(width, height);
    DrawPattern(canvas, width, height, shotNumber);
    // Null makes jpeg_mem_dest allocate the buffer itself; this function then owns it and releases
    // it with free.
    unsigned char* pOut = nullptr;
    unsigned long size = 0;
    bool ok = Encode(canvas.Row(0), width, height, quality, &pOut, &size);
    std::vector<uint8_t> jpeg;
    if (ok && pOut)
        jpeg.assign(pOut, pOut + size);
    free(pOut);
    return jpeg;
}

bool EncodeRgbJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality,
                   std::vector<uint8_t>& jpeg)
{
    // Encode reads w * h * 3 bytes without checking, so a shorter buffer would be read past its
    // end.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3)
        return false;
    unsigned char* pOut = nullptr;
    unsigned long size = 0;
    bool ok = Encode(rgb.data(), width, height, quality, &pOut, &size);
    if (ok && pOut)
        jpeg.assign(pOut, pOut + size);
    free(pOut);
    return ok && !jpeg.empty();
}
