// Which device COM1..COM4 open on this machine: the rules of PortMapRules.h
// fed with Qt's listing of the machine's serial devices.
#pragma once

#include "PortMapRules.h"

#include <string>
#include <vector>

// The machine's serial devices (Qt's port listing), in the order of
// OrderSerialDevices.
std::vector<std::string> ListMachineSerialPorts();
