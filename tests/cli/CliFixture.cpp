/*
 * Reads back what a program under test leaves behind: files and names in its picture folder, the
 * frames its virtual camera logged and the lines it printed.
 */
#include "tests/cli/CliFixture.h"

#include "tests/sim/SimTestUtil.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives the names in no set order; sorted, they can be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool HasTmp(const std::string& dir)
{
    for (const std::string& name : FilesIn(dir))
        if (fs::path(name).extension() == ".tmp")
            return true;
    return false;
}

bool ToldToStopLast(const CVirtualCamera& camera, int timeoutMs)
{
    return WaitUntil(
        [&]
        {
            // One copy for both checks: the camera may log another frame in between.
            const std::vector<Bytes> log = camera.FrameLog();
            return !log.empty() && log.back() == frames::StopPhoto(0);
        },
        timeoutMs);
}

int CountLines(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}
