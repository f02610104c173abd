/*
 * Turns readable patterns into the bytes the tests feed and compare, and drives the engine's
 * queue, receive path and serial number from outside. Tests usually set the serial number first,
 * then feed a reply built by B with that same number, and look at the queue after a parse.
 */
#include "tests/camera/CameraTestUtil.h"

#include <cstdio>
#include <stdexcept>

Bytes B(const std::string& pattern, int sn)
{
    Bytes out;
    size_t i = 0;
    while (i < pattern.size())
    {
        char c = pattern[i];
        if (c == ' ')
        {
            ++i;
        }
        else if (c == '\'')
        {
            // The search starts behind the opening quote, so '' adds nothing. Spaces and the
            // letters SN inside quotes stay text.
            size_t end = pattern.find('\'', i + 1);
            if (end == std::string::npos)
                throw std::invalid_argument("unterminated text in " + pattern);
            out.insert(out.end(), pattern.begin() + static_cast<long>(i) + 1, pattern.begin() + static_cast<long>(end));
            i = end + 1;
        }
        else if (pattern.compare(i, 2, "SN") == 0)
        {
            out.push_back(static_cast<BYTE>(sn));
            i += 2;
        }
        else
        {
            // std::stoi throws when the two characters do not start with a hex digit, so a
            // mistyped pattern stops the test.
            out.push_back(static_cast<BYTE>(std::stoi(pattern.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::vector<int> QueueOf(CSerialCamera& engine)
{
    std::vector<int> ids;
    // Peeking shows only the oldest id, so the queue is emptied to read it and refilled in the
    // same order. No other thread may use the queue meanwhile, as it would find it empty or partly
    // filled.
    for (int id = engine.PeekCommand(); id != 0; id = engine.PeekCommand())
    {
        ids.push_back(id);
        engine.PopCommand();
    }
    for (int id : ids)
        engine.PushCommand(id);
    return ids;
}

void Feed(CSerialCamera& engine, const Bytes& bytes)
{
    for (BYTE b : bytes)
        engine.OnReceiveByte(&b, 1);
}

void UseSerialNumber(CSerialCamera& engine, int sn)
{
    // The global comes first, because ApplySerialNumber gets no argument.
    g_nSerialNumber = sn;
    engine.ApplySerialNumber();
}
