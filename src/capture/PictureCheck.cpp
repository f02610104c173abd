#include "capture/PictureCheck.h"

void CPictureJudge::Add(const BYTE* pData, size_t count)
{
    for (size_t i = 0; i < count; ++i, ++m_nBytes)
    {
        const BYTE b = pData[i];
        if (m_nBytes < 2)
            m_head[m_nBytes] = b;
        else if (m_last == 0xFF && b == 0xD9)
            m_bEndSeen = m_bOnlyPadding = true;
        else if (b != 0x00 && b != 0xFF)
            m_bOnlyPadding = false;
        m_last = b;
    }
}

EPictureVerdict CPictureJudge::Verdict() const
{
    if (m_nBytes == 0)
        return EPictureVerdict::Empty;
    if (m_nBytes < 2 || m_head[0] != 0xFF || m_head[1] != 0xD8)
        return EPictureVerdict::NoStartMark;
    if (!m_bEndSeen)
        return EPictureVerdict::NoEndMark;
    return m_bOnlyPadding ? EPictureVerdict::Complete : EPictureVerdict::TrailingBytes;
}

EPictureVerdict JudgePicture(const BYTE* pData, size_t count)
{
    CPictureJudge judge;
    judge.Add(pData, count);
    return judge.Verdict();
}

// A read whose bytes all came and whose mark did not is a missing mark
// however much of the picture that read covered (all of it when read whole,
// one block when read in blocks); anything else stopped short.
ETransferVerdict JudgeTransfer(const CTransferProgress& progress)
{
    return progress.bAwaitingMark ? ETransferVerdict::NoClosingMark : ETransferVerdict::CutShort;
}
