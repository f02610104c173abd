// printf-style formatting into a std::string (the framework's Format).
#pragma once

#include <string>

std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
