// The engine (with its recording owner) and a virtual camera on one
// pseudo-terminal, opened as COM1.
#pragma once

#include "sim/VirtualCamera.h"
#include "tests/camera/CameraTestUtil.h"
#include "tests/camera/EngineOnDevice.h"

#include <functional>
#include <memory>

constexpr int kWaitMs = 120000; // paced pictures and sanitizer builds are slow
constexpr int kWhole = 0;
constexpr int kBlocks = 1;

inline Bytes Mark(int sn)
{
    return B("76 SN 32 00 00", sn);
}

inline Bytes BigEndian(size_t value)
{
    return Bytes{BYTE(value >> 24), BYTE(value >> 16), BYTE(value >> 8), BYTE(value)};
}

class CCameraOnPty
{
public:
    ~CCameraOnPty()
    {
        // g_nSerialNumber is read by the receive thread: change it only once that has stopped.
        device.owner.StopWorker();
        if (device.engine.IsPortOpen())
            device.engine.ClosePort();
        UseSerialNumber(device.engine, 0);
    }

    bool Start(const CCamSimConfig& cfg, UINT hostBaud)
    {
        camera = std::make_unique<CVirtualCamera>(cfg);
        if (!camera->Start())
            return false;
        UseSerialNumber(device.engine, cfg.nSerialNumber);
        return device.Open(camera->SlavePath(), hostBaud);
    }

    // Sends a command with CMD_BAUD_RATE queued, which no reply answers, so
    // the parser leaves every reply (they all begin with 0x76) in the buffer.
    Bytes ReplyTo(const std::function<void(CSerialCamera&)>& send, size_t expectedSize)
    {
        device.engine.ClearReceiveBuffer();
        device.engine.ClearCommands();
        device.engine.PushCommand(CMD_BAUD_RATE);
        send(device.engine);
        WaitUntil([&] { return device.engine.SnapshotReceiveBuffer().size() >= expectedSize; }, kWaitMs);
        return device.engine.SnapshotReceiveBuffer();
    }

    // The window's Single Shot: one picture, until the stop reply's NextShot.
    bool TakePicture()
    {
        size_t nShots = device.owner.CountOf("NextShot");
        device.owner.TakePicture();
        return device.owner.WaitForCall("NextShot", nShots + 1, kWaitMs);
    }

    std::unique_ptr<CVirtualCamera> camera;
    CEngineOnDevice device;
};

