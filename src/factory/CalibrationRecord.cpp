/*
 * Turns a backup record into a one-page calibration report. FromBackup copies the record's keys as
 * raw text into a CalibrationRecord, and the caller fills in the transmitter lines.
 * CalibrationRecordPdf renders the HTML from recordHtml with a QTextDocument onto an A4 page held
 * in memory. Deviations and tolerances are shown in percent of a 50000-digit span.
 * CalibrationRecordPath and WriteRecordFile decide where the bytes are saved beside the backup
 * file and write them.
 */
#include "factory/CalibrationRecord.h"

#include "app/ResourceHandler.h"
#include "app/VersionInfo.h"
#include "common/NumberFormat.h"
#include "common/SaveFile.h"
#include "common/TimeFormat.h"
#include "factory/CalibrationBackup.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <cmath>

namespace {

constexpr double kSpanDigits = 50000.0; // 10000 at the range start, 60000 at its end

QString dash(const QString& text)
{
    // The text is HTML-escaped, so a value such as "<1>" prints as written; an empty value prints
    // as an en dash.
    return text.isEmpty() ? QStringLiteral("–") : text.toHtmlEscaped();
}

QString row(const QString& label, const QString& value)
{
    // The label and the value are both escaped. Because the value passes through dash, an empty
    // field shows a bold "–".
    return QStringLiteral("<tr><td>%1</td><td><b>%2</b></td></tr>").arg(label.toHtmlEscaped(), dash(value));
}

// A table row: the first cell names the row, the others hold numbers; `widths` in percent.
QString cells(const QStringList& texts, const char* tag, const QList<int>& widths = {})
{
    // Texts are inserted as given, so callers escape them. The first cell is left-aligned and the
    // rest right-aligned, and a width is added only for indexes that widths covers; data rows
    // called without widths follow the header's columns.
    QString html = QStringLiteral("<tr>");
    for (qsizetype i = 0; i < texts.size(); ++i)
        html += QStringLiteral("<%1 align=\"%2\" nowrap%3>%4</%1>")
                    .arg(QLatin1String(tag), i == 0 ? QStringLiteral("left") : QStringLiteral("right"),
                         i < widths.size() ? QStringLiteral(" width=\"%1%\"").arg(widths[i]) : QString(), texts[i]);
    return html + QStringLiteral("</tr>");
}

QString withUnit(const QString& value, const char* unit)
{
    // An empty value stays empty, so dash shows "–" rather than a lone " bar".
    return value.isEmpty() ? QString() : value + QLatin1Char(' ') + QLatin1String(unit);
}

// A reference in bar as the record keeps it (full precision, either separator), shown with four
// decimals so that a converted unit's value fits its column.
QString referenceText(const QString& text)
{
    // "1,25" becomes 1.25 and is shown with four decimals as 1.2500; text that does not parse,
    // such as "n/a", is returned unchanged.
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    return ok ? fixedNumber(value, 4) : text;
}

QString recordHtml(const CalibrationRecord& r)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h1>%1</h1>")
                .arg(r.completed ? localText("Kalibrierprotokoll", "Calibration record")
                                 : localText("Kalibrierprotokoll: abgebrochen", "Calibration record: cancelled"));
    html += QStringLiteral("<p>%1</p>")
                .arg(localText("Werkskalibrierung Nr. %1 aus %2", "Factory calibration no. %1 from %2")
                         .arg(r.number)
                         .arg(r.backupFile.toHtmlEscaped()));
    // The explaining paragraph appears only when a new value is missing, matching the "cancelled"
    // title.
    if (!r.completed)
        html += QStringLiteral("<p><b>%1</b></p>")
                    .arg(localText("Diese Kalibrierung wurde nicht abgeschlossen (abgebrochen, fehlgeschlagen oder "
                                   "vorzeitig geschlossen). Der Datensatz hält die Werte von vor ihrem Beginn.",
                                   "This calibration was not completed (cancelled, failed or closed early). The "
                                   "record holds the values from before it started.")
                             .toHtmlEscaped());

    html += QStringLiteral("<h3>%1</h3><table cellspacing=\"0\" cellpadding=\"3\">")
                .arg(localText("Transmitter", "Transmitter"));
    html += row(localText("Typ", "Kind"), r.kind);
    // Only the label follows headNumber; the value is identity either way.
    html += row(r.headNumber ? localText("Kopfnummer", "Head number") : localText("Seriennummer", "Serial number"),
                r.identity);
    html += row(localText("Messbereich", "Measuring range"), r.range);
    html += row(localText("Knoten", "Node"), r.node);
    html += row(localText("Firmware-Version", "Firmware version"), r.firmware);
    html += row(r.completed ? localText("Kalibriert am", "Calibrated on") : localText("Begonnen am", "Started on"),
                r.date);
    // Only the types with a calibration cycle store a next date.
    if (r.integerRegisters)
        html += row(localText("Nächste Kalibrierung", "Next calibration"), r.nextDate);
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>%1</h3>").arg(localText("Messwerte", "Measured values"));
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">");
    html += cells({localText("Punkt", "Point"), localText("Referenz", "Reference"),
                   localText("Soll-Fieldvalue", "Wanted field value"), localText("Fieldvalue", "Field value"),
                   localText("Abweichung in % der Spanne", "Deviation in % of span"),
                   localText("Toleranz", "Tolerance")},
                  "th", {24, 16, 16, 13, 19, 12});
    // Each row shows the reference in bar with four decimals, the wanted and actual field values
    // as stored, their deviation and a tolerance. A missing reference stays empty instead of
    // becoming "– bar", and DeviationText yields "–" when either value is missing.
    auto measured = [&](const QString& point, const QString& ref, const QString& target, const QString& fv,
                        const QString& tolerance) {
        html += cells({point.toHtmlEscaped(), dash(withUnit(ref.isEmpty() ? ref : referenceText(ref), "bar")),
                       dash(target), dash(fv), dash(DeviationText(fv, target)), dash(tolerance)},
                      "td");
    };
    // The as-found rows get no tolerance. The upper and lower tolerances appear only on the rows
    // after correction, and only when that row holds its new reading.
    const AsLeftTolerance tolerance = AsLeftToleranceOf(r.integerRegisters);
    measured(localText("unten, vorgefunden", "lower, as found"), r.ref1, r.target1, r.fv1, QString());
    measured(localText("oben, vorgefunden", "upper, as found"), r.ref2, r.target2, r.fv2, QString());
    // The span row measures FV2New against fv2Expected, not target2: 59990 against 60120 gives
    // (59990 - 60120) / 50000 * 100 = -0.260.
    measured(localText("oben, nach Spanne", "upper, after span"), r.ref2, r.fv2Expected, r.fv2New,
             r.fv2New.isEmpty() ? QString() : QStringLiteral("±") + ToleranceText(tolerance.upper));
    measured(localText("unten, nach Null", "lower, after zero"), r.refZero, r.targetZero, r.fvZeroNew,
             r.fvZeroNew.isEmpty() ? QString() : QStringLiteral("±") + ToleranceText(tolerance.lower));
    html += QStringLiteral("</table>");
    // The footnote is printed only when the record holds FV2Expected.
    if (!r.fv2Expected.isEmpty())
        html += QStringLiteral("<p><small>%1</small></p>")
                    .arg(localText("Soll nach Spanne: der Soll-Fieldvalue plus der Versatz, den Punkt 1 mit dem neuen "
                                   "Spannenwert zeigt; die Nullkorrektur entfernt ihn.",
                                   "Wanted after span: the wanted field value plus the offset point 1 shows with the "
                                   "new span value; the zero correction removes it.")
                             .toHtmlEscaped());

    html += QStringLiteral("<h3>%1</h3>").arg(localText("Kalibrierwerte", "Calibration values"));
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">");
    html +=
        cells({localText("Register", "Register"), localText("vorher", "before"), localText("nachher", "after")}, "th");
    // ZS or KA is the zero register and FS or KB the span; before and after values are printed as
    // the stored text.
    html += cells({r.integerRegisters ? QStringLiteral("ZS") : QStringLiteral("KA"), dash(r.oldZero), dash(r.newZero)},
                  "td");
    html += cells({r.integerRegisters ? QStringLiteral("FS") : QStringLiteral("KB"), dash(r.oldSpan), dash(r.newSpan)},
                  "td");
    html += QStringLiteral("</table>");

    // The footer carries the day the PDF is made, not the calibration date.
    const VersionInfo version = VersionInfo::current();
    html += QStringLiteral("<p><small>%1</small></p>")
                .arg(localText("Erstellt am %1 mit %2 %3", "Made on %1 with %2 %3")
                         .arg(shortDateWithFullYear(QLocale(), QDate::currentDate()), tr_id(Text::ProgramTitle), version.version)
                         .toHtmlEscaped());
    return html + QStringLiteral("</body></html>");
}

} // namespace

CalibrationRecord CalibrationRecord::FromBackup(const CalibrationBackup& backup, int number, bool integerRegisters)
{
    CalibrationRecord r;
    r.backupFile = QFileInfo(backup.path()).fileName();
    r.number = number;
    r.integerRegisters = integerRegisters;
    // Every field is the trimmed text of its key and is empty when the key is absent. The group
    // chooses which key pair fills oldZero to newSpan, so reading with the wrong group leaves
    // those empty and marks the record not completed.
    auto key = [&](const char* name) { return backup.Value(number, QLatin1String(name)); };
    r.date = key("Date");
    r.nextDate = key("NextDate");
    r.node = key("Node");
    r.firmware = key("Firmware");
    r.oldZero = key(integerRegisters ? "OldZS" : "OldKA");
    r.oldSpan = key(integerRegisters ? "OldFS" : "OldKB");
    r.newZero = key(integerRegisters ? "NewZS" : "NewKA");
    r.newSpan = key(integerRegisters ? "NewFS" : "NewKB");
    r.ref1 = key("Ref1");
    r.ref2 = key("Ref2");
    r.refZero = key("RefZero");
    r.target1 = key("Target1");
    r.target2 = key("Target2");
    r.targetZero = key("TargetZero");
    r.fv1 = key("FV1");
    r.fv2 = key("FV2");
    r.fvZeroNew = key("FVZeroNew");
    r.fv2Expected = key("FV2Expected");
    r.fv2New = key("FV2New");
    // completed is true only when both new keys of the group exist.
    r.completed = !backup.Incomplete(number, integerRegisters);
    return r;
}

// 10150 against 10000 gives 150 / 50000 * 100 = 0.3 percent of span.
double DeviationPercent(qint64 fieldValue, qint64 wanted) { return double(fieldValue - wanted) / kSpanDigits * 100.0; }

QString DeviationText(const QString& fieldValue, const QString& wanted)
{
    bool okValue = false, okWanted = false;
    const qint64 value = fieldValue.toLongLong(&okValue);
    const qint64 target = wanted.toLongLong(&okWanted);
    // Text that is not a whole number, "10000.5" or empty, gives an empty deviation.
    if (!okValue || !okWanted)
        return QString();
    const double percent = DeviationPercent(value, target);
    const QString text = fixedNumber(std::abs(percent), 3);
    // The sign is set apart from the absolute value, and a negative deviation that shows as zero
    // at three decimals gets "+", so "-0.000" never appears; 9900 against 10000 gives "-0.200".
    return (percent < 0 && text != fixedNumber(0.0, 3) ? QStringLiteral("-") : QStringLiteral("+")) + text;
}

// 27 digits give 27 / 50000 * 100 = 0.054 percent.
double TolerancePercent(double digits) { return digits / kSpanDigits * 100.0; }

QString ToleranceText(double digits) { return fixedNumber(TolerancePercent(digits), 3); }

QByteArray CalibrationRecordPdf(const CalibrationRecord& record)
{
    QByteArray bytes;
    // The PDF is written into bytes through a QBuffer, so no file is touched here.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(localText("Kalibrierprotokoll", "Calibration record"));
        writer.setCreator(tr_id(Text::ProgramTitle));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                         QPageLayout::Millimeter));
        // Laid out at 96 dots per inch on the printable area and scaled onto the page, so the
        // record fills the page width whatever the writer's resolution.
        constexpr double kLayoutDpi = 96.0;
        // A4 minus 20 mm on each side is 170 by 257 mm, about 6.69 by 10.12 inches, which at 96
        // dots per inch gives a layout page of about 643 by 971 units.
        const QRectF area = writer.pageLayout().paintRect(QPageLayout::Inch);
        QTextDocument document;
        QFont font = document.defaultFont();
        font.setPointSizeF(10.5);
        document.setDefaultFont(font);
        document.setDocumentMargin(0);
        document.setPageSize(area.size() * kLayoutDpi);
        document.setHtml(recordHtml(record));
        QPainter painter(&writer);
        // Layout units become device units. At a writer resolution of 1200 dpi the scale is 12.5,
        // so the 643-unit layout width fills the printable width.
        const double scale = writer.resolution() / kLayoutDpi;
        painter.scale(scale, scale);
        document.drawContents(&painter, QRectF(QPointF(0, 0), area.size() * kLayoutDpi));
    }
    return bytes;
}

QString CalibrationRecordPath(const QString& backupPath, int number)
{
    const QFileInfo backup(backupPath);
    // completeBaseName drops only the last suffix: "/data/A 1.2.ini" with number 3 gives "/data/A
    // 1.2_3.pdf".
    return backup.dir().filePath(QStringLiteral("%1_%2.pdf").arg(backup.completeBaseName()).arg(number));
}

bool WriteRecordFile(const QString& path, const QByteArray& bytes, QString& error)
{
    return saveFile(path, bytes, &error);
}
