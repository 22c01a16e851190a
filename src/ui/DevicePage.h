#pragma once

#include "ui/MainWindowContext.h"

#include <QWidget>

// Base of the main window's pages: each owns its controls and handlers and is told
// of connection-state changes and of a newly connected node.
class DevicePage : public QWidget {
    Q_OBJECT
public:
    DevicePage(MainWindowContext& context, QWidget* parent = nullptr) : QWidget(parent), m_ctx(context) {}

    // SetComponentState tells every page.
    virtual void connectionStateChanged(ConnectionState /*state*/) {}
    // After ConnectNode succeeded: set the page up for the transmitter's type and version.
    virtual void nodeConnected() {}
    // Apply the current language to the page's captions (part of InitStrings).
    virtual void applyTexts() {}

protected:
    MainWindowContext& m_ctx;
};
