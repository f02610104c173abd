// The rules that turn the machine's serial devices into COM1..COM4 (Qt-free,
// shared by the window and the command-line tool).
//
// An explicit override wins; otherwise COMn is the n-th serial device the
// machine lists, USB and ACM adapters first, each kind in name order
// (ttyUSB2 before ttyUSB10); otherwise the driver's own fallback,
// /dev/ttyS<n-1>.
//
// Threads: plain functions, safe on any thread.
#pragma once

#include "serial/PortMap.h"

#include <map>
#include <string>
#include <vector>

// Orders device paths: USB and ACM adapters first, then the rest, each by
// name with numbers compared as numbers. Duplicates are dropped.
std::vector<std::string> OrderSerialDevices(std::vector<std::string> devices);

CPortMap BuildPortMap(const std::map<unsigned, std::string>& overrides, const std::vector<std::string>& machinePorts);
