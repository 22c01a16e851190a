#pragma once

#include <QObject>
#include <QPointer>

class FirmwareImages;
class QWidget;

// Keeps the window painting while firmware goes out, and nothing else running: while it
// lives, the programming lets the event loop run now and then, and this filter drops the
// operator's input (but for a box the programming shows), refuses attempts to close windows
// and drops the ticks of the window's timers (a cyclic read would put its frames between ours).
// A close of the main window asked for meanwhile is made once the programming has ended, so
// that it asks and closes as any other.
class ProgrammingGate : public QObject {
    Q_OBJECT
public:
    // A timer of the window with this property set does nothing on the bus (the frame trace's
    // redraw): it keeps ticking during the programming.
    static constexpr const char* kNoBusTraffic = "noBusTraffic";

    ProgrammingGate(QWidget* window, FirmwareImages& images);
    ~ProgrammingGate() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    FirmwareImages& m_images;
    bool m_closeHeld = false;
};
