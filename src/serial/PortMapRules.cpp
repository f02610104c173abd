// COM1..COM4 from the machine's serial devices.
#include "serial/PortMapRules.h"

#include <algorithm>
#include <cctype>

namespace
{
bool IsAdapter(const std::string& path)
{
    return path.find("ttyUSB") != std::string::npos || path.find("ttyACM") != std::string::npos;
}

// Name order with digit runs compared by value.
bool NaturalLess(const std::string& a, const std::string& b)
{
    // i and j move separately, because equal numbers can differ in length, as 01 and 1 do. For
    // ttyUSB2 and ttyUSB10 the letters match, then 2 < 10 decides, where plain character order
    // would put the 1 first.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j])))
        {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            // Eighteen digits always fit an unsigned long long, so stoull cannot throw out of
            // range.
            unsigned long long va = std::stoull(a.substr(i, std::min<size_t>(ei - i, 18)));
            unsigned long long vb = std::stoull(b.substr(j, std::min<size_t>(ej - j, 18)));
            if (va != vb)
                return va < vb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name has run out here; it sorts before a longer one, and two used-up names
    // count as equal.
    return a.size() - i < b.size() - j;
}
} // namespace

std::vector<std::string> OrderSerialDevices(std::vector<std::string> devices)
{
    std::sort(devices.begin(), devices.end(), [](const std::string& a, const std::string& b) {
        bool aa = IsAdapter(a), ab = IsAdapter(b);
        if (aa != ab)
            return aa;
        return NaturalLess(a, b);
    });
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    return devices;
}

CPortMap BuildPortMap(const std::map<unsigned, std::string>& overrides, const std::vector<std::string>& machinePorts)
{
    CPortMap map;
    // An override does not shift the list: with COM1 overridden and two machine ports, COM2 still
    // gets the second. A port with neither source stays unset, which leaves it to DevicePath's
    // fallback.
    for (unsigned n = 1; n <= 4; ++n)
    {
        auto it = overrides.find(n);
        if (it != overrides.end())
            map.Set(n, it->second);
        else if (n <= machinePorts.size())
            map.Set(n, machinePorts[n - 1]);
    }
    return map;
}
