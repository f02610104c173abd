// CImageStatic: the picture area. ShowFile decodes a JPEG file into a DIB of
// the control's own and asks for a repaint; the paint fills the area with the
// button-face colour and draws the picture unscaled: a 320 x 240 picture in
// the middle of the 640 x 480 frame (at 160, 120), any other at the origin.
//
// Threads: ShowFile (and LoadFile) run on the camera's receive thread, or any
// thread; painting runs on the UI thread. The decoding touches only a local
// JpegFile; m_csDib keeps the replacement of m_pDib's picture and the paint's
// reading of it apart, and the paint holds it across the whole drawing. The
// repaint request reaches the UI thread as a queued call.
#pragma once

#include "image/Dib.h"
#include "platform/Lock.h"

#include <QWidget>

#include <string>

class CImageStatic : public QWidget
{
public:
    explicit CImageStatic(QWidget* pParent = nullptr);
    ~CImageStatic() override;

    BOOL ShowFile(const std::string& path);
    BOOL LoadFile(const std::string& path);

    // The held picture's block, for tests that count blocks (under the lock).
    HGLOBAL DibHandle();

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    CDib* m_pDib; // never null; contents guarded by m_csDib
    CCriticalSection m_csDib;
};
