/*
 * Shows a 32-bit value in several readings (hex, unsigned, signed, float and characters) and
 * parses the operator's number fields. Parse errors throw eRange with a message that names the
 * field and says nothing was sent.
 */
#include "tools/ValueViews.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"

#include <bit>
#include <cmath>
#include <limits>

// Always eight upper-case digits: 0x1A gives "0000001A".
QString hex8(quint32 value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

QString floatViewText(quint32 bits) { return generalNumber(double(std::bit_cast<float>(bits))); }

QStringList valueViews(quint32 value)
{
    QString text;
    // Bytes are taken least significant first, as in the scan report.
    for (int i = 0; i < 4; ++i) {
        const char c = char((value >> (8 * i)) & 0xFF);
        if (c == 0)
            break; // the memo ends the text at the first NUL
        text += QChar::fromLatin1(c);
    }
    return {QStringLiteral("HEX:    ") + hex8(value), QStringLiteral("UINT32: ") + QString::number(value),
            QStringLiteral("INT32 : ") + QString::number(qint32(value)),
            QStringLiteral("DOUBLE: ") + floatViewText(value), QStringLiteral("VisibleString: ") + text};
}

QStringList segmentedValueViews(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return {QStringLiteral("HEX:    ") + QString::fromLatin1(bytes.toHex()).toUpper(),
            QStringLiteral("VisibleString: ") + QString::fromLatin1(end < 0 ? bytes : bytes.left(end))};
}

QStringList valueViewsFloatFirst(quint32 value)
{
    QStringList lines = valueViews(value);
    // The DOUBLE line moves to the front, and the other four keep their order.
    lines.move(3, 0);
    return lines;
}

quint32 hexField(const QString& text, quint32 max, const QString& field)
{
    QString t = text.trimmed();
    // A "$" or "0x" prefix is accepted. The checks below apply to what is left, so "$" on its own
    // counts as empty and is refused.
    if (t.startsWith(QLatin1Char('$')))
        t = t.mid(1);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const qulonglong value = t.toULongLong(&ok, 16);
    // A leading sign is refused.
    if (!ok || t.isEmpty() || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        throw eRange(QStringLiteral("%1: \"%2\" ist keine Hexadezimalzahl. Nichts gesendet.").arg(field, text));
    // The comparison uses the full 64-bit value, so a value too large for 32 bits is reported, not
    // cut down.
    if (value > max)
        throw eRange(QStringLiteral("%1: %2 ist größer als %3. Nichts gesendet.")
                         .arg(field, t.toUpper(), QString::number(max, 16).toUpper()));
    return quint32(value);
}

quint32 decimalField(const QString& text, quint32 max, const QString& field)
{
    const QString t = text.trimmed();
    bool ok = false;
    const qulonglong value = t.toULongLong(&ok, 10);
    if (!ok || t.isEmpty() || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        throw eRange(QStringLiteral("%1: \"%2\" ist keine Zahl von 0 bis %3. Nichts gesendet.").arg(field, text).arg(max));
    if (value > max)
        throw eRange(QStringLiteral("%1: %2 ist größer als %3. Nichts gesendet.").arg(field, t).arg(max));
    return quint32(value);
}

bool parseSingle(const QString& text, float& value)
{
    const std::optional<double> d = parseTypedNumber(text);
    // A magnitude beyond float's largest value is refused rather than turned into infinity.
    // Smaller values are rounded to the nearest float.
    if (!d || std::fabs(*d) > double(std::numeric_limits<float>::max()))
        return false;
    value = float(*d);
    return true;
}
