// The buffer conversions between the decoder's rows and a DIB's rows.
#include "image/Jpeg.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

// Swaps the first and third byte of each pixel in place; green stays. The rows must be packed,
// since the buffer is walked as one run of pixels.
BOOL JpegFile::RgbToBgr(BYTE* pBuf, UINT width, UINT height)
{
    if (!pBuf)
        return FALSE;
    const size_t pixels = size_t(width) * height;
    for (size_t i = 0; i < pixels; ++i)
        std::swap(pBuf[3 * i], pBuf[3 * i + 2]);
    return TRUE;
}

BYTE* JpegFile::AlignRowsToDword(const BYTE* pBuf, UINT width, UINT height, UINT& stride)
{
    if (!pBuf)
        return nullptr;
    // A width of 5 gives (120 + 31) / 32 * 4 = 16 bytes for 15 bytes of pixels, leaving one of
    // padding. The 64-bit product keeps a large width from wrapping before the range check.
    const unsigned long long wideStride =
        ((static_cast<unsigned long long>(width) * 24 + 31) / 32) * 4;
    if (wideStride > UINT_MAX)
        return nullptr;
    const size_t bytes = size_t(wideStride) * height;
    // malloc(0) may return null, which would look like a lack of memory.
    BYTE* pAligned = static_cast<BYTE*>(std::malloc(bytes ? bytes : 1));
    if (!pAligned)
        return nullptr;
    const size_t rowBytes = size_t(3) * width;
    for (UINT r = 0; r < height; ++r)
    {
        std::memcpy(pAligned + wideStride * r, pBuf + rowBytes * r, rowBytes);
        // The padding is part of the picture's bytes (a BMP written from it
        // carries it): zero, never what the heap held before.
        std::memset(pAligned + wideStride * r + rowBytes, 0, size_t(wideStride) - rowBytes);
    }
    // Set on success alone; on a null return the caller's stride is untouched.
    stride = UINT(wideStride);
    return pAligned;
}

BOOL JpegFile::FlipRows(BYTE* pBuf, UINT rowBytes, UINT height)
{
    if (!pBuf)
        return FALSE;
    BYTE* pTop = static_cast<BYTE*>(std::malloc(rowBytes ? rowBytes : 1));
    BYTE* pBottom = static_cast<BYTE*>(std::malloc(rowBytes ? rowBytes : 1));
    if (!pTop || !pBottom)
    {
        // Either one may have been allocated, and free ignores null.
        std::free(pTop);
        std::free(pBottom);
        return FALSE;
    }
    // Rows are exchanged from the outside in. Height 5 pairs 0 with 4 and 1 with 3, then row 2
    // with itself, which the two temporary rows leave unchanged.
    for (UINT i = 0; i < (height + 1) / 2; ++i)
    {
        BYTE* pRowI = pBuf + size_t(rowBytes) * i;
        BYTE* pRowJ = pBuf + size_t(rowBytes) * (height - 1 - i);
        std::memcpy(pTop, pRowI, rowBytes);
        std::memcpy(pBottom, pRowJ, rowBytes);
        std::memcpy(pRowI, pBottom, rowBytes);
        std::memcpy(pRowJ, pTop, rowBytes);
    }
    std::free(pTop);
    std::free(pBottom);
    return TRUE;
}

// Matches the calloc in DecodeToRgb and the malloc in AlignRowsToDword; null is accepted.
void JpegFile::FreeBuffer(BYTE* pBuf)
{
    std::free(pBuf);
}
