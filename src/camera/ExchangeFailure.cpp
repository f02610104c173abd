/*
 * Maps a failure's kind to its log text and severity, reading dwValue only for an over-limit
 * length.
 */
#include "camera/ExchangeFailure.h"

#include "camera/SerialCamera.h"
#include "platform/StrFormat.h"
#include "platform/Translate.h"

std::string ExchangeFailureText(const CExchangeFailure& f)
{
    switch (f.kind)
    {
    case EExchangeFailure::LengthZero:
        return Tr("读取jpg长度为0!");
    case EExchangeFailure::LengthOverLimit:
        return StrFormat(Tr("读取jpg长度为%lu,超过上限%lu!"), static_cast<unsigned long>(f.dwValue),
                         static_cast<unsigned long>(kMaxImageLength));
    case EExchangeFailure::ResetUnknownText:
        return Tr("复位收到未知字符,清空接收缓冲区!");
    }
    // Reached only when kind holds a value outside the enumerators; the text is then empty, yet
    // ExchangeFailureIsError answers true.
    return std::string();
}

bool ExchangeFailureIsError(const CExchangeFailure& f)
{
    return f.kind != EExchangeFailure::ResetUnknownText;
}
