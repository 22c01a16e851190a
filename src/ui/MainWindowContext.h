#pragma once

#include "ui/ConnectionState.h"

#include <QString>

class FirmwareImages;
class QWidget;
class tCANopenDMU;
class tCANopenPEAK;
class UserPrompt;

// What a page of the main window may see and ask of the shell.
class MainWindowContext {
public:
    virtual ~MainWindowContext() = default;

    virtual tCANopenDMU& dmu() = 0;
    virtual tCANopenPEAK& channel() = 0;
    virtual UserPrompt& prompt() = 0;
    virtual FirmwareImages& firmwareImages() = 0; // the images both firmware tabs share

    virtual int busBitrateIndex() const = 0;      // cbBaudrate
    virtual void selectBusBitrate(int index) = 0;
    virtual int nodeIdField() const = 0;          // SpinEditNodeID
    virtual void setNodeIdField(int nodeId) = 0;
    virtual void setConnectionState(ConnectionState state) = 0; // SetComponentState
    virtual ConnectionState connectionState() const = 0;
    virtual void closeBus() = 0;                  // btnCAN_CloseClick
    virtual bool customerEdition() const = 0;
    virtual bool expertEdition() const = 0;
    virtual void setPageVisible(QWidget* page, bool visible) = 0;
    virtual void appendMonitorLine(const QString& line) = 0; // reMonitor
    // A short note in the status bar (a file written, a changed node ID).
    virtual void showStatusMessage(const QString& text) { (void)text; }
    // A page that makes its controls late (when first shown) has made them.
    virtual void pageBuilt(QWidget* page) { (void)page; }

    // File dialogs; an empty name means the operator cancelled. Tests answer them directly.
    virtual QString chooseSaveFile(const QString& proposedName, const QString& filter) = 0;
    virtual QString chooseOpenFile(const QString& filter) = 0;
};
