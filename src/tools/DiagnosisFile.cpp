/*
 * Builds the text lines of a transmitter's diagnosis file and turns them into the file's bytes.
 * BuildDiagnosisLines first writes an identity header, then reads 0x1800 subindex 1, then every
 * subindex of each memory window the type's table entry names. All reads go one at a time through
 * a local lambda that counts reads and failures, lets DiagnosisRun end the run, and asks the
 * operator after a row of unanswered reads. DiagnosisReadTotal gives the same number of reads the
 * run reports its progress against, and DiagnosisFileContent turns the finished lines into bytes.
 */
#include "tools/DiagnosisFile.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/TimeFormat.h"
#include "common/UserPrompt.h"
#include "tools/FailureText.h"
#include "transmitter/CANopenDMU.h"
#include "transmitter/DmuFamily.h"

#include <QLocale>

#include <span>

namespace {

// The memory windows a diagnosis file lists, subindex 0 to the last, in this order.
struct Window {
    quint16 index;
    int lastSub;
};
struct DiagnosisWindows {
    int count = 0;
    // Room for two windows; count says how many of them, from the front, are used.
    Window windows[2] = {};
};

// NA1 and NA1V1 read two windows of 130 subindices each (0 to 129), while Profile and K6 read one
// window of 256. MemoryOnly and None have none, so HasDiagnosisBlocks is false for them and
// BuildDiagnosisLines throws.
constexpr DiagnosisWindows kNA1Windows{2, {{0x20FF, 129}, {0x20FE, 129}}};
constexpr DiagnosisWindows kEepromWindow{1, {{0x20FF, 255}}};

constexpr FamilyTable<DiagnosisWindows> kDiagnosisWindows{
    {DmuFamilyId::NA1, kNA1Windows}, {DmuFamilyId::NA1V1, kNA1Windows}, {DmuFamilyId::Profile, kEepromWindow},
    {DmuFamilyId::K6, kEepromWindow}, {DmuFamilyId::MemoryOnly, {}},     {DmuFamilyId::None, {}},
};

std::span<const Window> windowsOf(DmuType type)
{
    const DiagnosisWindows& w = kDiagnosisWindows.of(type);
    // Only the first count windows are in the span, so an entry built from {} gives an empty span.
    return {w.windows, size_t(w.count)};
}

} // namespace

bool HasDiagnosisBlocks(DmuType type) { return !windowsOf(type).empty(); }

int DiagnosisReadTotal(DmuType type)
{
    // One read for 0x1800/1, then lastSub + 1 per window: 1 + 130 + 130 = 261 for NA1, and 1 + 256
    // = 257 for K6.
    int total = 1;
    for (const Window& block : windowsOf(type))
        total += block.lastSub + 1;
    return total;
}

QStringList BuildDiagnosisLines(tCANopenDMU& dmu, UserPrompt* prompt, const QDateTime& now, DiagnosisReadCount* count,
                                const DiagnosisRun& run)
{
    DiagnosisReadCount counted;
    const std::span<const Window> blocks = windowsOf(dmu.Type);
    if (blocks.empty())
        throw eCANopen(QStringLiteral("Unknown DMU Type"));
    const int total = DiagnosisReadTotal(dmu.Type);
    // Counts unanswered reads in a row; an answered read, or one that failed in another way, sets
    // it back to 0.
    int silent = 0;

    // One read with its bookkeeping; false when the run is to end before it.
    auto read = [&](quint16 index, quint8 sub, quint8& result, quint32& data, quint32& status) {
        // The window repaints before each read of the memory windows.
        if (prompt && index != 0x1800)
            prompt->processPendingMessages();
        // next sees the reads done so far, so its first call is next(0, total) and its last is
        // next(total - 1, total).
        if (run.next && !run.next(counted.reads, total))
            return false;
        data = 0;
        status = 0;
        result = dmu.SDORead(index, sub, data, status);
        ++counted.reads;
        // Any nonzero result counts as failed, whether it was unanswered or not.
        counted.failed += result == 0 ? 0 : 1;
        const bool unanswered = result == tCANopenPEAK::SdoTimeout || result == tCANopenPEAK::SdoWriteFailed;
        silent = unanswered ? silent + 1 : 0;
        // The operator is asked only while reads remain. silent goes back to 0 after asking, so
        // with a limit of 16 the next question comes after 16 more unanswered reads. A no only
        // clears complete: this read still counts and its line is written, and the window loop
        // stops before the next read.
        if (run.goOn && run.silentLimit > 0 && silent >= run.silentLimit && counted.reads < total) {
            const bool goOn = run.goOn(silent);
            silent = 0;
            if (!goOn)
                counted.complete = false;
        }
        return true;
    };
    // Every return after the type check passes through here, so count gets the tally even for a
    // run that ended early; the throw leaves count untouched.
    auto finish = [&](const QStringList& lines) {
        if (count)
            *count = counted;
        return lines;
    };

    const QString tab = QStringLiteral("\t");
    const QString stars = QStringLiteral("*****");
    const QLocale locale;
    QStringList lines;
    // Product code and serial number stay blank where the DMU reports them unread.
    lines << QStringLiteral("Diagnosis file for pressure transmitter!") << QString()
          << QStringLiteral("DMU-type") + tab + DmuDisplayName(dmu.Type)
          << QStringLiteral("E#: ") + tab
            + (dmu.Unread(tCANopenDMU::ReadOfProductCode) ? QString() : QString::number(dmu.ProductCode))
          << QStringLiteral("S#: ") + tab
            + (dmu.Unread(tCANopenDMU::ReadOfSerialNumber) ? QString() : QString::number(dmu.SerialNumber))
          << QStringLiteral("Rev:") + tab + dmu.Version << dateTimeText(locale, now) << QString() << stars
          << QStringLiteral("Read OD Index 1800h, Subindex1: ");

    quint32 data = 0, status = 0;
    quint8 result = 0;
    if (!read(0x1800, 1, result, data, status)) {
        counted.complete = false;
        return finish(lines);
    }
    // An answered read gives its 32-bit value as eight hex digits.
    lines << (result == 0 ? upperHex(data, 8) : transferFailureText(dmu, result, data, status));

    for (const Window& block : blocks) {
        for (int sub = 0; sub <= block.lastSub; ++sub) {
            // complete is checked first, so a no from goOn during the previous read stops the run
            // here.
            if (!counted.complete || !read(block.index, quint8(sub), result, data, status)) {
                counted.complete = false;
                return finish(lines);
            }
            // A window entry's line is its subindex and its value as two hex digits each, with no
            // separator: sub 5 holding 0x3A gives 053A. A failure line puts a tab before its error
            // text.
            if (result == 0)
                lines << upperHex(quint32(sub), 2) + upperHex(data, 2);
            else
                lines << upperHex(quint32(sub), 2) + tab + transferFailureText(dmu, result, data, status);
        }
        // Each window's block ends with a stars line.
        lines << stars;
    }
    return finish(lines);
}

QByteArray DiagnosisFileContent(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        // An empty list gives an empty array, with no line ending at all.
        bytes += line.toLatin1();
        bytes += "\r\n";
    }
    return bytes;
}
