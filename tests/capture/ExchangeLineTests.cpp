// The window's lines for the exchanges that end without success: the
// workflow words the engine's values as the engine's own lines, as error or
// plain lines, in order with the lines around them.
#include "camera/SerialCamera.h"
#include "capture/CaptureWorkflow.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
class CLineView : public ICaptureView
{
public:
    void LogMessage(std::string text) override { Add("Log:" + text); }
    void LogError(std::string text) override { Add("Error:" + text); }
    void SetProgressRange(DWORD) override {}
    void SetProgressPos(DWORD) override {}
    BOOL ShowFile(const std::string&) override { return TRUE; }
    void ShotModeChanged(int) override {}
    void LineSilent(const CSilence&) override { Add("silent"); }
    void PortLost(const std::string&) override { Add("lost"); }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> lines;
        lines.swap(m_lines);
        return lines;
    }

private:
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

void Feed(CSerialCamera& engine, const std::vector<BYTE>& bytes)
{
    for (BYTE b : bytes)
        engine.OnReceiveByte(&b, 1);
}

std::vector<BYTE> Text(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}
} // namespace

// The engine's port is never opened: its frames go nowhere, the replies are
// handed over here and each pass is run by the test.
TEST(ExchangeLines, RefusedLengthsAndAnUnknownResetTextKeepTheirLinesAndOrder)
{
    struct Case
    {
        const char* name;
        std::vector<BYTE> length; // the length reply after the picture reply, or empty
        std::vector<BYTE> reset;  // the reset's answer, or empty
        std::vector<std::string> lines;
    };
    const std::vector<BYTE> photoReply = {0x76, 0x00, 0x36, 0x00, 0x00};
    const std::vector<BYTE> resetReply = {0x76, 0x00, 0x26, 0x00};
    std::vector<BYTE> unknownText = resetReply;
    for (BYTE b : Text("Init failed"))
        unknownText.push_back(b);
    // clang-format off
    const Case cases[] = {
        {"length 0", {0x76, 0x00, 0x34, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}, {},
         {"Log:PhotoOnce empty order quene", "Log:拍照成功!", "Error:读取jpg长度为0!"}},
        {"length over the limit", {0x76, 0x00, 0x34, 0x00, 0x04, 0x01, 0x10, 0x00, 0x00}, {},
         {"Log:PhotoOnce empty order quene", "Log:拍照成功!", "Error:读取jpg长度为17825792,超过上限16777216!"}},
        {"reset answered with unknown text, then a power-on banner", {}, unknownText,
         {"Log:复位收到未知字符,清空接收缓冲区!", "Log:上电成功!收到Init end!"}},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLineView view;
        CCaptureWorkflow workflow(&view);
        CSerialCamera engine(nullptr, &workflow);
        workflow.SetCamera(&engine);
        if (!c.length.empty())
        {
            workflow.PhotoOnce();
            Feed(engine, photoReply);
            engine.ParseRecvBuf();
            Feed(engine, c.length);
            engine.ParseRecvBuf();
            EXPECT_EQ(engine.PeekCommand(), CMD_READ_LENGTH);
        }
        else
        {
            engine.Request(CMD_RESET);
            Feed(engine, c.reset);
            engine.ParseRecvBuf();
            Feed(engine, Text("Init end\r\n"));
            engine.ParseRecvBuf();
        }
        EXPECT_EQ(view.Take(), c.lines);
        workflow.SetCamera(nullptr);
    }
}
