// How a parser pass calls out (to the owner, or into a sleep) while it holds
// m_csRecv: the receive thread parks at its gate for the length of the call,
// so that a forced stop can abandon it there. Private to the engine's sources.
#pragma once

#include "camera/RecvThreadGate.h"
#include "camera/SerialCamera.h"

template <typename Fn> bool CSerialCamera::CallOut(Fn&& fn)
{
    CRecvThreadGate* pGate = CurrentRecvGate();
    if (pGate)
        pGate->Park();
    fn();
    return !pGate || pGate->Unpark();
}

template <typename Fn> bool CSerialCamera::CallOwner(Fn&& fn)
{
    // Read before parking: an abandoned thread must not read the engine.
    ICameraOwner* pOwner = m_pDialog;
    return CallOut([&] {
        if (pOwner)
            fn(*pOwner);
    });
}
