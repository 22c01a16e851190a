/*
 * Turns the EEPROM editor's 256 cell texts into device transfers and back. A table per transmitter
 * family chooses the window each read or write uses: the index, the address range, the rows shown
 * and, for K-6*, the memory area. ReadEeprom fills the cells and, for the N-A1 types, also the
 * shared EepromStructure table. Writing has two steps: a plan checks every cell and throws before
 * anything is sent, then WriteEeprom sends the bytes. Block checksums, customer highlight
 * addresses and the ".mch" image file work on the same cell list, and callers get progress and
 * cancelling through callbacks asked before each byte.
 */
#include "tools/EepromEditor.h"

#include "common/KestrelError.h"
#include "tools/EepromStructure.h"
#include "tools/FailureText.h"
#include "transmitter/CANopenDMU.h"
#include "transmitter/DmuFamily.h"

namespace {

// The cell as one byte: two (or fewer) hexadecimal digits, nothing else.
bool cellByte(const QString& text, quint8& value)
{
    // The text is trimmed, so " 7 " is accepted as 0x07. An empty cell fails, and so does any text
    // of three characters or more, such as "0A0", even when its value would fit.
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 2)
        return false;
    bool ok = false;
    // A successful parse of at most two hexadecimal digits is at most 0xFF, so the cast to quint8
    // below loses nothing.
    const uint v = t.toUInt(&ok, 16);
    if (!ok)
        return false;
    value = quint8(v);
    return true;
}

// Returns the value 0..15 of one hexadecimal digit in either case, or -1, which
// CalcEepromChecksums takes as the end of a cell's digits.
int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    const QChar u = c.toUpper();
    if (u >= QLatin1Char('A') && u <= QLatin1Char('F'))
        return u.unicode() - 'A' + 10;
    return -1;
}

} // namespace

namespace {

// How the editor reaches each family's memories.
struct EepromFamily {
    bool editable = false;        // false: "Unknown DMU Type"
    EepromLayout data{}, second{}; // the data EEPROM, and the second window (`ise`)
    bool accessNotice = false;    // K-60: the operator is told before a read or write
    bool profileLayout = false;   // the 256-byte layout with block checksums
    bool structureTable = false;  // the N-A1 memory map decodes the bytes read
};

// The memory byte at address a sits at subindex a + 1: subindices 0..128, rows 0x..8x.
constexpr EepromLayout na1Window(quint16 index) { return {index, 128, 128, 9}; }
// K-6* windows read and write 0..254 and are marked k6 with their memory area, so WriteEeprom
// sends through WriteMemoryByte: area 2 for the data window and area 3 for flash.
constexpr EepromLayout k6Window(quint16 index, quint8 area) { return {index, 254, 254, 16, true, area}; }

// Both N-A1 types share this entry: 0x20FF is the data window and 0x20FE the second, with 9 rows,
// no access notice, and bytes decoded through EepromStructure.
constexpr EepromFamily kNA1Eeprom{true, na1Window(0x20FF), na1Window(0x20FE), false, false, true};

// Profile gets the default layout twice (0x20FF, 0..255, 16 rows), so for it the second window is
// the same as the first. MemoryOnly and None are not editable, which EepromLayoutFor turns into an
// exception.
constexpr FamilyTable<EepromFamily> kEepromFamilies{
    {DmuFamilyId::NA1, kNA1Eeprom},
    {DmuFamilyId::NA1V1, kNA1Eeprom},
    {DmuFamilyId::Profile, {.editable = true, .profileLayout = true}},
    {DmuFamilyId::K6, {true, k6Window(0x20FF, 2), k6Window(0x20FE, 3), true, false, false}},
    {DmuFamilyId::MemoryOnly, {}},
    {DmuFamilyId::None, {}},
};

} // namespace

EepromLayout EepromLayoutFor(DmuType type, bool ise)
{
    const EepromFamily& family = kEepromFamilies.of(type);
    // This check comes first, so a family without editor access never returns the default layout
    // as if it had one.
    if (!family.editable)
        throw eCANopen(QStringLiteral("Unknown DMU Type"));
    return ise ? family.second : family.data;
}

QString EepromAccessNotice(DmuType type, bool ise, bool write)
{
    if (!kEepromFamilies.of(type).accessNotice)
        return {};
    // Only the K-6* entry sets accessNotice. For example, a write to the flash window gives "K-60
    // Flash wird geschrieben!".
    return QStringLiteral("K-60 %1 wird %2!")
        .arg(ise ? QStringLiteral("Flash") : QStringLiteral("EEPROM"),
             write ? QStringLiteral("geschrieben") : QStringLiteral("ausgelesen"));
}

bool HasProfileEeprom(DmuType type) { return kEepromFamilies.of(type).profileLayout; }

bool DecodesEepromStructure(DmuType type) { return kEepromFamilies.of(type).structureTable; }

QStringList UnreadEepromCells()
{
    QStringList cells;
    for (int i = 0; i < kEepromCells; ++i)
        cells << kUnreadCell;
    return cells;
}

// Only the low byte counts: 0x1A5 gives "A5" and 0x7 gives "07".
QString HexByte(quint32 value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

void ReadEeprom(tCANopenDMU& dmu, const EepromLayout& layout, const std::function<void(int, int)>& before,
                const std::function<void(const EepromReadStep&)>& after, const std::function<bool()>& stop)
{
    const bool structured = DecodesEepromStructure(dmu.Type);
    // The address is also the subindex. The cast to quint8 holds every readLast the table sets
    // (128, 254, 255).
    for (int address = 0; address <= layout.readLast; ++address) {
        if (before)
            before(address, layout.readLast);
        // A cancel that registers while `before` runs stops the loop before this address is read.
        // The steps already passed to `after` stay delivered.
        if (stop && stop())
            return;
        EepromReadStep step;
        step.address = address;
        quint32 data = 0, status = 0;
        const quint8 result = dmu.SDORead(layout.index, quint8(address), data, status);
        if (result == tCANopenPEAK::SdoOk) {
            step.ok = true;
            step.byte = quint8(data);
        } else {
            // A failed step keeps byte 0 and carries the failure text instead.
            step.failure = transferFailureText(dmu, result, data, status);
        }
        // Only addresses inside the structure table are recorded. A failed read stores 0 with the
        // unread flag set.
        if (structured && address < kEepromStructureSize) {
            // A byte that was not read must not describe as the one read before it.
            EepromStructure[size_t(address)].value = step.byte;
            EepromStructure[size_t(address)].unread = !step.ok;
        }
        if (after)
            after(step);
    }
}

// Nothing is sent here, so a bad cell, say at 0x40, throws before any write and the device stays
// untouched.
EepromWritePlan PlanEepromWrite(const QStringList& cells, const EepromLayout& layout)
{
    EepromWritePlan plan;
    // The loop starts at 1, so address 0 is never part of a plan.
    for (int address = 1; address <= layout.writeLast; ++address) {
        // A cell list shorter than the range gives empty text for the missing addresses. An empty
        // cell is no byte, so the plan throws rather than writing zeros.
        const QString text = address < cells.size() ? cells[address] : QString();
        // The comparison is exact, so " ## " with spaces is not counted as unread. It reaches
        // cellByte and throws.
        if (text == kUnreadCell) {
            ++plan.skippedUnread;
            continue;
        }
        quint8 value = 0;
        if (!cellByte(text, value))
            throw eKestrel(QStringLiteral("Adresse %1: \"%2\" ist kein Byte in Hexadezimalform! Es wurde nichts geschrieben.")
                               .arg(HexByte(quint32(address)), text));
        plan.items.append({address, value});
    }
    return plan;
}

QString SkippedUnreadText(int count)
{
    if (count == 0)
        return {};
    return QStringLiteral("%1 Zellen mit \"##\" (nicht gelesen) wurden nicht geschrieben.").arg(count);
}

QStringList WriteEeprom(tCANopenDMU& dmu, const EepromLayout& layout, const EepromWritePlan& plan,
                        const std::function<void(int, int)>& before, const std::function<bool()>& stop)
{
    QStringList failures;
    for (const EepromWriteItem& item : plan.items) {
        if (before)
            before(item.address, layout.writeLast);
        // Break ends the sending, but the failure lines gathered so far still come back.
        if (stop && stop())
            break;
        quint32 status = 0;
        quint32 data = item.value;
        quint8 result;
        // LastTransferData replaces the value written in `data`, so the failure text shows what
        // the transfer reported.
        if (layout.k6) {
            result = dmu.WriteMemoryByte(layout.area, quint8(item.address), status, item.value);
            data = dmu.LastTransferData();
        } else {
            // The size reaches only K-6*; the others get the request with the size not indicated.
            result = dmu.SDOWrite(layout.index, quint8(item.address), data, status, 1);
        }
        // A failed byte does not stop the loop. It adds one line, and the next item is still sent.
        if (result != tCANopenPEAK::SdoOk)
            failures << transferFailureText(dmu, result, data, status);
    }
    return failures;
}

// Unlike PlanEepromWrite, this accepts address 0 and takes each address from the row text, not
// from the row's position.
QList<EepromWriteItem> PlanEepromWriteMultiple(const QList<QPair<QString, QString>>& rows)
{
    QList<EepromWriteItem> items;
    for (int row = 0; row < rows.size(); ++row) {
        const auto& [addressText, valueText] = rows[row];
        // A row with either cell blank, even one holding only spaces, is skipped silently. Once
        // both cells are filled, the row must parse or the whole list is refused.
        if (addressText.trimmed().isEmpty() || valueText.trimmed().isEmpty())
            continue;
        quint8 address = 0, value = 0;
        if (!cellByte(addressText, address) || !cellByte(valueText, value))
            throw eKestrel(QStringLiteral("Zeile %1: \"%2\" / \"%3\" ist keine Adresse und kein Byte in Hexadezimalform! "
                                          "Es wurde nichts geschrieben.")
                               .arg(row + 1)
                               .arg(addressText, valueText));
        items.append({address, value});
    }
    return items;
}

QStringList WriteEepromMultiple(tCANopenDMU& dmu, const QList<EepromWriteItem>& items,
                                const std::function<void()>& before, const std::function<bool()>& stop)
{
    QStringList failures;
    for (const EepromWriteItem& item : items) {
        if (before)
            before();
        if (stop && stop())
            break;
        quint32 data = item.value, status = 0;
        // The window is always 0x20FF, whatever the transmitter type and its layout.
        const quint8 result =
            dmu.SDOTransfer(tCANopenPEAK::Download, 0x20FF, quint8(item.address), data, status, 0);
        if (result != tCANopenPEAK::SdoOk)
            failures << transferFailureText(dmu, result, data, status);
    }
    return failures;
}

QStringList CalcEepromChecksums(QStringList& cells)
{
    // Padding to 256 lets the block loop and the checksum writes to 0x79..0x7F index a short list
    // without going past its end.
    while (cells.size() < kEepromCells)
        cells << QString();
    QStringList warnings;
    // Blocks 0..6 cover 0x00..0x6F. The results go to 0x79..0x7F in block 7, which is never
    // summed, so writing one block's checksum changes no other block's sum.
    for (int k = 0; k < 7; ++k) {
        quint32 sum = 0;
        for (int i = 0; i < 16; ++i) {
            // Read as "$" + text: the value of the digits before the first one that is not hexadecimal.
            const QString text = QLatin1Char('$') + cells[16 * k + i];
            int position = 2;
            quint32 value = 0;
            // `position` is 1-based in "$" + text. Example: cell "1G" becomes "$1G"; '1' gives 1,
            // 'G' stops the loop at position 3, so the warning is "Fehler an Position: 3" and the
            // cell counts as 1.
            for (; position <= text.size(); ++position) {
                const int digit = hexDigit(text[position - 1]);
                if (digit < 0)
                    break;
                value = value * 16 + quint32(digit);
            }
            // An empty cell is just "$": no digit is read, so it warns at position 2 and counts 0.
            // "##" also warns at position 2 and counts 0.
            if (position <= text.size() || text.size() == 1)
                warnings << QStringLiteral("Fehler an Position: %1").arg(position);
            // A cell with more digits adds its full value ("100" adds 256). Both value and sum
            // wrap modulo 2^32, which keeps the remainder modulo 256 exact.
            sum += value;
        }
        // Example: a block summing to 0x1234 keeps 0x34, and 0xFF - 0x34 = 0xCB is stored as "CB".
        cells[0x7F - k] = HexByte(0xFF - (sum % 256));
    }
    return warnings;
}

QStringList CustomerVariantNames() { return {QStringLiteral("keine"), QStringLiteral("Ulmar"), QStringLiteral("Ostel")}; }

// Variant 0 and any unknown index highlight nothing.
QList<int> CustomerVariantAddresses(int variant)
{
    switch (variant) {
    case 1: return {0x1E, 0x2A, 0x2D, 0x2E, 0x81, 0x9E, 0xA0, 0xA2};
    case 2: return {0x01, 0x1E, 0x82, 0x8A};
    default: return {};
    }
}

// The output always has 256 lines whatever the list size: missing cells become empty lines, extra
// cells are not written, and the last line also ends in CR LF.
QByteArray MchFileContent(const QStringList& cells)
{
    QByteArray bytes;
    for (int i = 0; i < kEepromCells; ++i) {
        bytes += (i < cells.size() ? cells[i] : QString()).toLatin1();
        bytes += "\r\n";
    }
    return bytes;
}

// Content written by MchFileContent splits into 257 pieces with an empty last one. The next step
// drops it, giving back exactly 256 lines.
QStringList ParseMchFile(const QByteArray& content)
{
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line end of the last line starts no line of its own
    // Content cut at the read limit counts only what was read: no exact number then.
    const bool cut = content.size() >= kMchReadLimit;
    // Blank lines an editor left after the last cell are no cells (of a cut file the rest is unknown).
    while (!cut && lines.size() > kEepromCells && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() > kEepromCells)
        throw eKestrel(QStringLiteral("Die Datei hat %1 Zeilen, ein EEPROM-Inhalt hat höchstens %2!")
                           .arg(cut ? QStringLiteral("mehr als %1").arg(kEepromCells) : QString::number(lines.size()))
                           .arg(kEepromCells));
    QStringList cells;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // The length is measured after the CR is removed, so 8 characters plus CR LF passes. For
        // the last line of a cut file only the part read is known, hence "mindestens".
        if (line.size() > kMchMaxLineLength)
            throw eKestrel(QStringLiteral("Zeile %1 der Datei ist zu lang (%2 Zeichen, höchstens %3): kein EEPROM-Inhalt!")
                               .arg(i + 1)
                               .arg(cut && i == lines.size() - 1 ? QStringLiteral("mindestens %1").arg(line.size())
                                                                 : QString::number(line.size()))
                               .arg(kMchMaxLineLength));
        // A tab, or a CR other than the one removed at the line end, counts as a control
        // character. Bytes 0x80 and above pass and become Latin-1 characters.
        for (const char c : line)
            if (quint8(c) < 0x20 || quint8(c) == 0x7F)
                throw eKestrel(QStringLiteral("Zeile %1 der Datei enthält Steuerzeichen: kein EEPROM-Inhalt!").arg(i + 1));
        cells << QString::fromLatin1(line);
    }
    while (cells.size() < kEepromCells)
        cells << QString();
    return cells;
}
