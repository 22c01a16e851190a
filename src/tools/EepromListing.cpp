/*
 * Prints a 256-byte profile-layout EEPROM image as tab-aligned label and value lines, and can read
 * that image from the device first. A small Listing helper holds a reference to the image and
 * formats what sits at given addresses: single bytes, little-endian words, signed 32-bit values,
 * byte runs and NUL-ended text. EepromListingLines lays out the factory part and then the user
 * part from fixed addresses. BuildEepromListing reads 0x20FF subindices 0..255 into a zero-filled
 * image and puts one line per failed read ahead of the listing.
 */
#include "tools/EepromListing.h"

#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "tools/EepromEditor.h"
#include "tools/FailureText.h"
#include "transmitter/CANopenDMU.h"

namespace {

// Indexing is unchecked and the image is held by reference. Each address, and for word and s32 the
// bytes after it, must stay within 0..255, and a Listing must not outlive its image.
class Listing {
public:
    explicit Listing(const std::array<quint8, 256>& b) : b(b) {}

    // The width is a minimum: hex(0x1234, 2) still gives "1234".
    QString hex(quint32 v, int width) const { return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper(); }
    QString hex2(int a) const { return hex(b[size_t(a)], 2); }
    // Bytes at the given addresses, in that order, two digits each without separator.
    QString hexBytes(std::initializer_list<int> addresses) const
    {
        QString text;
        for (int a : addresses)
            text += hex2(a);
        return text;
    }
    // The bytes come out in memory order, not as a number: bytes 00 00 80 3F at 65..68 print
    // "0000803F".
    QString hexRun(int first, int count) const
    {
        QString text;
        for (int a = first; a < first + count; ++a)
            text += hex2(a);
        return text;
    }
    QString dec(int a) const { return QString::number(b[size_t(a)]); }
    // Low byte first: 0x34 at `low` and 0x12 after it give 0x1234, printed as 4660.
    quint32 word(int low) const { return quint32(b[size_t(low) + 1]) * 256 + b[size_t(low)]; }
    // Four bytes, low byte first, read as a signed number: FF FF FF FF gives -1 and 00 00 00 80
    // gives -2147483648.
    QString s32(int first) const
    {
        const quint32 v = quint32(b[size_t(first)]) | quint32(b[size_t(first) + 1]) << 8
                          | quint32(b[size_t(first) + 2]) << 16 | quint32(b[size_t(first) + 3]) << 24;
        return QString::number(qint32(v));
    }
    QString chars(int first, int count) const
    {
        QString text;
        // As a memo line shows it: the text ends at the first NUL.
        for (int a = first; a < first + count && b[size_t(a)] != 0; ++a)
            text += QChar(char16_t(b[size_t(a)]));
        return text;
    }

private:
    const std::array<quint8, 256>& b;
};

} // namespace

QStringList EepromListingLines(const std::array<quint8, 256>& image)
{
    // `image` outlives the helper here, as its reference requires.
    const Listing l(image);
    const QString dashes = QStringLiteral("------------------");
    QStringList lines;
    // Every value comes from a fixed address. The mapped object is printed from 36 down to 33, so
    // its four little-endian bytes read as one hexadecimal number: bytes 08 01 00 60 at 33..36
    // print "60000108".
    lines << QStringLiteral("Werkseinstellungen") << dashes << QString()
          << QStringLiteral("Gerätevariante\t\t") + l.hex2(1)
          << QStringLiteral("Manufacturer Device Name\t") + l.chars(3, 4)
          << QStringLiteral("Manufacturer HW Version\t") + l.chars(7, 4)
          << QStringLiteral("Guard Time\t\t") + QString::number(l.word(11))
          << QStringLiteral("Life Time Factor\t\t") + l.dec(13)
          << QStringLiteral("Producer Heartbeat Time\t") + QString::number(l.word(14))
          << QStringLiteral("Vendor-ID\t\t") + l.s32(16)
          << QStringLiteral("Product Code\t\t") + l.s32(20)
          << QStringLiteral("Serial Number\t\t") + l.s32(24)
          << QStringLiteral("COB-ID PDO\t\t") + l.hex(l.word(28), 4)
          << QStringLiteral("Transmission Type\t\t") + l.hex2(30)
          << QStringLiteral("Event Timer\t\t") + QString::number(l.word(31))
          << QStringLiteral("1st mapped Obj.\t\t") + l.hexBytes({36, 35, 34, 33})
          << QStringLiteral("2nd mapped Obj.")
          << QStringLiteral("Filter Konstante\t\t") + l.dec(41)
          << QStringLiteral("Einheit\t\t") + l.hex2(42)
          << QStringLiteral("Druckkennung\t\t") + l.dec(43)
          << QStringLiteral("Messrate\t\t") + l.dec(44)
          << QStringLiteral("Auto-Op\t\t") + l.dec(45)
          << QStringLiteral("Decimal Digits\t\t") + l.dec(46)
          << QStringLiteral("Temperaturkorr\t\t") + l.dec(47)
          << QStringLiteral("TKN\t") << QStringLiteral("TKS\t")
          << QStringLiteral("Kub/Quadr\t\t") + l.dec(64)
          << QStringLiteral("KA\t\t\t") + l.hexRun(65, 4)
          << QStringLiteral("KB\t\t\t") + l.hexRun(69, 4)
          << QStringLiteral("KC\t\t\t") + l.hexRun(73, 4)
          << QStringLiteral("KD\t\t\t") + l.hexRun(77, 4)
          << QStringLiteral("AI Span Start 1\t\t") + l.hexRun(81, 4)
          << QStringLiteral("AI Span End 1\t\t") + l.hexRun(85, 4)
          << QStringLiteral("AI Span Start 2\t") << QStringLiteral("AI Span End 2\t")
          << QStringLiteral("Production TT\t\t") + l.dec(97)
          << QStringLiteral("Production MM\t\t") + l.dec(98)
          << QStringLiteral("Production JJ\t\t") + l.dec(99)
          << QStringLiteral("Calibration TT\t\t") + l.dec(100)
          << QStringLiteral("Calibration MM\t\t") + l.dec(101)
          << QStringLiteral("Calibration JJ\t\t") + l.dec(102);
    // Block checksums as stored: block 0x60-0x6F at 0x79 up to block 0x00-0x0F at 0x7F.
    for (int k = 6; k >= 0; --k)
        lines << QStringLiteral("CS %1-%2\t\t\t").arg(l.hex(quint32(16 * k), 2), l.hex(quint32(16 * k + 15), 2))
                     + l.hex2(0x7F - k);
    // The user part starts at address 129 and follows the same field order. COB-ID SYNC uses width
    // 2 only as a minimum, so a word above 0xFF prints more digits.
    lines << QString() << QString() << QStringLiteral("Usereinstellungen") << dashes << QString()
          << QStringLiteral("Node-ID\t\t\t") + l.dec(129)
          << QStringLiteral("Bitrate\t\t\t") + l.dec(130)
          << QStringLiteral("Guard Time\t\t") + QString::number(l.word(131))
          << QStringLiteral("Life Time Factor\t\t") + l.dec(133)
          << QStringLiteral("Producer Heartbeat Time\t") + QString::number(l.word(134))
          << QStringLiteral("COB-ID PDO\t\t") + l.hex(l.word(136), 4)
          << QStringLiteral("Transmission Type\t\t") + l.dec(138)
          << QStringLiteral("Event Timer\t\t") + QString::number(l.word(139))
          << QStringLiteral("1st mapped Obj.\t\t") + l.hexBytes({144, 143, 142, 141})
          << QStringLiteral("2nd mapped Obj.")
          << QStringLiteral("User Device Name\t\t") + l.hexRun(149, 4)
          << QStringLiteral("EMCY min\t\t") + l.hexRun(153, 2)
          << QStringLiteral("EMCY max\t\t") + l.hexRun(155, 2)
          << QStringLiteral("Filter Konstante\t\t") + l.dec(157)
          << QStringLiteral("Einheit\t\t\t") + l.hex2(158)
          << QStringLiteral("Nr. of mapped Obj.\t\t") + l.dec(159)
          << QStringLiteral("Decimal Digits\t\t") + l.dec(160)
          << QStringLiteral("Messrate\t\t\t") + l.dec(161)
          << QStringLiteral("Auto-Op\t\t\t") + l.dec(162)
          << QStringLiteral("COB-ID SYNC\t\t") + l.hex(l.word(163), 2)
          << QStringLiteral("AI Inp Scaling 1 PV1\t") + l.hexRun(187, 4)
          << QStringLiteral("AI Inp Scaling 2 PV1\t") + l.hexRun(191, 4)
          << QStringLiteral("AI Inp Offset\t\t") + l.hexRun(195, 4);
    return lines;
}

QStringList BuildEepromListing(tCANopenDMU& dmu, UserPrompt* prompt, const std::function<bool(int)>& before)
{
    // This is checked before any read, so other types get the exception with nothing sent.
    if (!HasProfileEeprom(dmu.Type))
        throw eCANopen(QStringLiteral("im Moment nur N-A2"));
    // The image is zero-filled, so a byte that could not be read lists as 0. In a text field such
    // a byte ends the text there.
    std::array<quint8, 256> image{};
    QStringList lines;
    for (int s = 0; s < 256; ++s) {
        // Messages are processed before `before` is asked, so a stop requested from the user
        // interface is seen at this very subindex.
        if (prompt)
            prompt->processPendingMessages();
        // Returning here gives the failure lines so far, with no listing of a partial image.
        if (before && !before(s))
            return lines;
        quint32 data = 0, status = 0;
        // The window is always 0x20FF, whatever layout EepromLayoutFor would give for the type.
        const quint8 result = dmu.SDORead(0x20FF, quint8(s), data, status);
        // A failed read leaves 0 in the image and adds a line ending in "an Adr. " plus the
        // decimal subindex, e.g. "an Adr. 17".
        if (result == tCANopenPEAK::SdoOk)
            image[size_t(s)] = quint8(data);
        else
            lines << transferFailureText(dmu, result, data, status) + QStringLiteral("an Adr. ") + QString::number(s);
    }
    // The failure lines come first, then the listing.
    return lines + EepromListingLines(image);
}
