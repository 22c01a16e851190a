#pragma once

#include "firmware/FirmwareProgrammer.h"
#include "firmware/HexFile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <functional>

// The firmware images of the main window, shared by the Bootloader tab and the simple
// firmware tab: the three memories (zero until the first load), what "Programmieren"
// writes, and the one place where loading and programming report. Result lines and
// progress go out as signals, so that both tabs show the same.
class FirmwareImages : public QObject, public FirmwareReport {
    Q_OBJECT
public:
    explicit FirmwareImages(QObject* parent = nullptr);

    ProgramMemoryImage ProgramImage{};
    ConfigMemoryImage ConfigImage{};
    EepromMemoryImage EepromImage{};
    // The check boxes of the Bootloader tab, which the simple tab's update follows too.
    ProgrammingChoice choice;

    // "Load Hexfile" once a file is chosen (empty: cancelled, nothing read): the image
    // reader into ProgramImage with its listing, or one result line with the error.
    // True when the file was read.
    bool ReadImageFile(const QString& fileName);
    // The hidden "Load Hexfile": the area reader into the three images; the listing replaces
    // the result pane, a failure line follows it.
    bool ReadAreaFile(const QString& fileName);
    // The simple firmware tab's check of a file just read.
    bool validFirmware() const { return ProgramImage[0] == 0x1D; }

    // --- FirmwareReport ---
    void resultLine(const QString& message) override;
    void progressRange(int minimum, int maximum) override;
    void progressPosition(int position) override;
    void wait(int milliseconds) override;

    // Set by the desktop while it programs: lets the window repaint now and then.
    std::function<void()> keepAlive;
    // Time of the result lines; tests fix it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

signals:
    // Lines for the result pane: stamped result lines, or a listing.
    void resultLinesAdded(const QStringList& lines);
    // One stamped result line (also sent through resultLinesAdded).
    void resultLineReported(const QString& line);
    // The whole content of the result pane (the area listing).
    void resultPaneReplaced(const QStringList& lines);
    void progressRangeChanged(int minimum, int maximum);
    void progressChanged(int position);
    // A file was read into ProgramImage: its full path.
    void hexFileRead(const QString& path);
    // A file could not be read: ProgramImage holds no file any more.
    void hexFileFailed();
    // A load ended, whatever happened (the Bootloader tab's "Programmieren" follows it).
    void loadFinished();

private:
    void pump(bool force);

    int m_minimum = 0, m_maximum = 100, m_position = 0;
    int m_shown = -1;
    QElapsedTimer m_sinceShown;
};
