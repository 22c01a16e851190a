/*
 * Builds the JSON fields that several commands share, from the transmitter object's values and
 * from value-view text lines: times, decimal identity texts, rounded numbers, the views of a
 * 32-bit value, device identity, measuring range and backup record dates. Numbers pass through
 * shownNumber, so the document holds what the text lines show. A failed read or an unparsable text
 * becomes JSON null, never an error. deviceFacts nests rangeFacts under "range".
 */
#include "cli/CliFacts.h"

#include "common/TimeFormat.h"

#include "cli/CliOutput.h"
#include "common/NumberFormat.h"
#include "transmitter/CANopenDMU.h"

#include <bit>
#include <cmath>

namespace kcli {

QString isoTime(const QDateTime& when)
{
    // Converting to a fixed offset equal to the value's own keeps the wall-clock time but makes
    // the offset part of the value, which the ISO text then carries.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QJsonValue decimalTextOrNull(const QString& text)
{
    bool ok = false;
    // Only base 10 after trimming, so " 12345 " gives 12345 while an empty text fails and yields
    // null.
    const qulonglong value = text.trimmed().toULongLong(&ok, 10);
    return ok ? QJsonValue(double(value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue shownValue(double value, int decimals)
{
    // JSON has no NaN or infinity, so those become null instead of a rounded number.
    return std::isfinite(value) ? QJsonValue(shownNumber(value, decimals)) : QJsonValue(QJsonValue::Null);
}

// Each line is checked against both labels; a later line with the same label overwrites an earlier
// one, and the stored text is everything after the label's blanks.
QJsonObject valueViewFacts(const QStringList& lines, std::optional<quint32> value)
{
    // The labels as ValueViews writes them, blanks included.
    static const struct {
        const char* label;
        const char* name;
    } kTextViews[] = {{"HEX:    ", "hex"}, {"VisibleString: ", "visible_string"}};
    QJsonObject views;
    for (const QString& line : lines)
        for (const auto& view : kTextViews)
            if (line.startsWith(QLatin1String(view.label)))
                views.insert(QLatin1String(view.name), line.mid(qsizetype(qstrlen(view.label))));
    if (value) {
        // The 32 bits read as an IEEE single, e.g. 0x3F800000 gives 1.0.
        const double single = double(std::bit_cast<float>(*value));
        // Widened to qint64 so values above 2^31 stay positive: 0xFFFFFFFF gives uint32 4294967295
        // and int32 -1.
        views.insert(QStringLiteral("uint32"), qint64(*value));
        views.insert(QStringLiteral("int32"), qint64(qint32(*value)));
        views.insert(QStringLiteral("double"), std::isfinite(single) ? QJsonValue(single) : QJsonValue(QJsonValue::Null));
    }
    return views;
}

QJsonValue rangeFacts(tCANopenDMU& dmu)
{
    // No range when its read failed or no unit name is known, since the start and end could not be
    // labelled.
    if (dmu.Unread(tCANopenDMU::ReadOfRange) || dmu.UnitName.isEmpty())
        return QJsonValue::Null;
    const int decimals = dmu.DisplayDecimals(dmu.UnitIndex);
    // The bar fields use the decimals of unit index 1, whatever the transmitter's own unit is.
    const int barDecimals = dmu.DisplayDecimals(1);
    return QJsonObject{
        {QStringLiteral("start"), shownNumber(tCANopenDMU::FromBar(dmu.UnitIndex, dmu.RangeStartBar), decimals)},
        {QStringLiteral("end"), shownNumber(tCANopenDMU::FromBar(dmu.UnitIndex, dmu.RangeEndBar), decimals)},
        {QStringLiteral("unit"), dmu.UnitName},
        {QStringLiteral("decimals"), decimals},
        {QStringLiteral("start_bar"), shownNumber(dmu.RangeStartBar, barDecimals)},
        {QStringLiteral("end_bar"), shownNumber(dmu.RangeEndBar, barDecimals)},
        {QStringLiteral("bar_decimals"), barDecimals},
    };
}

QJsonObject deviceFacts(tCANopenDMU& dmu)
{
    auto textOrNull = [](const QString& text) {
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
    return QJsonObject{
        {QStringLiteral("node"), int(dmu.NodeID)},
        {QStringLiteral("kind"), DmuDisplayName(dmu.Type)},
        {QStringLiteral("vendor"), ManufacturerText(dmu.Manufacturer)},
        {QStringLiteral("product"), decimalTextOrNull(dmu.ProductCodeText())},
        {QStringLiteral("serial"), decimalTextOrNull(dmu.SerialNumberText())},
        {QStringLiteral("revision"), textOrNull(dmu.Unread(tCANopenDMU::ReadOfVersion) ? QString() : dmu.Version)},
        {QStringLiteral("range"), rangeFacts(dmu)},
    };
}

QJsonObject recordDateFacts(const QString& stored)
{
    // The date before the time; this machine's format first, then the usual ones of the
    // workstations older files come from.
    const QString text = stored.trimmed();
    const QString format = shortDateFormatWithFullYear(QLocale());
    // The locale format is applied to as many space-separated words as it has words, e.g. a format
    // without blanks takes only the first word.
    QDate parsed = QLocale().toDate(text.section(QLatin1Char(' '), 0, int(format.count(QLatin1Char(' ')))), format);
    const QString date = text.section(QLatin1Char(' '), 0, 0);
    // Fallbacks run in order on the first word until one parses; "03/04/2024" becomes March 4, as
    // MM/dd/yyyy precedes dd/MM/yyyy, which only catches days above 12.
    for (const char* format : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "MM/dd/yyyy", "M/d/yyyy", "dd/MM/yyyy"})
        if (!parsed.isValid())
            parsed = QDate::fromString(date, QLatin1String(format));
    // A default QJsonValue is null; "date_text" keeps the stored text untrimmed.
    return {{QStringLiteral("date"), parsed.isValid() ? QJsonValue(parsed.toString(Qt::ISODate)) : QJsonValue()},
            {QStringLiteral("date_text"), stored}};
}

} // namespace kcli
