// An engine with its recording owner and window; Open opens it on a device
// path (a pseudo-terminal or the virtual camera's slave) as COM1, and tests
// that need no device use it unopened. Message boxes are recorded so that
// none can block a test.
#pragma once

#include "tests/camera/RecordingCameraOwner.h"
#include "tests/support/TestSupport.h"

#include <string>

class CEngineOnDevice
{
public:
    ~CEngineOnDevice()
    {
        owner.StopWorker();
        if (engine.IsPortOpen())
            engine.ClosePort();
    }

    BOOL Open(const std::string& devicePath, UINT baud)
    {
        CPortMap map;
        map.Set(1, devicePath);
        engine.Port().SetPortMap(map);
        return engine.OpenPort(&owner, 1, baud, 'N', 8, 1, 9, 512);
    }

    CMessageBoxRecorder boxes;
    CMessageRecorder window;
    CSerialCamera engine{&window, &owner};
    CRecordingCameraOwner owner{engine};
};
