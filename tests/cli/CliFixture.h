// kmv210-cli against a virtual camera of its own on a fresh pty, with a
// folder of its own for the pictures; and what the program's tests read of
// a folder and of its output.
#pragma once

#include "sim/VirtualCamera.h"
#include "tests/support/TempFolderTest.h"
#include "tests/support/TestSupport.h"

#include <memory>
#include <string>
#include <vector>

// The virtual camera's picture quality at its default compression rate 0x36.
constexpr int kQuality = 80;

class CCliCameraTest : public CTempFolderTest
{
protected:
    void SetUp() override
    {
        CTempFolderTest::SetUp();
        dir = m_dir;
    }
    void TearDown() override
    {
        camera.reset();
        CTempFolderTest::TearDown();
    }

    // A camera with these settings on a fresh pty, in place of the last.
    void StartCamera(const CCamSimConfig& cfg = {})
    {
        camera = std::make_unique<CVirtualCamera>(cfg);
        ASSERT_TRUE(camera->Start());
    }

    // The command line, then the option that names the camera's port.
    std::vector<std::string> Line(std::vector<std::string> args) const
    {
        args.insert(args.end(), {"--port", camera->SlavePath()});
        return args;
    }

    std::string dir;
    std::unique_ptr<CVirtualCamera> camera;
};

// The file's bytes (none when it cannot be read).
Bytes ReadFile(const std::string& path);
// The names in the folder, sorted.
std::vector<std::string> FilesIn(const std::string& dir);
// Whether the folder holds a ".tmp" file.
bool HasTmp(const std::string& dir);
// Whether the last frame the camera read is the stop frame, within the time
// given: a program waits for its stop frame to leave, and the camera reads it
// in its own time, on a busy machine after the program has exited.
bool ToldToStopLast(const CVirtualCamera& camera, int timeoutMs = 10000);
// The line ends in text.
int CountLines(const std::string& text);
