// A pseudo-terminal pair for driver tests: the slave path stands in for a
// serial device, the test talks through the master.
#pragma once

#include <string>
#include <vector>

class CPtyPair
{
public:
    CPtyPair();  // opens a raw master; Ok() tells whether it worked
    ~CPtyPair();
    bool Ok() const { return m_master >= 0; }
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slavePath; }

    bool Write(const void* data, size_t length);
    // Reads up to want bytes, waiting at most timeoutMs in all.
    std::vector<unsigned char> Read(size_t want, int timeoutMs);
    // Closes the master: the slave side sees a hang-up.
    void CloseMaster();

private:
    int m_master = -1;
    std::string m_slavePath;
};
