// Counts the paint events a widget receives once shown, each with what it
// showed then (a value the test reads from the widget when the paint
// arrives). A repaint asked for with update() arrives only when events are
// processed; grab() paints on the spot and so proves nothing about it, which
// is why Grab() here leaves its own paint uncounted.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QtTest/QTest>

#include <chrono>
#include <functional>
#include <vector>

class CPaintCounter : public QObject
{
public:
    using Snapshot = std::function<quintptr()>;

    // Shows the widget's window and waits until it can be painted.
    explicit CPaintCounter(
        QWidget* pWidget, Snapshot snapshot = [] { return quintptr(0); })
        : m_pWidget(pWidget), m_snapshot(std::move(snapshot))
    {
        pWidget->installEventFilter(this);
        pWidget->window()->show();
        m_bExposed = QTest::qWaitForWindowExposed(pWidget->window());
    }
    ~CPaintCounter() override
    {
        if (m_pWidget)
            m_pWidget->removeEventFilter(this);
    }
    CPaintCounter(const CPaintCounter&) = delete;
    CPaintCounter& operator=(const CPaintCounter&) = delete;

    bool Exposed() const { return m_bExposed; }
    int Count() const { return int(m_shown.size()); }
    // Paints counted after the first `after` ones that showed value.
    int CountShowing(quintptr value, int after = 0) const
    {
        int n = 0;
        for (size_t i = size_t(after); i < m_shown.size(); ++i)
            n += m_shown[i] == value;
        return n;
    }
    // Processes events until a paint after the first `after` ones has shown
    // value; false when none has within timeoutMs.
    bool PumpUntilShown(quintptr value, int after, int timeoutMs = 5000) const
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (CountShowing(value, after) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    QImage Grab()
    {
        m_bGrabbing = true;
        QImage image = m_pWidget->grab().toImage();
        m_bGrabbing = false;
        return image;
    }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pObject == m_pWidget && pEvent->type() == QEvent::Paint && !m_bGrabbing)
            m_shown.push_back(m_snapshot());
        return false;
    }

private:
    QPointer<QWidget> m_pWidget;
    Snapshot m_snapshot;
    std::vector<quintptr> m_shown;
    bool m_bGrabbing = false;
    bool m_bExposed = false;
};
