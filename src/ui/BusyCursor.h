#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

// The wait cursor while a handler talks to the bus. A box or dialog that waits for the
// operator pauses it, so the operator never clicks with an hourglass.
class BusyCursor {
public:
    BusyCursor() : m_active(hasGui()) { if (m_active) QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { if (m_active) QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // Normal cursor for as long as it lives, when a wait cursor is showing.
    class Pause {
    public:
        Pause() : m_active(hasGui() && QGuiApplication::overrideCursor())
        {
            if (m_active)
                QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        }
        ~Pause() { if (m_active) QGuiApplication::restoreOverrideCursor(); }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        bool m_active;
    };

private:
    static bool hasGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
    bool m_active;
};
