#pragma once

// The facts of the JSON documents that several commands share, built from what the text
// lines show, so both outputs say the same.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class tCANopenDMU;

namespace kcli {

// Local time with its UTC offset and milliseconds: "2026-12-16T15:22:08.123+01:00".
QString isoTime(const QDateTime& when);
// A number the text shows (decimal, either separator), null for an empty or unreadable text.
QJsonValue shownNumberOrNull(const QString& text);
// The value views ("HEX:    ...", "UINT32: ...") by name: hex, uint32, int32, double, visible_string.
QJsonObject valueViewFacts(const QStringList& lines);
// What identify shows of a connected transmitter: kind, vendor, product, serial, revision,
// range (null where a read failed).
QJsonObject deviceFacts(tCANopenDMU& dmu);
// The measuring range in the transmitter's unit and in bar, with the decimals shown.
QJsonValue rangeFacts(tCANopenDMU& dmu);
// A backup record's date: "date" as YYYY-MM-DD (null where the stored text reads as no date)
// and "date_text" as the file holds it (written in the locale of the machine that wrote it).
QJsonObject recordDateFacts(const QString& stored);

} // namespace kcli
