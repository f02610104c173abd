/*
 * Holds ready-made command and reply bytes in two tables indexed by EFrame and EReply. The
 * constructor fills them with serial number 0, ApplySerialNumber rewrites byte 1 throughout, and
 * Frame and Reply hand out copies under the same mutex. A copy keeps the serial number it was
 * taken with, so a new number reaches only frames fetched afterwards. For a line speed, BaudFrame
 * first gives the enumerator to pass to Frame.
 */
#include "camera/CameraFrames.h"

#include <initializer_list>

namespace
{
CFrameBytes Make(std::initializer_list<BYTE> bytes)
{
    // The list may hold at most 16 bytes, the size of the array, as nothing here checks it. length
    // counts the bytes given and the rest stay zero.
    CFrameBytes frame;
    for (BYTE b : bytes)
        frame.bytes[frame.length++] = b;
    return frame;
}

template <typename E> size_t Index(E e)
{
    return static_cast<size_t>(e);
}
} // namespace

CCameraFrames::CCameraFrames()
{
    // An enumerator added before Count enlarges the table by itself, but its entry has length 0
    // until a line here fills it.
    auto& f = m_frames;
    f[Index(EFrame::Reset)] = Make({0x56, 0x00, 0x26, 0x00});
    f[Index(EFrame::Photo)] = Make({0x56, 0x00, 0x36, 0x01, 0x00});
    f[Index(EFrame::StopPhoto)] = Make({0x56, 0x00, 0x36, 0x01, 0x03});
    f[Index(EFrame::ReadLength)] = Make({0x56, 0x00, 0x34, 0x01, 0x00});
    f[Index(EFrame::ReadData)] = Make({0x56, 0x00, 0x32, 0x0C, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f[Index(EFrame::CompressRate)] = Make({0x56, 0x00, 0x31, 0x05, 0x01, 0x01, 0x12, 0x04, 0x00});
    // The two size frames differ only in the last byte, 0x11 or 0x00.
    f[Index(EFrame::Size320x240)] = Make({0x56, 0x00, 0x31, 0x05, 0x04, 0x01, 0x00, 0x19, 0x11});
    f[Index(EFrame::Size640x480)] = Make({0x56, 0x00, 0x31, 0x05, 0x04, 0x01, 0x00, 0x19, 0x00});
    f[Index(EFrame::PowerSavingOn)] = Make({0x56, 0x00, 0x3E, 0x03, 0x00, 0x01, 0x01});
    f[Index(EFrame::PowerSavingOff)] = Make({0x56, 0x00, 0x3E, 0x03, 0x00, 0x01, 0x00});
    // The five speed frames share their first five bytes; the last two carry the code of the
    // speed.
    f[Index(EFrame::Baud9600)] = Make({0x56, 0x00, 0x24, 0x03, 0x01, 0xAE, 0xC8});
    f[Index(EFrame::Baud19200)] = Make({0x56, 0x00, 0x24, 0x03, 0x01, 0x56, 0xE4});
    f[Index(EFrame::Baud38400)] = Make({0x56, 0x00, 0x24, 0x03, 0x01, 0x2A, 0xF2});
    f[Index(EFrame::Baud57600)] = Make({0x56, 0x00, 0x24, 0x03, 0x01, 0x1C, 0x4C});
    f[Index(EFrame::Baud115200)] = Make({0x56, 0x00, 0x24, 0x03, 0x01, 0x0D, 0xA6});

    auto& r = m_replies;
    r[Index(EReply::Reset)] = Make({0x76, 0x00, 0x26, 0x00});
    r[Index(EReply::Photo)] = Make({0x76, 0x00, 0x36, 0x00, 0x00});
    r[Index(EReply::Length)] = Make({0x76, 0x00, 0x34, 0x00, 0x04});
    // The same bytes as the image-size reply below, so the bytes alone cannot tell which of the
    // two commands was answered.
    r[Index(EReply::CompressRate)] = Make({0x76, 0x00, 0x31, 0x00, 0x00});
    r[Index(EReply::ImageSize)] = Make({0x76, 0x00, 0x31, 0x00, 0x00});
    r[Index(EReply::PowerSaving)] = Make({0x76, 0x00, 0x3E, 0x00, 0x00});
}

void CCameraFrames::ApplySerialNumber(BYTE sn)
{
    // One lock spans both loops, so no reader sees commands with the new number beside replies
    // with the old one while the change is under way.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (CFrameBytes& frame : m_frames)
        frame.bytes[1] = sn;
    for (CFrameBytes& reply : m_replies)
        reply.bytes[1] = sn;
}

CFrameBytes CCameraFrames::Frame(EFrame which) const
{
    // The copy is made before the lock is released, so the caller can use or change it without
    // holding the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames[Index(which)];
}

CFrameBytes CCameraFrames::Reply(EReply which) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replies[Index(which)];
}

BOOL CCameraFrames::BaudFrame(int nBaud, EFrame& which)
{
    // Touches no table and so needs no lock. For a speed not listed, such as 4800, which keeps its
    // value and must not be used.
    switch (nBaud)
    {
    case 9600: which = EFrame::Baud9600; return TRUE;
    case 19200: which = EFrame::Baud19200; return TRUE;
    case 38400: which = EFrame::Baud38400; return TRUE;
    case 57600: which = EFrame::Baud57600; return TRUE;
    case 115200: which = EFrame::Baud115200; return TRUE;
    default: return FALSE;
    }
}
