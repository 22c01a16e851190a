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
    Window windows[2] = {};
};

constexpr DiagnosisWindows kNA1Windows{2, {{0x20FF, 129}, {0x20FE, 129}}};
constexpr DiagnosisWindows kEepromWindow{1, {{0x20FF, 255}}};

constexpr FamilyTable<DiagnosisWindows> kDiagnosisWindows{
    {DmuFamilyId::NA1, kNA1Windows}, {DmuFamilyId::NA1V1, kNA1Windows}, {DmuFamilyId::Profile, kEepromWindow},
    {DmuFamilyId::K6, kEepromWindow}, {DmuFamilyId::MemoryOnly, {}},     {DmuFamilyId::None, {}},
};

std::span<const Window> windowsOf(DmuType type)
{
    const DiagnosisWindows& w = kDiagnosisWindows.of(type);
    return {w.windows, size_t(w.count)};
}

} // namespace

bool HasDiagnosisBlocks(DmuType type) { return !windowsOf(type).empty(); }

QStringList BuildDiagnosisLines(tCANopenDMU& dmu, UserPrompt* prompt, const QDateTime& now, DiagnosisReadCount* count)
{
    DiagnosisReadCount counted;
    const std::span<const Window> blocks = windowsOf(dmu.Type);
    if (blocks.empty())
        throw eCANopen(QStringLiteral("Unknown DMU Type"));

    const QString tab = QStringLiteral("\t");
    const QString stars = QStringLiteral("*****");
    const QLocale locale;
    QStringList lines;
    lines << QStringLiteral("Diagnosis file for pressure transmitter!") << QString()
          << QStringLiteral("DMU-type") + tab + DmuDisplayName(dmu.Type)
          << QStringLiteral("E#: ") + tab
            + (dmu.Unread(tCANopenDMU::ReadOfProductCode) ? QString() : QString::number(dmu.ProductCode))
          << QStringLiteral("S#: ") + tab
            + (dmu.Unread(tCANopenDMU::ReadOfSerialNumber) ? QString() : QString::number(dmu.SerialNumber))
          << QStringLiteral("Rev:") + tab + dmu.Version << dateTimeText(locale, now) << QString() << stars
          << QStringLiteral("Read OD Index 1800h, Subindex1: ");

    quint32 data = 0, status = 0;
    quint8 result = dmu.SDORead(0x1800, 1, data, status);
    lines << (result == 0 ? upperHex(data, 8) : transferFailureText(dmu, result, data, status));
    ++counted.reads;
    counted.failed += result == 0 ? 0 : 1;

    for (const Window& block : blocks) {
        for (int sub = 0; sub <= block.lastSub; ++sub) {
            if (prompt)
                prompt->processPendingMessages();
            data = 0;
            status = 0;
            result = dmu.SDORead(block.index, quint8(sub), data, status);
            ++counted.reads;
            counted.failed += result == 0 ? 0 : 1;
            if (result == 0)
                lines << upperHex(quint32(sub), 2) + upperHex(data, 2);
            else
                lines << upperHex(quint32(sub), 2) + tab + transferFailureText(dmu, result, data, status);
        }
        lines << stars;
    }
    if (count)
        *count = counted;
    return lines;
}

QByteArray DiagnosisFileContent(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toLatin1();
        bytes += "\r\n";
    }
    return bytes;
}
