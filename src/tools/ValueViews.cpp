#include "tools/ValueViews.h"

#include "common/NumberFormat.h"

#include <bit>

QString hex8(quint32 value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

QString floatViewText(quint32 bits) { return generalNumber(double(std::bit_cast<float>(bits))); }

QStringList valueViews(quint32 value)
{
    QString text;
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

QStringList valueViewsFloatFirst(quint32 value)
{
    QStringList lines = valueViews(value);
    lines.move(3, 0);
    return lines;
}
