/*
 * Drives the CAN bootloader. Program writes program memory in 8-byte frames from kProgramStart and
 * reads it back, then config memory one byte per frame, collecting the errors in m_outcome. Update
 * wraps that with the running firmware's bootloader request, an NMT reset and the clearing of the
 * start flag. Each pass opens with controlStep: the write flags before writing, the read flags
 * before verifying. After that, consecutive frames go out without the address being sent again.
 * Every step reports through m_report as result lines and progress positions; the manual tools
 * send single frames and only report their result codes.
 */
#include "firmware/FirmwareProgrammer.h"

#include "can/CANopenPEAK.h"
#include "can/FrameReceive.h"
#include "common/TimeFormat.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"

#include <QLocale>

#include <algorithm>

using namespace bootloader;

namespace {

constexpr quint8 kWriteControl = WRITE_UNLOCK | AUTO_ERASE | AUTO_INC | ACK; // 0x1D
constexpr quint8 kReadControl = AUTO_ERASE | AUTO_INC | ACK;                 // 0x1C
constexpr quint32 kProgramLastFrame = 0x7FF8;
constexpr quint32 kConfigBytes = 13; // the fourteenth config byte is neither written nor verified

QString address6(quint32 address) { return HexText(address, 6); }
QString statusText(quint32 status) { return tCANopenPEAK::CANStatusText(status); }

// Reads up to maxDigits hex digits in either case, with surrounding blanks ignored; empty text,
// text that is too long or any other character throws eKestrel. Example: " 1aF" with maxDigits 8
// gives 0x1AF.
quint64 hexValue(const QString& text, int maxDigits)
{
    const QString t = text.trimmed();
    bool ok = !t.isEmpty() && t.size() <= maxDigits;
    quint64 value = 0;
    for (const QChar c : t) {
        if (!ok)
            break;
        const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
        ok = digit >= 0;
        // A bad digit (-1) is shifted in as 0 only to keep the arithmetic defined; ok is already
        // false, so the loop stops and the value is discarded.
        value = value << 4 | quint64(qMax(digit, 0));
    }
    if (!ok)
        throw eKestrel(QStringLiteral("'%1' ist keine gültige Hexadezimalzahl!").arg(text));
    return value;
}

} // namespace

// between runs before each check of the deadline, so it runs at least once even for 0 ms. With 12
// ms the sequence is: between, sleep 5, between, sleep 5, between, sleep 2, between, return.
void WaitOnBus(int milliseconds, const std::function<void()>& between)
{
    // `between` runs every few milliseconds; in between the wait sleeps on the bus.
    constexpr qint64 kBetweenMicros = 5000;
    const QDeadlineTimer end = DeadlineInMicros(qint64(milliseconds) * 1000);
    for (;;) {
        if (between)
            between();
        const qint64 leftMicros = end.remainingTimeNSecs() / 1000;
        if (leftMicros <= 0)
            return;
        // Each sleep is capped at 5 ms, so between is called at that rate; the last sleep takes
        // only the time that is left.
        IdleOnBus(DeadlineInMicros(std::min(leftMicros, kBetweenMicros)));
    }
}

void FirmwareReport::wait(int milliseconds)
{
    WaitOnBus(milliseconds);
}

QString ResultLineStamp(const QDateTime& when)
{
    return dateTimeText(QLocale(), when);
}

void FirmwareProgrammer::errorLine(const QString& message)
{
    // The count is tested before it grows, so only the first error of a run becomes firstError.
    if (m_outcome.errors++ == 0)
        m_outcome.firstError = message;
    line(message);
}

void FirmwareProgrammer::closing(int errorsBefore, const QString& success, const QString& failure)
{
    // Only errors added since errorsBefore count. For example, 3 before and 5 now fills failure's
    // %1 with 2.
    const int found = m_outcome.errors - errorsBefore;
    // A pass that found errors must not end with a success line.
    line(found == 0 ? success : failure.arg(found));
}

// Reports success or the error; false makes the calling pass stop at once.
bool FirmwareProgrammer::controlStep(quint32 address, quint8 control)
{
    quint32 status = 0;
    switch (SetControlByte(address, control, status)) {
    case Ok: line(QStringLiteral(" SetControlByte erfolgreich")); return true;
    case WriteFailed: errorLine(QLatin1Char(' ') + statusText(status)); return false;
    default: errorLine(QStringLiteral(" Timeout Error beim Schreiben des Controlbytes")); return false;
    }
}

bool FirmwareProgrammer::verifyRead(quint32 address, bool& readdress, DataBytes& bytes)
{
    // After a failed request the device's address may have moved on (an answer lost) or not (a
    // request that never went out): it is set again, so that one lost frame is one error line and
    // not a mismatch for every byte after it.
    quint32 status = 0;
    // Ok here also means that no address has to be set, so the data read below goes ahead.
    quint8 result = Ok;
    if (readdress) {
        result = SetControlByte(address, kReadControl, status);
        // Stays true when the address itself could not be set, so the next byte tries to set it
        // again.
        readdress = result != Ok;
    }
    if (result == Ok)
        result = GetDataBytes(status, bytes);
    if (result == Ok)
        return true;
    // Any failure, whether in setting the address or in reading, makes the next call set the
    // address first.
    readdress = true;
    if (result == WriteFailed)
        errorLine(QStringLiteral(" Fehler bei Adr. $") + address6(address) + statusText(status));
    else
        errorLine(QStringLiteral(" Timeout Error bei Adr. $") + address6(address));
    return false;
}

bool FirmwareProgrammer::programMemory(const ProgramMemoryImage& program)
{
    // The bar spans the whole range up to kProgramLast, while frames stop at kProgramLastFrame,
    // where the last 8-byte frame (0x7FF8..0x7FFF) begins.
    m_report.progressRange(int(kProgramStart), int(kProgramLast));
    if (!controlStep(kProgramStart, kWriteControl))
        return false;
    line(QStringLiteral(" Schreibe Programm Memory!"));
    // From 0x200 to 0x7FF8 in steps of 8, that is (0x8000 - 0x200) / 8 = 4032 frames. A single
    // failed write ends the pass and the run, and programmed stays false.
    for (quint32 a = kProgramStart; a <= kProgramLastFrame; a += 8) {
        m_report.progressPosition(int(a));
        DataBytes bytes;
        std::copy_n(program.begin() + a, 8, bytes.begin());
        quint32 status = 0;
        const quint8 result = SetDataBytes(bytes, status);
        if (result == WriteFailed) {
            errorLine(QStringLiteral(" Fehler bei Adr. $") + address6(a) + statusText(status));
            return false;
        }
        if (result == Timeout) {
            errorLine(QStringLiteral(" Timeout Error bei Adr. $") + address6(a));
            return false;
        }
    }
    // Back to the start, so the verify pass fills the bar again.
    m_report.progressPosition(int(kProgramStart));
    line(QStringLiteral(" Programm Memory erfolgreich programmiert!"));

    if (!controlStep(kProgramStart, kReadControl))
        return false;
    line(QStringLiteral(" Prüfe Programm Memory!"));
    const int errorsBefore = m_outcome.errors;
    // The read controlStep has just set the address, so the first read needs no new one.
    bool readdress = false;
    for (quint32 a = kProgramStart; a <= kProgramLastFrame; a += 8) {
        m_report.progressPosition(int(a));
        DataBytes bytes{};
        if (!verifyRead(a, readdress, bytes))
            continue;
        for (quint32 i = 0; i < 8; ++i)
            if (bytes[i] != program[a + i])
                errorLine(QStringLiteral(" Fehler beim verifizieren des Programm-Memory Adr. $") + address6(a + i));
    }
    m_report.progressPosition(int(kProgramStart));
    closing(errorsBefore, QStringLiteral(" Programm Memory erfolgreich verifiziert!"),
            QStringLiteral(" Programm Memory nicht verifiziert: %1 Fehler!"));
    // Set even when verification found mismatches; succeeded() still fails because errors is then
    // non-zero.
    m_outcome.programmed = true;
    return true;
}

bool FirmwareProgrammer::configMemory(const ConfigMemoryImage& config)
{
    // 13 bytes from kConfigMemoryBase to kConfigMemoryBase + 12, each sent as bytes[0] of its own
    // frame.
    const quint32 first = kConfigMemoryBase, last = kConfigMemoryBase + kConfigBytes - 1;
    // The bar runs to the end of the whole config image, one step past last.
    m_report.progressRange(int(first), int(kConfigMemoryBase + quint32(config.size()) - 1));
    // The bootloader finds config memory at its own addresses, not at 0.
    if (!controlStep(first, kWriteControl))
        return false;
    line(QStringLiteral(" Schreibe Config Memory!"));
    int errorsBefore = m_outcome.errors;
    // Unlike the program pass, a failed write does not stop this pass: each of the 13 bytes is
    // tried and counted.
    for (quint32 a = first; a <= last; ++a) {
        m_report.progressPosition(int(a));
        DataBytes bytes{};
        bytes[0] = config[a - first];
        quint32 status = 0;
        const quint8 result = SetDataBytes(bytes, status);
        if (result == WriteFailed)
            errorLine(QStringLiteral(" Fehler bei Adr. $") + address6(a) + statusText(status));
        else if (result == Timeout)
            errorLine(QStringLiteral(" Timeout Error bei Adr. $") + address6(a));
    }
    m_report.progressPosition(int(first));
    closing(errorsBefore, QStringLiteral(" Config Memory erfolgreich programmiert!"),
            QStringLiteral(" Config Memory nicht programmiert: %1 Fehler!"));

    if (!controlStep(first, kReadControl))
        return false;
    line(QStringLiteral(" Prüfe Config Memory!"));
    errorsBefore = m_outcome.errors;
    bool readdress = false;
    for (quint32 a = first; a <= last; ++a) {
        m_report.progressPosition(int(a));
        DataBytes bytes{};
        // Only a successful read is compared; a failed one has its own error line.
        if (verifyRead(a, readdress, bytes) && bytes[0] != config[a - first])
            errorLine(QStringLiteral(" Fehler beim verifizieren des Config-Memory Adr. $") + address6(a));
    }
    m_report.progressPosition(int(first));
    closing(errorsBefore, QStringLiteral(" Config Memory erfolgreich verifiziert!"),
            QStringLiteral(" Config Memory nicht verifiziert: %1 Fehler!"));
    return true;
}

ProgrammingOutcome FirmwareProgrammer::Program(const ProgramMemoryImage& program, const ConfigMemoryImage& config,
                                               const ProgrammingChoice& choice)
{
    // Each run starts with no errors and programmed false.
    m_outcome = {};
    // Where programming ends, nothing after it runs, the config step included.
    if (choice.programMemory && !programMemory(program))
        return m_outcome;
    // configMemory's result is not checked; its errors still count in m_outcome. With
    // programMemory unchecked, programmed stays false, so Update never clears the start flag.
    if (choice.configMemory)
        configMemory(config);
    return m_outcome;
}

bool FirmwareProgrammer::WriteStartFlag(bool enable)
{
    if (!controlStep(kStartFlagBlock, kWriteControl))
        return false;
    line(QStringLiteral(" Schreibe EEPROM Memory!"));
    DataBytes bytes;
    // All bytes are 0xFF except the last, which becomes 0x00 for Disable. The frame covers the
    // 8-byte block starting at kStartFlagBlock.
    bytes.fill(0xFF);
    if (!enable)
        bytes[7] = 0x00;
    quint32 status = 0;
    const quint8 result = SetDataBytes(bytes, status);
    if (result == WriteFailed)
        errorLine(QStringLiteral(" Fehler bei Adr. $F000FF") + statusText(status));
    else if (result == Timeout)
        errorLine(QStringLiteral(" Timeout Error bei Adr. $F000F0"));
    // On failure, the error line is followed by a summary with exactly one error.
    if (result != Ok) {
        line(QStringLiteral(" EEPROM Memory nicht programmiert: 1 Fehler!"));
        return false;
    }
    line(QStringLiteral(" EEPROM Memory erfolgreich programmiert!"));
    return true;
}

ProgrammingOutcome FirmwareProgrammer::Update(tCANopenDMU& dmu, UserPrompt& prompt, const ProgramMemoryImage& program,
                                              const ConfigMemoryImage& config, const ProgrammingChoice& choice)
{
    // The running firmware sets the start flag itself, so that the reset starts the bootloader.
    quint32 value = 0xFF, status = 0;
    // A refused write is only shown; the reset and the programming follow regardless.
    const quint8 result = dmu.SDOWrite(0x20FF, 0xFF, value, status, 0);
    if (result != tCANopenPEAK::SdoOk)
        dmu.ShowSDOError(prompt, result, value, status);
    if (const quint32 nmt = dmu.NMTResetNode())
        prompt.error(tCANopenPEAK::CANStatusText(nmt));
    m_report.wait(200);

    // The returned copy is not needed, since m_outcome holds the same values.
    Program(program, config, choice);
    m_report.wait(200);

    // Clearing the flag after a failed or unverified write would leave a device that starts
    // a broken program and never reaches its bootloader again.
    if (!m_outcome.succeeded()) {
        line(QStringLiteral(" Bootloader bleibt aktiv: Programmierung nicht erfolgreich!"));
        return m_outcome;
    }
    WriteStartFlag(false);
    m_report.wait(200);
    return m_outcome;
}

quint8 FirmwareProgrammer::ManualGetControlByte()
{
    quint32 status = 0, address = 0;
    quint8 control = 0;
    const quint8 result = GetControlByte(status, address, control);
    if (result == Ok)
        line(QStringLiteral(" Control-Byte: Adr. $") + address6(address) + QStringLiteral("  Status $")
             + HexText(control, 2));
    else if (result == WriteFailed)
        line(QLatin1Char(' ') + statusText(status));
    else
        line(QStringLiteral(" Timeout Error beim Schreiben des Controlbytes"));
    return result;
}

quint8 FirmwareProgrammer::ManualSetControlByte(quint32 address, quint8 control, quint8 command)
{
    quint32 status = 0;
    // Cut to 24 bits, like the addresses coming from AddressFromText.
    const quint8 result = SetControlByte(address & 0xFFFFFF, control, status, command);
    if (result == Ok)
        line(QStringLiteral(" SetControlByte erfolgreich"));
    else if (result == WriteFailed)
        line(QLatin1Char(' ') + statusText(status));
    else
        line(QStringLiteral(" Timeout Error beim Schreiben des Controlbytes"));
    return result;
}

quint8 FirmwareProgrammer::ManualSetDataBytes(const DataBytes& data)
{
    quint32 status = 0;
    const quint8 result = SetDataBytes(data, status);
    if (result == Ok)
        line(QStringLiteral(" SetDataByte erfolgreich"));
    else if (result == WriteFailed)
        line(QLatin1Char(' ') + statusText(status));
    else
        line(QStringLiteral(" Timeout Error"));
    return result;
}

quint8 FirmwareProgrammer::ManualGetDataBytes()
{
    quint32 status = 0;
    DataBytes data{};
    const quint8 result = GetDataBytes(status, data);
    if (result == Ok) {
        QString text = QStringLiteral(" Data: ");
        for (const quint8 b : data)
            text += HexText(b, 2) + QLatin1Char(' ');
        line(text);
    } else if (result == WriteFailed) {
        line(QLatin1Char(' ') + statusText(status));
    } else {
        line(QStringLiteral(" Timeout Error beim Schreiben des Controlbytes"));
    }
    return result;
}

quint32 FirmwareProgrammer::AddressFromText(const QString& text)
{
    // Up to 8 digits are accepted and then cut to 24 bits: "FF123456" gives 0x123456.
    return quint32(hexValue(text, 8) & 0xFFFFFF);
}

DataBytes FirmwareProgrammer::DataFromText(const QString& text)
{
    const quint64 value = hexValue(text, 16);
    DataBytes bytes{};
    // Least significant byte first: "0102" gives the bytes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i)
        bytes[size_t(i)] = quint8(value >> (8 * i));
    return bytes;
}
