/*
 * Collects the system path of each serial port Qt reports and returns the list as
 * OrderSerialDevices arranges it.
 */
#include "PortList.h"

#include <QSerialPortInfo>

std::vector<std::string> ListMachineSerialPorts()
{
    std::vector<std::string> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices.push_back(info.systemLocation().toStdString());
    return OrderSerialDevices(devices);
}
