#include "cli/CliFacts.h"

#include "common/TimeFormat.h"

#include "cli/CliOutput.h"
#include "common/NumberFormat.h"
#include "transmitter/CANopenDMU.h"

#include <cmath>

namespace kcli {

QString isoTime(const QDateTime& when)
{
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QJsonValue shownNumberOrNull(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    double value = QLocale::c().toDouble(t, &ok);
    if (!ok)
        value = numberLocale().toDouble(t, &ok);
    return ok && std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonObject valueViewFacts(const QStringList& lines)
{
    // The labels as ValueViews writes them, blanks included.
    static const struct {
        const char* label;
        const char* name;
        bool number;
    } kViews[] = {{"HEX:    ", "hex", false},
                  {"UINT32: ", "uint32", true},
                  {"INT32 : ", "int32", true},
                  {"DOUBLE: ", "double", true},
                  {"VisibleString: ", "visible_string", false}};
    QJsonObject views;
    for (const QString& line : lines)
        for (const auto& view : kViews)
            if (line.startsWith(QLatin1String(view.label))) {
                const QString text = line.mid(qsizetype(qstrlen(view.label)));
                views.insert(QLatin1String(view.name), view.number ? shownNumberOrNull(text) : QJsonValue(text));
            }
    return views;
}

QJsonValue rangeFacts(tCANopenDMU& dmu)
{
    if (dmu.Unread(tCANopenDMU::ReadOfRange) || dmu.UnitName.isEmpty())
        return QJsonValue::Null;
    const int decimals = dmu.DisplayDecimals(dmu.UnitIndex);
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
        {QStringLiteral("product"), shownNumberOrNull(dmu.ProductCodeText())},
        {QStringLiteral("serial"), shownNumberOrNull(dmu.SerialNumberText())},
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
    QDate parsed = QLocale().toDate(text.section(QLatin1Char(' '), 0, int(format.count(QLatin1Char(' ')))), format);
    const QString date = text.section(QLatin1Char(' '), 0, 0);
    for (const char* format : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "MM/dd/yyyy", "M/d/yyyy", "dd/MM/yyyy"})
        if (!parsed.isValid())
            parsed = QDate::fromString(date, QLatin1String(format));
    return {{QStringLiteral("date"), parsed.isValid() ? QJsonValue(parsed.toString(Qt::ISODate)) : QJsonValue()},
            {QStringLiteral("date_text"), stored}};
}

} // namespace kcli
