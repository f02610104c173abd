// Which device COM1..COM4 open on this machine.
//
// An explicit --port-map entry wins; otherwise COMn is the n-th serial device
// the machine lists, USB and ACM adapters first, each kind in name order
// (ttyUSB2 before ttyUSB10); otherwise the driver's own fallback,
// /dev/ttyS<n-1>.
#pragma once

#include "PortMap.h"

#include <map>
#include <string>
#include <vector>

// Orders device paths: USB and ACM adapters first, then the rest, each by
// name with numbers compared as numbers.
std::vector<std::string> OrderSerialDevices(std::vector<std::string> devices);

CPortMap BuildPortMap(const std::map<unsigned, std::string>& overrides, const std::vector<std::string>& machinePorts);

// The machine's serial devices (Qt's port listing), in the order above.
std::vector<std::string> ListMachineSerialPorts();
