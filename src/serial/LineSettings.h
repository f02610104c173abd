// The line settings a serial device is configured with.
#pragma once

#include "platform/Types.h"

struct CLineSettings
{
    UINT nBaud;
    char cParity; // N, E, O, M or S
    UINT nDataBits;
    UINT nStopBits;
};
