// Pictures end to end through the window's own buttons, with the virtual
// camera on a pty: the log history, the frames the camera saw, the files in
// the picture folder and what the picture control painted.
#pragma once

#include "image/ImageStatic.h"
#include "image/Jpeg.h"
#include "image/dibapi.h"
#include "platform/Translate.h"
#include "tests/app/DialogFixture.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/PaintCounter.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QImage>
#include <QProgressBar>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>


// How many times the camera received frame.
inline size_t Count(const std::vector<Bytes>& log, const Bytes& frame)
{
    return static_cast<size_t>(std::count(log.begin(), log.end(), frame));
}

// The lines of the log that begin with prefix.
inline size_t CountLines(const std::vector<std::string>& log, const std::string& prefix)
{
    size_t n = 0;
    for (const auto& line : log)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class CaptureFixture : public DialogFixture
{
protected:
    void Start(const CCamSimConfig& cfg, const char* baud = "38400")
    {
        StartCamera(cfg);
        CreateDialog();
        ObserveLog();
        OpenPort(0, baud);
        ASSERT_TRUE(LogEndsWith(std::string("success, Baud rate ") + baud));
    }

    // m_log gets every log line from now on, without its time stamp.
    void ObserveLog()
    {
        m_log.clear();
        m_pDlg->SetLogObserver([this](const std::string& line) {
            // "(hh:mm:ss) " is 11 characters.
            m_log.push_back(line.size() > 11 ? line.substr(11) : line);
        });
    }

    // A 640x480 picture paced at the line rate: seconds on the line at
    // 38400, so that a click can land in the middle of its transfer.
    static CCamSimConfig PacedLargePicture()
    {
        CCamSimConfig cfg;
        cfg.bPaced = true;
        cfg.nImageWidth = 640;
        cfg.nImageHeight = 480;
        return cfg;
    }

    // COM1 is a link to the camera's pty, as an adapter's stable name is to
    // its device: an unplug loses the device, the name stays. Opened at
    // 38400; returns the link's path.
    std::string OpenThroughLink(const CCamSimConfig& cfg)
    {
        StartCamera(cfg);
        const std::string link = m_dir.path().toStdString() + "/camera-port";
        EXPECT_EQ(symlink(m_pCamera->SlavePath().c_str(), link.c_str()), 0);
        CreateDialog({{1, link}});
        ObserveLog();
        OpenPort();
        EXPECT_TRUE(LogEndsWith("Open COM1 success, Baud rate 38400"));
        return link;
    }

    // The adapter comes back as a new device behind the same name, and the
    // user opens it again.
    void ReplugThroughLink(const std::string& link)
    {
        m_pCamera = std::make_unique<CVirtualCamera>();
        ASSERT_TRUE(m_pCamera->Start());
        ASSERT_EQ(unlink(link.c_str()), 0);
        ASSERT_EQ(symlink(m_pCamera->SlavePath().c_str(), link.c_str()), 0);
        OpenPort();
        ASSERT_TRUE(LogEndsWith("Open COM1 success, Baud rate 38400"));
    }

    void ChooseMode(bool bBlocks) { Button(bBlocks ? IDC_512_ONCE : IDC_ONE_SHOT)->click(); }

    bool Idle() const { return m_pDlg->Capture().GetShotMode() == 0 && Button(IDC_SINGLE_SHOT)->isEnabled(); }

    // The camera has answered the stop and the engine waits for nothing.
    bool ExchangeDone(size_t stopFrames = 1)
    {
        return PumpUntil(
            [&] {
                size_t stops = 0, stopLines = 0;
                for (const auto& f : m_pCamera->FrameLog())
                    stops += f == frames::StopPhoto(0);
                // The stop line in the language the test chose.
                for (const auto& line : m_log)
                    stopLines += line == Tr("停止拍照成功!");
                return stops >= stopFrames && stopLines >= stopFrames && m_pDlg->Camera()->PeekCommand() == 0;
            },
            20000);
    }

    // True when want appears in the log history in this order (other lines between).
    bool LogHasInOrder(const std::vector<std::string>& want) const
    {
        size_t i = 0;
        for (const auto& line : m_log)
            if (i < want.size() && line == want[i])
                ++i;
        return i == want.size();
    }

    std::vector<std::string> FolderFiles(const char* pattern) const
    {
        std::vector<std::string> out;
        for (const QString& name : QDir(m_dir.path()).entryList({pattern}, QDir::Files))
            out.push_back(name.toStdString());
        return out;
    }

    // The top-left pixel of the decoded picture, as the DIB holds it.
    static QRgb DecodedTopLeft(const std::string& path)
    {
        JpegFile jpeg;
        if (!jpeg.Load(path))
            return 0;
        HGLOBAL h = jpeg.GetDib()->GetDibHandle();
        const BYTE* pHeader = static_cast<const BYTE*>(GlobalLock(h));
        LONG w = DibPixelWidth(pHeader), hgt = DibPixelHeight(pHeader);
        const BYTE* pLastRow = DibPixels(pHeader) + size_t((w * 3 + 3) / 4 * 4) * size_t(hgt - 1);
        QRgb rgb = qRgb(pLastRow[2], pLastRow[1], pLastRow[0]);
        GlobalUnlock(h);
        return rgb;
    }

    QImage GrabPicture() const { return m_pDlg->Picture()->grab().toImage(); }

    // The picture control's paints from the first call on, each with the
    // picture block it showed; the window is shown for them.
    CPaintCounter& PicturePaints()
    {
        if (!m_pPaints)
            m_pPaints = std::make_unique<CPaintCounter>(
                m_pDlg->Picture(), [this] { return quintptr(m_pDlg->Picture()->DibHandle()); });
        return *m_pPaints;
    }
    quintptr ShownBlock() const { return quintptr(m_pDlg->Picture()->DibHandle()); }

    void TearDown() override
    {
        m_pPaints.reset();
        DialogFixture::TearDown();
    }

    std::vector<std::string> m_log;
    std::unique_ptr<CPaintCounter> m_pPaints;
};
