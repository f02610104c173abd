// CImageStatic: the picture area. ShowFile decodes a JPEG file into a DIB of
// the control's own and asks for a repaint; the paint fills the area with the
// button-face colour and draws the picture unscaled: a 320 x 240 picture in
// the middle of the 640 x 480 frame (at 160, 120), any other at the origin.
//
// Threads: ShowFile runs on the camera's receive thread, or any thread. Its
// decoding (LoadFile) makes a finished picture that nothing changes
// afterwards; that value is handed to the UI thread through the control's UI
// queue and swapped in there (ShowPicture). m_pDib is read and replaced on the
// UI thread only, so there is no lock: a paint, however long, holds nothing
// that the receive thread waits for, and the picture it draws stays alive to
// the end of the paint.
#pragma once

#include "image/Dib.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CImageStatic : public QWidget
{
public:
    // Runs a call on the control's UI thread, in order, without waiting for it.
    using UiQueue = std::function<void(std::function<void()>)>;

    explicit CImageStatic(QWidget* pParent = nullptr);
    ~CImageStatic() override;

    // Any thread: decodes the file here and hands the result to the UI
    // thread, which shows it (a failed decoding keeps the picture shown) and
    // repaints either way. FALSE when the file cannot be shown.
    BOOL ShowFile(const std::string& path);
    // Any thread: the decoded picture, null when the file cannot be shown.
    static std::shared_ptr<const CDib> LoadFile(const std::string& path);
    // UI thread: shows pPicture (null keeps the current one) and asks for a
    // repaint.
    void ShowPicture(std::shared_ptr<const CDib> pPicture);
    // Where ShowFile hands its pictures; set before the first ShowFile. The
    // default runs the call at once on the UI thread and queues it from any
    // other; the window gives its own ordered queue.
    void SetUiQueue(UiQueue queue);

    // UI thread: the held picture's block, for tests that count blocks.
    HGLOBAL DibHandle() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    // Draws picture (never empty) where its size says.
    virtual void PaintPicture(CDC* pDC, const CDib& picture);

private:
    std::shared_ptr<const CDib> m_pDib; // never null; UI thread only
    UiQueue m_uiQueue;
};
