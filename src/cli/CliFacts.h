#pragma once

// The facts of the JSON documents that several commands share, made from the values the text
// lines show (never read back from the text, whose separators follow the user's locale).

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

class tCANopenDMU;

namespace kcli {

// Local time with its UTC offset and milliseconds: "2026-12-16T15:22:08.123+01:00".
QString isoTime(const QDateTime& when);
// An unsigned decimal the program wrote itself (serial number, product code), null for an empty
// or unreadable text.
QJsonValue decimalTextOrNull(const QString& text);
// A value as the text shows it, rounded to its decimals; null when it is no finite number.
QJsonValue shownValue(double value, int decimals);
// The value views of a 32-bit value by name (hex, uint32, int32, double, visible_string): the
// texts from `lines` (valueViews or segmentedValueViews), the numbers from `value`, which a
// segmented value has none of.
QJsonObject valueViewFacts(const QStringList& lines, std::optional<quint32> value);
// What identify shows of a connected transmitter: kind, vendor, product, serial, revision,
// range (null where a read failed).
QJsonObject deviceFacts(tCANopenDMU& dmu);
// The measuring range in the transmitter's unit and in bar, with the decimals shown.
QJsonValue rangeFacts(tCANopenDMU& dmu);
// A backup record's date: "date" as YYYY-MM-DD (null where the stored text reads as no date)
// and "date_text" as the file holds it (written in the locale of the machine that wrote it).
QJsonObject recordDateFacts(const QString& stored);

} // namespace kcli
