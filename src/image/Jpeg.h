// JpegFile: turns a JPEG file into a 24-bit DIB held by a CDib.
//
// Load decodes with libjpeg (DecodeToRgb: top row first, red-green-blue,
// rows packed), then converts the buffer into DIB rows: blue-green-red
// (RgbToBgr), padded to 4 bytes (AlignRowsToDword), bottom row first
// (FlipRows), behind a 40-byte header in one movable global block.
//
// The decoder's fatal errors show a "JPEG Fatal Error" box and make Load fail;
// its warnings (for example data cut short) show one "JPEG Error" box per
// picture and decoding goes on. A picture whose buffers could not fit in
// memory is refused right after its header is read, before anything is
// allocated for its pixels.
//
// Threads: a JpegFile is used by one thread (the camera's receive thread when
// a picture arrives); the decoder keeps no state outside the object. The
// boxes go through the message-box service, which may be called from any
// thread.
#pragma once

#include "image/Dib.h"

#include <string>

class JpegFile
{
public:
    JpegFile();
    virtual ~JpegFile();
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;

    BOOL Load(const std::string& path);
    // The picture of the last successful Load, owned by this object.
    CDib* GetDib() const { return m_pDib; }

    // A new image buffer (width x height pixels of red, green, blue, top row
    // first, no padding), or null. Release it with FreeBuffer.
    BYTE* DecodeToRgb(const std::string& path, UINT& width, UINT& height);
    static BOOL RgbToBgr(BYTE* pBuf, UINT width, UINT height);
    // A new buffer with each row padded to stride bytes (a multiple of 4).
    static BYTE* AlignRowsToDword(const BYTE* pBuf, UINT width, UINT height, UINT& stride);
    static BOOL FlipRows(BYTE* pBuf, UINT rowBytes, UINT height);
    static void FreeBuffer(BYTE* pBuf);

    // Largest image buffer (3 bytes a pixel) the decoder agrees to make.
    static constexpr size_t DEFAULT_MAX_IMAGE_BYTES = size_t(256) * 1024 * 1024;
    // Lowers or restores the limit for the whole process (the fuzzer keeps its
    // runs short with a smaller one). Returns the previous limit.
    static size_t SetMaxImageBytes(size_t bytes);

    std::string m_strLastError;

private:
    CDib* m_pDib;
};
