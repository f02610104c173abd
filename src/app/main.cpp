#include "app/Pictrel.h"

#include <malloc.h>

int main(int argc, char** argv)
{
    // Every picture passes through three buffers of about 1 MB. By default
    // glibc maps such buffers afresh and unmaps them when freed, so every
    // picture pays the page faults again (several ms on a virtual machine);
    // keeping freed memory in the heap makes decoding a picture cost what
    // the JPEG library needs and little more.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    CPictrelApp theApp;
    return theApp.Run(argc, argv);
}
