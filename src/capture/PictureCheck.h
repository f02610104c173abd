// The one judgement of whether a picture's bytes are a complete picture, and
// of how far a transfer that stopped got, for the window and the command line
// alike.
//
// A complete picture begins with the start mark FF D8 and holds a final end
// mark FF D9; what follows that last FF D9 may only be padding, bytes 0x00
// or 0xFF in any mix (cameras send their buffer's fill after the picture).
// The judgement never changes the bytes: the file keeps every byte the
// camera sent, padding included.
//
// Threads: JudgePicture is a plain function; a CPictureJudge belongs to one
// owner, which guards it (the workflow: m_csFile).
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class EPictureVerdict
{
    Complete,
    Empty,        // no bytes at all
    NoStartMark,  // does not begin with FF D8
    NoEndMark,    // begins with FF D8 but holds no FF D9: cut short
    TrailingBytes // after its last FF D9 come bytes that are not padding
};

// Judges a picture piece by piece as its bytes arrive, in constant memory;
// an end mark split across two pieces counts.
class CPictureJudge
{
public:
    void Reset() { *this = CPictureJudge(); }
    void Add(const BYTE* pData, size_t count);
    EPictureVerdict Verdict() const;
    std::uint64_t Bytes() const { return m_nBytes; }

private:
    std::uint64_t m_nBytes = 0;
    BYTE m_head[2] = {};
    BYTE m_last = 0;
    bool m_bEndSeen = false;    // an FF D9 has come
    bool m_bOnlyPadding = true; // and only 0x00/0xFF bytes since the last one
};

// What a picture's transfer came to when the line fell silent while its
// data were awaited, whole or block by block alike: the same bytes from the
// camera get the same verdict and the same counts in both modes.
enum class ETransferVerdict
{
    CutShort,     // the bytes asked for stopped coming (or never began)
    NoClosingMark // every byte the read under way asked for came; its closing data mark did not
};

struct CTransferProgress
{
    DWORD dwArrived = 0;        // picture bytes that came: passed on, or still in the buffer
    DWORD dwExpected = 0;       // the picture's length
    bool bAwaitingMark = false; // the read under way has all its bytes; its closing mark is awaited
};

ETransferVerdict JudgeTransfer(const CTransferProgress& progress);

EPictureVerdict JudgePicture(const BYTE* pData, size_t count);
inline EPictureVerdict JudgePicture(const std::vector<BYTE>& bytes)
{
    return JudgePicture(bytes.data(), bytes.size());
}
