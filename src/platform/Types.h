// Basic integer and result types shared by every layer.
//
// The system reports failures as BOOL results (TRUE/FALSE) or null handles,
// never by throwing; these aliases keep that vocabulary readable.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;

// libjpeg's jmorecfg.h guards its own definitions the same way.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Exit code that a thread reports while it still runs.
constexpr DWORD STILL_ACTIVE = 259;
