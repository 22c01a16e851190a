#pragma once

#include "firmware/CANBootloader.h"
#include "firmware/HexFile.h"

#include <QDateTime>
#include <QString>

#include <functional>

class tCANopenDMU;
class UserPrompt;

// Where the programming reports to: result lines and the progress bars. The tabs and
// the command line implement it.
class FirmwareReport {
public:
    virtual ~FirmwareReport() = default;
    // One result line's message; it begins with a blank, the receiver puts date and time in front.
    virtual void resultLine(const QString& message) = 0;
    virtual void progressRange(int minimum, int maximum) = 0;
    virtual void progressPosition(int position) = 0;
    // A pause between the steps of an update; the desktop keeps its window alive meanwhile.
    virtual void wait(int milliseconds);
};

// Waits `milliseconds` in the driver's wait, dropping what arrives meanwhile (the next request
// discards it anyway), and calls `between` every few milliseconds. A simulated bus moves on
// only while its driver is called, so a plain sleep would hold back what the devices do.
void WaitOnBus(int milliseconds, const std::function<void()>& between = {});

// Date and time as result lines begin: the locale's short date with the full year, a blank,
// its long time (without the time zone Qt would add).
QString ResultLineStamp(const QDateTime& when);

// Which memories "Programmieren" writes and verifies (the check boxes of the Bootloader tab).
struct ProgrammingChoice {
    bool programMemory = true;
    bool configMemory = false;
};

// What a run found: whether the program memory passes ran to their end, how many error
// lines they wrote and the first of them.
struct ProgrammingOutcome {
    bool programmed = false;
    int errors = 0;
    QString firstError;
    bool succeeded() const { return programmed && errors == 0; }
};

// Programming and verification of program memory (from 0x200; the bootloader's own
// 0x000..0x1FF is never written), config memory, the bootloader's start flag and the
// manual frame tools, each reporting its result lines exactly as the Bootloader tab shows them.
class FirmwareProgrammer {
public:
    static constexpr quint32 kProgramStart = 0x200;
    static constexpr quint32 kProgramLast = 0x7FFF;
    static constexpr quint32 kStartFlagBlock = 0xF000F8;

    explicit FirmwareProgrammer(FirmwareReport& report) : m_report(report) {}

    // "Programmieren".
    ProgrammingOutcome Program(const ProgramMemoryImage& program, const ConfigMemoryImage& config,
                               const ProgrammingChoice& choice);
    // "Enable" (true) / "Disable" (false): the start flag in the last data EEPROM byte. True when written.
    bool WriteStartFlag(bool enable);

    // The whole update of the simple firmware tab: bootloader request through the running
    // firmware, NMT reset, program and verify, start flag cleared, with 200 ms between steps.
    // A refused request is shown through `prompt` and the update goes on. The start flag is
    // cleared only when programming and verification found no error.
    ProgrammingOutcome Update(tCANopenDMU& dmu, UserPrompt& prompt, const ProgramMemoryImage& program,
                              const ConfigMemoryImage& config, const ProgrammingChoice& choice);

    // The manual frame tools; each returns the operation's result code.
    quint8 ManualGetControlByte();
    quint8 ManualSetControlByte(quint32 address, quint8 control, quint8 command);
    quint8 ManualSetDataBytes(const bootloader::DataBytes& data);
    quint8 ManualGetDataBytes();

    // The texts of the manual fields, read as hexadecimal; throw eKestrel when they are not.
    // The address is cut to 24 bits; the data value's eight bytes go least significant first.
    static quint32 AddressFromText(const QString& text);
    static bootloader::DataBytes DataFromText(const QString& text);

private:
    void line(const QString& message) { m_report.resultLine(message); }
    void errorLine(const QString& message);
    bool controlStep(quint32 address, quint8 control);
    // One read-back of a verify pass at `address`; false (and its error line) when it failed.
    bool verifyRead(quint32 address, bool& readdress, bootloader::DataBytes& bytes);
    bool programMemory(const ProgramMemoryImage& program);
    bool configMemory(const ConfigMemoryImage& config);
    void closing(int errorsBefore, const QString& success, const QString& failure);

    FirmwareReport& m_report;
    ProgrammingOutcome m_outcome;
};
