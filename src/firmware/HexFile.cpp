/*
 * Parses Intel HEX text in two ways. LoadHexImage is the strict reader: each line goes through
 * ParseHexLine, data records are stored in a tHexFile under the upper address from type-4 records,
 * and any fault throws eHexFile with the line number. CopyToProgramImage and ProgramImageListing
 * then turn that result into program memory and its listing. LoadHexAreas sorts each data record
 * by address into the program, config or EEPROM image and returns an error text instead of
 * throwing. Both readers load the whole file into memory first, with a size limit, and split it
 * into lines with LineReader.
 */
#include "firmware/HexFile.h"

#include "common/ReadFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The runtime texts of the faults that have no operator text of their own.
QString tooShortText() { return QStringLiteral("Zeile zu kurz!"); }
QString notHexText(const QString& text)
{
    return QStringLiteral("'%1' ist keine gültige Hexadezimalzahl!").arg(text);
}

// Accepts 1 to 8 hex digits in either case and nothing else, not even blanks; value is left
// untouched on failure.
bool parseHex(QStringView text, quint32& value)
{
    if (text.isEmpty() || text.size() > 8)
        return false;
    quint32 v = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        quint32 digit = 0;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else
            return false;
        v = v << 4 | digit;
    }
    value = v;
    return true;
}

// `count` hexadecimal digits from 1-based character `position`.
quint32 field(const QString& line, int position, int count)
{
    // position is 1-based, so the field needs position - 1 + count characters. For example,
    // field(line, 8, 2) needs 9.
    if (line.size() < position - 1 + count)
        throw eHexFile(tooShortText());
    const QStringView text = QStringView(line).mid(position - 1, count);
    quint32 value = 0;
    if (!parseHex(text, value))
        throw eHexFile(notHexText(text.toString()));
    return value;
}

// Reads the file's lines as the text list of the older program did: CR LF or LF ends a
// line, a last line without an end counts, an empty file has no lines.
class LineReader {
public:
    explicit LineReader(QIODevice& file) : m_file(file) {}
    bool next(QString& line)
    {
        if (m_file.atEnd())
            return false;
        QByteArray bytes = m_file.readLine();
        // LF is stripped first and then CR, so both line endings go; a CR anywhere else stays in
        // the line.
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // Latin-1 maps each byte to exactly one character, so field positions count bytes.
        line = QString::fromLatin1(bytes);
        return true;
    }

private:
    QIODevice& m_file;
};

// A firmware image of this microcontroller is some hundred kilobytes of text at most; a larger
// file, a FIFO or a device is refused at once rather than read for ever.
constexpr qint64 kMaxHexFileBytes = 16 * 1024 * 1024;

} // namespace

QString HexText(quint64 value, int digits)
{
    // Upper-case hex padded with zeros to at least digits characters, never cut: HexText(0x1A, 4)
    // gives "001A".
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

void tHexFile::store(quint32 start, const std::vector<quint8>& data)
{
    // The end is exclusive and computed in 64 bits, so a start near the top of the 32-bit range
    // plus its data cannot wrap.
    const quint64 end = quint64(start) + data.size();
    if (end > LastIndex())
        m_size = end;
    // Only addresses below kKeptBytes are held in m_kept; data above that still raises the size
    // and is still entered in the record list.
    const quint64 keep = std::min<quint64>(m_size, kKeptBytes);
    if (m_kept.size() < keep)
        m_kept.resize(size_t(keep), 0xFF);
    for (size_t j = 0; j < data.size(); ++j)
        if (quint64(start) + j < m_kept.size())
            m_kept[size_t(start + j)] = data[j];
    m_records.push_back({start, quint32(data.size())});
}

tHexFileLine ParseHexLine(const QString& line)
{
    if (line.isEmpty())
        throw eHexFile(QStringLiteral("Leere Zeile!"));
    if (line.at(0) != QLatin1Char(':'))
        throw eHexFile(QStringLiteral("Record-Mark nicht gefunden!"));
    tHexFileLine record;
    // The byte count is at characters 2-3, the address at 4-7, the type at 8-9, and the data from
    // 10 on.
    record.ByteCount = quint8(field(line, 2, 2));
    record.Address = quint16(field(line, 4, 4));
    record.RecordType = quint8(field(line, 8, 2));

    quint32 sum = 0;
    // Adds every byte pair, the checksum included; a correct line sums to 0 mod 256. For
    // ":00000001FF": 00+00+00+01+FF = 0x100. An even-length line ends in half a pair, which field
    // rejects as too short.
    for (int k = 1; k <= line.size() / 2; ++k)
        sum += field(line, 2 * k, 2);
    if ((sum & 0xFF) != 0)
        throw eHexFile(QStringLiteral("Checksummen-Fehler"));

    record.Data.reserve(record.ByteCount);
    for (int j = 0; j < record.ByteCount; ++j)
        record.Data.push_back(quint8(field(line, 10 + 2 * j, 2)));
    return record;
}

tHexFile LoadHexImage(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        throw eHexFile(QStringLiteral("Hex-File ") + fileName + QStringLiteral(" nicht gefunden!"));
    QByteArray bytes;
    QString reason;
    if (!readRegularFile(fileName, kMaxHexFileBytes, &bytes, &reason))
        throw eHexFile(QStringLiteral("Hex-File ") + fileName + QStringLiteral(" kann nicht gelesen werden! (")
                       + reason + QLatin1Char(')'));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);

    tHexFile image;
    quint32 base = 0;
    bool endOfFile = false;
    LineReader reader(file);
    QString line;
    for (int n = 1; reader.next(line); ++n) {
        try {
            // LineReader yields no extra line after a final line end, so only a real line after
            // the EOF record, even an empty one, trips this check.
            if (endOfFile)
                throw eHexFile(QStringLiteral("Hinter dem EOF kommen noch Daten!"));
            const tHexFileLine record = ParseHexLine(line);
            switch (record.RecordType) {
            case 0: {
                if (record.ByteCount == 0)
                    throw eHexFile(QStringLiteral("Daten-Record ohne Daten!"));
                // The upper 16 bits come from the last type-4 record and the record's address
                // forms the lower half. After data 00 01 in a type-4 record, address 0x0200 gives
                // 0x00010200.
                base = (base & 0xFFFF0000u) | record.Address;
                image.store(base, record.Data);
                break;
            }
            case 1: endOfFile = true; break;
            case 4:
                if (record.ByteCount < 2)
                    throw eHexFile(QStringLiteral("Extended-Linear-Address-Record mit weniger als 2 Datenbytes!"));
                base = quint32(record.Data[0]) << 24 | quint32(record.Data[1]) << 16;
                break;
            case 2:
            case 3:
            case 5: throw eHexFile(QStringLiteral("Record-Typ noch nicht implementiert!"));
            default: throw eHexFile(QStringLiteral("Unbekannter Record-Typ!"));
            }
            // Counted only after the record has been accepted.
            image.countRecord(record.RecordType);
        } catch (const eKestrel& e) {
            // Any fault in the line is rethrown with its line number in front.
            throw eHexFile(QStringLiteral("Fehler in Zeile %1: \r\n").arg(n) + e.message());
        }
    }
    // A file without an EOF record is refused even when its data were read.
    if (!endOfFile)
        throw eHexFile(QStringLiteral("Keine EOF-Eintrag gefunden!"));
    return image;
}

bool LoadHexAreas(const QString& fileName, ProgramMemoryImage& program, ConfigMemoryImage& config,
                  EepromMemoryImage& eeprom, QString& error, std::vector<HexSpan>* stored)
{
    // Cleared first, so a failed read leaves 0xFF and no part of an earlier file.
    program.fill(0xFF);
    config.fill(0xFF);
    eeprom.fill(0xFF);
    QByteArray bytes;
    if (!readRegularFile(fileName, kMaxHexFileBytes, &bytes, nullptr)) {
        error = QStringLiteral("File access error");
        return false;
    }
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);

    quint32 address = 0;
    LineReader reader(file);
    QString line;
    for (int n = 1; reader.next(line); ++n) {
        const QString named = QStringLiteral(" Zeile: ") + line;
        if (line.isEmpty()) {
            error = QStringLiteral("Leere Zeile! Zeile: %1").arg(n);
            return false;
        }
        if (line.at(0) != QLatin1Char(':')) {
            error = QStringLiteral("Record mark (:) not found!");
            return false;
        }
        quint32 count = 0, offset = 0, type = 0, checksum = 0;
        std::vector<quint8> data;
        try {
            count = field(line, 2, 2);
            offset = field(line, 4, 4);
            type = field(line, 8, 2);
            // The line needs ':' plus count, address, type and checksum, that is 11 characters,
            // before the checksum can be taken from its last two.
            if (line.size() < 11)
                throw eHexFile(tooShortText());
            // The checksum is always the last two characters, whatever the count says.
            checksum = field(line, line.size() - 1, 2);
            if (count > 16)
                throw eHexFile(QStringLiteral("Mehr als 16 Datenbytes!"));
            if (line.size() < 11 + 2 * int(count))
                throw eHexFile(tooShortText());
            for (quint32 j = 0; j < count; ++j)
                data.push_back(quint8(field(line, 10 + 2 * int(j), 2)));
        } catch (const eHexFile& e) {
            error = e.message() + named;
            return false;
        }

        // The checksum must be the two's complement of the sum of all other bytes. For count 02,
        // offset 0000, type 04 and data 00 01 the sum is 7, so the checksum is 0xF9.
        quint32 sum = count + (offset >> 8) + (offset & 0xFF) + type;
        for (const quint8 b : data)
            sum += b;
        if (checksum != ((0x100 - (sum & 0xFF)) & 0xFF)) {
            error = QStringLiteral("Fehler beim Überprüfen der Checksumme in Zeile ") + line;
            return false;
        }

        // The low 16 bits take the offset on every record, type-4 and EOF included; a type-4
        // record then replaces the whole address.
        address = (address & 0xFFFF0000u) | offset;
        if (type == 4 && count == 2) {
            // Data 00 30 gives the address 0x00300000.
            address = ((quint32(data[0]) << 8) | data[1]) << 16;
        } else if (type == 0) {
            const quint32 start = address;
            quint8* target = nullptr;
            quint32 areaBase = 0, areaSize = 0;
            // Addresses up to 0x2FFFFF go to program memory, kConfigMemoryBase to 0x3FFFFF to
            // config memory, and kEepromMemoryBase upwards to EEPROM; a record that fits none of
            // these is skipped without an error.
            if (start <= 0x2FFFFF) {
                target = program.data(), areaBase = 0, areaSize = quint32(program.size());
            } else if (start >= kConfigMemoryBase && start <= 0x3FFFFF) {
                target = config.data(), areaBase = kConfigMemoryBase, areaSize = quint32(config.size());
            } else if (start >= kEepromMemoryBase && start <= 0xFFFFFF) {
                target = eeprom.data(), areaBase = kEepromMemoryBase, areaSize = quint32(eeprom.size());
            }
            if (target) {
                // Checked in 64 bits; a record inside an area's address range that runs past the
                // end of that area's image ends the read with an error.
                if (quint64(start) - areaBase + count > areaSize) {
                    error = QStringLiteral("Daten außerhalb des Speicherbereichs!") + named;
                    return false;
                }
                std::copy(data.begin(), data.end(), target + (start - areaBase));
                // Spans are recorded with their full device addresses, ready for MergedSpans.
                if (stored && count > 0)
                    stored->push_back({start, count});
            }
        } else if (type != 1) {
            error = QStringLiteral("Unbekannter Record Typ! Zeile: ") + line;
            return false;
        }
    }
    return true;
}

int CopyToProgramImage(const tHexFile& file, ProgramMemoryImage& program)
{
    program.fill(0xFF);
    // count is LastIndex() + 1, capped at 0x8000: an image ending at 0x1FF copies 0x200 bytes, and
    // the bytes past count stay 0xFF.
    const int count = int(std::min<quint64>(0x7FFF, file.LastIndex())) + 1;
    for (int a = 0; a < count; ++a)
        program[size_t(a)] = file.at(quint64(a));
    return count;
}

QStringList ProgramImageListing(const ProgramMemoryImage& program, int count)
{
    QStringList lines;
    lines.reserve(count);
    // Also bounded by the image size; each line reads like "0200 FF".
    for (int a = 0; a < count && a < int(program.size()); ++a)
        lines << HexText(quint64(a), 4) + QLatin1Char(' ') + HexText(program[size_t(a)], 2);
    return lines;
}

QStringList AreaListing(const ProgramMemoryImage& program, const ConfigMemoryImage& config,
                        const EepromMemoryImage& eeprom)
{
    QStringList lines;
    // One line per byte, plus 3 titles and 2 blank lines.
    lines.reserve(int(program.size() + config.size() + eeprom.size()) + 5);
    auto area = [&lines](const QString& title, quint32 base, const quint8* bytes, size_t size) {
        lines << title;
        for (size_t i = 0; i < size; ++i)
            lines << HexText(base + i, 6) + QLatin1Char(' ') + HexText(bytes[i], 2);
    };
    area(QStringLiteral("Programm Memory"), 0, program.data(), program.size());
    lines << QString();
    area(QStringLiteral("Config Memory"), kConfigMemoryBase, config.data(), config.size());
    lines << QString();
    area(QStringLiteral("EEPROM Memory"), kEepromMemoryBase, eeprom.data(), eeprom.size());
    return lines;
}

std::vector<HexSpan> MergedSpans(std::vector<HexSpan> spans)
{
    // Sorted by start, so each span can only join the last merged one.
    std::sort(spans.begin(), spans.end(), [](const HexSpan& a, const HexSpan& b) { return a.start < b.start; });
    std::vector<HexSpan> merged;
    for (const HexSpan& s : spans) {
        // Empty spans are dropped.
        if (s.count == 0)
            continue;
        if (!merged.empty()) {
            HexSpan& last = merged.back();
            const quint64 lastEnd = quint64(last.start) + last.count;
            // Touching spans join too: {0x100, 16} and {0x110, 8} become {0x100, 24}.
            if (s.start <= lastEnd) {
                const quint64 end = std::max<quint64>(lastEnd, quint64(s.start) + s.count);
                // The count is capped at the 32-bit maximum, because a span reaching the top of
                // the address range would not fit otherwise.
                last.count = quint32(std::min<quint64>(end - last.start, 0xFFFFFFFFu));
                continue;
            }
        }
        merged.push_back(s);
    }
    return merged;
}
