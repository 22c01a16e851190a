#pragma once

#include "ui/ConnectionState.h"

#include <QStatusBar>
#include <QTimer>
#include <functional>

class QLabel;
class QPushButton;

// The main window's status bar: which driver, bitrate, bus state and node the window is on,
// and short notes that would otherwise pass in silence. The bus state is read from the
// adapter once a second, only while the bus is open.
class WindowStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit WindowStatusBar(QWidget* parent = nullptr);

    // The adapter status (CAN_Status) the poll reads.
    void setStatusReader(std::function<quint32()> reader) { m_readStatus = std::move(reader); }

    // `node` is shown only while one is connected. The hardware type of the settings names
    // the driver until one is bound.
    void showConnection(ConnectionState state, quint8 hardwareType, const QString& bitrate, const QString& node);
    // A note for the next quarter minute. A `path` follows the text after a colon; when the
    // bar is too narrow for both, the path is shortened in its middle (the tool tip has it whole).
    void showNote(const QString& text, const QString& path = {});
    // A long run over the bus: its name and progress with a Stop, until hideRun.
    void showRun(const QString& what, std::function<void()> stop);
    void showRunProgress(int done, int total);
    void hideRun();
    // One read of the adapter status (the timer's tick).
    void pollBus();

    static QString driverText(quint8 hardwareType);
    static QString busText(ConnectionState state, quint32 adapterStatus);

private:
    QLabel* m_driver;
    QLabel* m_bitrate;
    QLabel* m_bus;
    QLabel* m_node;
    QLabel* m_run;
    QPushButton* m_stopRun;
    QString m_runName;
    QString m_fullNote;
    std::function<void()> m_stop;
    QTimer m_poll;
    std::function<quint32()> m_readStatus;
    ConnectionState m_state = ConnectionState::BusClosed;
    quint32 m_lastStatus = 0;
};

// German or English after the language in use, for texts outside the text table.
QString localStatusText(const char* german, const char* english);
