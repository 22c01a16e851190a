#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class tCANopenDMU;
enum class DmuType : quint8;

// The EEPROM editor's logic. The editor works on 256 cell texts, one per address (the
// subindex of the memory window): normally two upper-case hexadecimal digits, "##" for a
// byte not read, or whatever was typed or loaded.
constexpr int kEepromCells = 256;
inline const QString kUnreadCell = QStringLiteral("##");

// How Read and Write reach the memory of one transmitter type.
struct EepromLayout {
    quint16 index = 0x20FF; // window read (and, but for K-6*, written) through
    int readLast = 255;     // Read covers 0..readLast
    int writeLast = 255;    // Write covers 1..writeLast; address 0 is never written
    int rows = 16;          // data rows shown
    bool k6 = false;        // K-6*: writes through WriteMemoryByte into `area`
    quint8 area = 2;
};

// Throws eCANopen "Unknown DMU Type" for a type without a layout. `ise` picks the second
// window (N-A1, N-A1 V1: ISE EEPROM; K-6*: flash) and is ignored by the other types.
EepromLayout EepromLayoutFor(DmuType type, bool ise);
// The information shown before a K-6* read or write ("K-60 Flash wird ausgelesen!"); empty for other types.
QString EepromAccessNotice(DmuType type, bool ise, bool write);
// N-A2, K5110, K5120, RTX-1 and K5140: the 256-byte layout with block checksums.
bool HasProfileEeprom(DmuType type);
// N-A1 and N-A1 V1: the memory map (EepromStructure) describes the bytes read.
bool DecodesEepromStructure(DmuType type);

QStringList UnreadEepromCells();
QString HexByte(quint32 value);

// One address of a Read: the byte, or the failure text.
struct EepromReadStep {
    int address = 0;
    bool ok = false;
    quint8 byte = 0;
    QString failure;
};

// Reads addresses 0..layout.readLast. `before(address, last)` runs before each read (progress,
// pending messages), `after(step)` after it. N-A1 and N-A1 V1 bytes also go into EepromStructure.
// `stop`, asked after `before`, ends the loop before that address is read.
void ReadEeprom(tCANopenDMU& dmu, const EepromLayout& layout, const std::function<void(int, int)>& before,
                const std::function<void(const EepromReadStep&)>& after, const std::function<bool()>& stop = {});

struct EepromWriteItem {
    int address;
    quint8 value;
};
struct EepromWritePlan {
    QList<EepromWriteItem> items;
    int skippedUnread = 0; // cells holding "##" in the range, never sent
};

// Checks every cell of the write range before anything is sent: throws eKestrel naming the
// first cell that is not one byte in hexadecimal. Cells holding "##" are left out.
EepromWritePlan PlanEepromWrite(const QStringList& cells, const EepromLayout& layout);
// The monitor line for the cells left out; empty when none were.
QString SkippedUnreadText(int count);
// Sends the plan; `before(address, last)` runs before each byte, and `stop`, asked after it, ends
// the loop before that byte is sent. Returns the failure lines.
QStringList WriteEeprom(tCANopenDMU& dmu, const EepromLayout& layout, const EepromWritePlan& plan,
                        const std::function<void(int, int)>& before, const std::function<bool()>& stop = {});

// "EE Write Multiple": rows of (address, value) texts. Rows with an empty cell are skipped; the
// others are all checked first (throws eKestrel naming the row) and then written to 0x20FF.
QList<EepromWriteItem> PlanEepromWriteMultiple(const QList<QPair<QString, QString>>& rows);
QStringList WriteEepromMultiple(tCANopenDMU& dmu, const QList<EepromWriteItem>& items,
                                const std::function<void()>& before, const std::function<bool()>& stop = {});

// Block checksums: for blocks 0..6 (addresses 16k..16k+15) the one's complement of the byte
// sum goes into address 0x7F - k. A cell that is not hexadecimal adds a warning
// "Fehler an Position: n" and counts with the digits before that position.
QStringList CalcEepromChecksums(QStringList& cells);

// Customer variants of the editor's list and the addresses each one highlights.
QStringList CustomerVariantNames();
QList<int> CustomerVariantAddresses(int variant);

// EEPROM image file (".mch"): 256 lines of cell texts, each ended by CR LF, Latin-1.
QByteArray MchFileContent(const QStringList& cells);
constexpr int kMchMaxLineLength = 8;
// An image is at most 256 short lines, so a loader reads no more than this of a file: content
// of this size was cut, and the parser's counts are then lower bounds.
constexpr qint64 kMchReadLimit = 256 * (kMchMaxLineLength + 2) + 1;
// The 256 cell texts of a file; a shorter file leaves the rest empty. Throws eKestrel for
// more than 256 lines, an over-long line or a control character, so no garbage reaches the grid.
QStringList ParseMchFile(const QByteArray& content);
