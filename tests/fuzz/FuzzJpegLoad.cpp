// JpegFile::Load on any bytes: never a crash, a hang or a huge allocation.
// The decoder's message boxes go to a service that returns at once.
#include "image/Jpeg.h"
#include "image/dibapi.h"
#include "platform/MessageBox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
class CSilentBoxes : public IMessageBoxService
{
public:
    void Show(const std::string&, const std::string&, MbIcon) override {}
};

CSilentBoxes g_boxes;
std::string g_path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetMessageBoxService(&g_boxes);
    // Pictures up to 256 KiB of pixels keep each run short; the refusal path
    // above that is the same as the system's 256 MiB one.
    JpegFile::SetMaxImageBytes(256 * 1024);
    char name[] = "/tmp/fuzzjpeg-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    g_path = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* pFile = std::fopen(g_path.c_str(), "wb");
    if (!pFile)
        std::abort();
    std::fwrite(data, 1, size, pFile);
    std::fclose(pFile);
    JpegFile jpeg;
    if (jpeg.Load(g_path))
    {
        const HGLOBAL hDib = jpeg.GetDib()->GetDibHandle();
        const size_t stride = ((size_t(DibPixelWidthFromHandle(hDib)) * 24 + 31) / 32) * 4;
        if (GlobalSize(hDib) != 40 + stride * size_t(DibPixelHeightFromHandle(hDib)))
            std::abort();
    }
    return 0;
}
