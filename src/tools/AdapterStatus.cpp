/*
 * Turns an adapter status value into German operator text. AdapterStatusText accepts only an exact
 * table match. AdapterStatusDescription uses that match first; otherwise it splits the value into
 * the single-bit rows it contains, so a combined value still gets readable text.
 */
#include "tools/AdapterStatus.h"

#include <QStringList>

namespace {

// One table entry: a status value and its fixed German text.
struct Row {
    quint32 status;
    const char* text;
};

constexpr Row kRows[] = {
    {0x0000, "OK"},
    {0x0001, "Sendepuffer im Controller ist voll"},
    {0x0002, "CAN-Controller wurde zu spaet gelesen"},
    {0x0004, "Busfehler: ein Errorcounter erreichte Limit"},
    {0x0008, "Busfehler: ein Errorcounter erreichte Limit"},
    {0x0010, "Busfehler: CAN_Controller ging Bus-Off"},
    {0x0020, "RcvQueue ist leergelesen"},
    {0x0040, "RcvQueue wurde zu spaet gelesen"},
    {0x0080, "Sendequeue ist voll"},
    {0x0100, "RegisterTest des 82C200/SJA1000 schlug fehl"},
    {0x0200, "Problem mit Lokalisierung des VxD"},
    {0x0400, "Hardware ist von Netz belegt"},
    {0x0800, "An Netz ist Client angeschlossen"},
    {0x1400, "Hardwarehandle war ungueltig"},
    {0x1800, "Netzhandle war ungueltig"},
    {0x1C00, "Clienthandle war ungueltig"},
    {0x2000, "Ressource(FIFO,Client,Timeout) nicht erzeugbar"},
    {0x4000, "Parameter hier nicht erlaubt/anwendbar"},
    {0x8000, "Parameterwert ist ungueltig"},
};

} // namespace

std::optional<QString> AdapterStatusText(quint32 status)
{
    for (const Row& row : kRows)
        if (row.status == status)
            return QString::fromLatin1(row.text);
    return std::nullopt;
}

QString AdapterStatusDescription(quint32 status)
{
    if (auto text = AdapterStatusText(status))
        return *text;
    QStringList parts;
    // Example: 0x0024 matches no row, but its bits 0x0004 and 0x0020 are single-bit rows. It gives
    // "0x0024: Busfehler: ein Errorcounter erreichte Limit; RcvQueue ist leergelesen". A value
    // with no known bit gives the hex text and nothing after the colon.
    for (const Row& row : kRows) {
        // 0x1400..0x1C00 are codes in the bits 0x0400/0x0800, not flags of their own.
        const bool singleBit = row.status != 0 && (row.status & (row.status - 1)) == 0;
        // 0x0004 and 0x0008 share one text, so the contains check lets 0x000C name it only once.
        if (singleBit && (status & row.status) == row.status && !parts.contains(QString::fromLatin1(row.text)))
            parts << QString::fromLatin1(row.text);
    }
    // The hex is padded with zeros to at least four digits and upper-cased.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(status, 4, 16, QLatin1Char('0')).toUpper()
           + QStringLiteral(": ") + parts.join(QLatin1String("; "));
}
