// Which device each port number (COM1..COM4) opens.
//
// The caller builds the map and hands it to the driver, so that the window's
// command line, the CLI and the tests can each point COMn wherever they need
// (a USB adapter, /dev/ttyS0, a pseudo-terminal). An unmapped port falls back
// to /dev/ttyS<n-1>.
#pragma once

#include <map>
#include <string>

class CPortMap
{
public:
    void Set(unsigned portnr, const std::string& devicePath) { m_paths[portnr] = devicePath; }
    void Clear(unsigned portnr) { m_paths.erase(portnr); }
    // The device for port portnr (1..4).
    std::string DevicePath(unsigned portnr) const
    {
        auto it = m_paths.find(portnr);
        if (it != m_paths.end())
            return it->second;
        return "/dev/ttyS" + std::to_string(portnr > 0 ? portnr - 1 : 0);
    }
    bool IsMapped(unsigned portnr) const { return m_paths.count(portnr) != 0; }

private:
    std::map<unsigned, std::string> m_paths;
};
