#pragma once

#include "common/UserPrompt.h"
#include "ui/ConnectionState.h"

#include <QDir>
#include <QString>

#include <functional>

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
    // A note about a file: the outcome first, then the path (shortened in its middle when long).
    virtual void showFileNote(const QString& outcome, const QString& path)
    {
        showStatusMessage(outcome + QStringLiteral(": ") + QDir::toNativeSeparators(path));
    }
    // Asks before what cannot be undone (a counter reset, the default parameters); the window's
    // box has No as its default.
    virtual bool confirmIrreversible(const QString& text);
    // A long run over the bus (BusLoop): the window shows `what` with its progress and a Stop
    // that calls `stop`, and disables its other bus actions until the run has ended.
    virtual void busLoopStarted(const QString& what, const std::function<void()>& stop) { (void)what, (void)stop; }
    virtual void busLoopProgress(int done, int total) { (void)done, (void)total; }
    virtual void busLoopEnded() { }
    // A page that makes its controls late (when first shown) has made them.
    virtual void pageBuilt(QWidget* page) { (void)page; }

    // File dialogs; an empty name means the operator cancelled. Tests answer them directly.
    virtual QString chooseSaveFile(const QString& proposedName, const QString& filter) = 0;
    virtual QString chooseOpenFile(const QString& filter) = 0;
};

inline bool MainWindowContext::confirmIrreversible(const QString& text)
{
    return prompt().confirmYesNo(text) == UserPrompt::Answer::Yes;
}
