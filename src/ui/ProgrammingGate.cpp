#include "ui/ProgrammingGate.h"

#include "firmware/FirmwareImages.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

ProgrammingGate::ProgrammingGate(QWidget* window, FirmwareImages& images) : m_window(window), m_images(images)
{
    qApp->installEventFilter(this);
    m_images.keepAlive = [] { QCoreApplication::processEvents(); };
}

ProgrammingGate::~ProgrammingGate()
{
    m_images.keepAlive = nullptr;
    qApp->removeEventFilter(this);
    if (m_closeHeld && m_window)
        QTimer::singleShot(0, m_window, [window = m_window] {
            if (window)
                window->close();
        });
}

bool ProgrammingGate::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut: return true; // menu and tool bar actions
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close: {
        // The platform's windows pass everything on to their widgets, which are filtered.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // A box shown during the programming must still be answerable.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (widget == modal || modal->isAncestorOf(widget)))
            return false;
        if (event->type() == QEvent::Close) {
            // Swallowing the event is not enough: a close event nobody refused closes the window.
            event->ignore();
            if (widget == m_window)
                m_closeHeld = true;
        }
        return true;
    }
    case QEvent::Timer: {
        auto* timer = qobject_cast<QTimer*>(watched);
        if (timer && timer->property(kNoBusTraffic).toBool())
            return false;
        for (QObject* o = timer ? timer->parent() : nullptr; o; o = o->parent())
            if (o == m_window)
                return true;
        return false;
    }
    default: return false;
    }
}
