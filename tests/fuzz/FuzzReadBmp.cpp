// ReadBmp on any bytes: a BMP file image from anywhere must give TRUE or
// FALSE, never a read or write outside what was read. What it accepts is
// also painted, written back and read again.
#include "image/Dib.h"
#include "image/dibapi.h"
#include "platform/gdi/GdiBlit.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemFile file(data, size);
    CDib dib;
    if (!dib.ReadBmp(file))
        return 0;
    CImageDC dc(32, 32);
    dib.Display(&dc, -3, 2, SRCCOPY);
    CMemFile out;
    if (dib.WriteBmp(out))
    {
        out.Seek(0, CFile::begin);
        CDib again;
        if (!again.ReadBmp(out))
            std::abort(); // what WriteBmp writes, ReadBmp must read
    }
    return 0;
}
