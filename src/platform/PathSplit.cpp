/*
 * Splits a path by moving pointers over the original text and copying each of the four ranges into
 * its buffer. Each part starts where the one before ends, so together they cover the whole path. A
 * null path is read as empty and gives four empty strings.
 */
#include "platform/PathSplit.h"

#include <algorithm>
#include <cstring>

namespace
{
void CopyPart(char* pOut, size_t outSize, const char* pBegin, const char* pEnd)
{
    const size_t n = std::min<size_t>(size_t(pEnd - pBegin), outSize - 1);
    std::memcpy(pOut, pBegin, n);
    pOut[n] = '\0';
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}
} // namespace

void SplitPath(const char* path, char (&drive)[MAX_DRIVE], char (&dir)[MAX_DIR],
               char (&fname)[MAX_FNAME], char (&ext)[MAX_EXT])
{
    const char* p = path ? path : "";
    const char* pEnd = p + std::strlen(p);
    const char* pRest = p;
    if (pEnd - p >= 2 && p[1] == ':')
        pRest = p + 2;
    CopyPart(drive, MAX_DRIVE, p, pRest);

    const char* pName = pRest;
    for (const char* q = pRest; q < pEnd; ++q)
        if (IsSeparator(*q))
            pName = q + 1;
    CopyPart(dir, MAX_DIR, pRest, pName);

    const char* pDot = pEnd;
    // Scans back for the last dot and stops at the name, so dots in folders do not count:
    // "C:/a.b/x.tar.gz" gives "C:", "/a.b/", "x.tar" and ".gz". For ".profile" the name is empty
    // and the whole word is the extension.
    for (const char* q = pEnd; q > pName;)
        if (*--q == '.')
        {
            pDot = q;
            break;
        }
    CopyPart(fname, MAX_FNAME, pName, pDot);
    CopyPart(ext, MAX_EXT, pDot, pEnd);
}
