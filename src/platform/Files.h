// File helpers of the picture files: existence, deletion and a rename that
// never replaces an existing file.
#pragma once

#include "platform/Types.h"

#include <string>

BOOL PathFileExists(const std::string& path);
BOOL DeleteFile(const std::string& path);
// Moves from to to only when to does not exist yet (atomic where the file
// system supports it). FALSE with errno set otherwise (EEXIST when to exists).
BOOL RenameNoReplace(const std::string& from, const std::string& to);
// The platform's path separator, appended to a folder before a file name.
constexpr char PATH_SEPARATOR = '/';
