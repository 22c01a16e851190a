#include "tools/DiagnosisFile.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/TimeFormat.h"
#include "common/UserPrompt.h"
#include "tools/FailureText.h"
#include "transmitter/CANopenDMU.h"

#include <QLocale>

namespace {

struct Block {
    quint16 index;
    int lastSub;
};

QList<Block> blocksFor(DmuType type)
{
    switch (type) {
    case DmuType::NA1X:
    case DmuType::NA1XV1:
        return {{0x20FF, 129}, {0x20FE, 129}};
    case DmuType::NA2X:
    case DmuType::K5110:
    case DmuType::K5120:
    case DmuType::K6X:
    case DmuType::RTX1:
    case DmuType::K5140:
        return {{0x20FF, 255}};
    default:
        return {};
    }
}

} // namespace

bool HasDiagnosisBlocks(DmuType type) { return !blocksFor(type).isEmpty(); }

QStringList BuildDiagnosisLines(tCANopenDMU& dmu, UserPrompt* prompt, const QDateTime& now, DiagnosisReadCount* count)
{
    DiagnosisReadCount counted;
    const QList<Block> blocks = blocksFor(dmu.Type);
    if (blocks.isEmpty())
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

    for (const Block& block : blocks) {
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
