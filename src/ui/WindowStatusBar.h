#pragma once

#include "ui/ConnectionState.h"

#include <QStatusBar>
#include <QTimer>
#include <functional>

class QLabel;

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
    // A note for the next quarter minute.
    void showNote(const QString& text);
    // One read of the adapter status (the timer's tick).
    void pollBus();

    static QString driverText(quint8 hardwareType);
    static QString busText(ConnectionState state, quint32 adapterStatus);

private:
    QLabel* m_driver;
    QLabel* m_bitrate;
    QLabel* m_bus;
    QLabel* m_node;
    QTimer m_poll;
    std::function<quint32()> m_readStatus;
    ConnectionState m_state = ConnectionState::BusClosed;
    quint32 m_lastStatus = 0;
};

// German or English after the language in use, for texts outside the text table.
QString localStatusText(const char* german, const char* english);
