// An exchange with the camera that ended without success, as a value: the
// engine hands it to its owner, which words it. The window logs the engine's
// own line for it (ExchangeFailureText, as an error line when
// ExchangeFailureIsError says so); the command line says it its own way.
//
// Threads: plain values and functions, usable on any thread.
#pragma once

#include "platform/Types.h"

#include <string>

enum class EExchangeFailure
{
    LengthZero,      // the length reply said 0: the picture goes no further
    LengthOverLimit, // the length reply said more than kMaxImageLength
    ResetUnknownText // the reset was answered, but its banner is not "Init end\r\n"
};

struct CExchangeFailure
{
    EExchangeFailure kind;
    int nCommand;      // the id that was awaited (CMD_READ_LENGTH, CMD_RESET)
    DWORD dwValue = 0; // the length for LengthOverLimit
};

// The engine's own log line for it, byte for byte: "读取jpg长度为0!",
// "读取jpg长度为%lu,超过上限%lu!", "复位收到未知字符,清空接收缓冲区!".
std::string ExchangeFailureText(const CExchangeFailure& f);
// Whether that line is an error line (LogError) or a plain one (LogMessage).
bool ExchangeFailureIsError(const CExchangeFailure& f);
