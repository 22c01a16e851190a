/*
 * Reads and writes a transmitter's last and next calibration dates by the layout of its family.
 * kDateFamilies gives each family six date parts, and each part is an object dictionary entry, a
 * byte of memory area 2, or absent. readPart and writePart each do one exchange. The Read and
 * Write functions walk the six parts in order and ask the ProcedureStep before each exchange.
 * requireDates refuses a family without dates with eCANopen.
 */
#include "tools/CalibrationDates.h"

#include "app/ResourceHandler.h"
#include "app/TextIds.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"
#include "transmitter/DmuFamily.h"

#include <array>

namespace {

const QString kReadError = QStringLiteral("@Fehler beim Lesen des Kalibrierdatums!");
const QString kWriteError = QStringLiteral("@Fehler beim schreiben des Kalibrierdatums!");

// One stored date part: an object dictionary entry or a byte of memory area 2.
struct DatePart {
    // A None part is not stored by the type: it is skipped and counts as no exchange.
    enum Where { None, Object, Memory } where = None;
    quint16 index = 0;
    // For a Memory part this is the byte address, and index stays unused.
    quint8 sub = 0; // subindex, or the memory address
    // The year is stored as two digits: 2024 is written as 24, and 24 reads back as 2024.
    bool yearMinus2000 = false;
};

// Order: last year, last month, last day, next year, next month, next day.
using DateLayout = std::array<DatePart, 6>;

constexpr DatePart obj(quint16 index, quint8 sub, bool minus2000 = false)
{
    return {DatePart::Object, index, sub, minus2000};
}
constexpr DatePart mem(quint8 address, bool minus2000 = false) { return {DatePart::Memory, 0, address, minus2000}; }

struct DateFamily {
    bool hasDates = false;
    DateLayout layout = {};
    bool behindCalibrationCode = false; // the writes need the calibration access code first
};

// NA1 and NA1V1 store no days, Profile stores no next date, and MemoryOnly and None store no dates
// at all. NA1 therefore reads 4 parts and writes 5 exchanges, the access code included.
constexpr FamilyTable<DateFamily> kDateFamilies{
    {DmuFamilyId::NA1,
     {true, {obj(0x2201, 0), obj(0x2202, 0), DatePart{}, obj(0x2204, 0), obj(0x2205, 0), DatePart{}}, true}},
    {DmuFamilyId::Profile,
     {true, {obj(0x2201, 0, true), obj(0x2202, 0), obj(0x2203, 0), DatePart{}, DatePart{}, DatePart{}}}},
    {DmuFamilyId::NA1V1,
     {true, {obj(0x2004, 2), obj(0x2004, 1), DatePart{}, obj(0x2003, 2), obj(0x2003, 1), DatePart{}}}},
    {DmuFamilyId::K6, {true, {mem(12, true), mem(11), mem(10), mem(15, true), mem(14), mem(13)}}},
    {DmuFamilyId::MemoryOnly, {}},
    {DmuFamilyId::None, {}},
};

const DateFamily& requireDates(DmuType type)
{
    const DateFamily& family = kDateFamilies.of(type);
    if (!family.hasDates)
        throw eCANopen(QStringLiteral("Unknown DMU-Type!"));
    return family;
}

// A failed exchange returns false and leaves value as it was, so the caller's default stays.
bool readPart(tCANopenDMU& dmu, const DatePart& part, int& value)
{
    quint32 status = 0;
    if (part.where == DatePart::Object) {
        quint32 data = 0;
        if (dmu.SDORead(part.index, part.sub, data, status) != 0)
            return false;
        value = int(data);
    } else {
        quint8 byte = 0;
        if (dmu.ReadMemoryByte(2, part.sub, status, byte) != 0)
            return false;
        value = byte;
    }
    // The 2000 is added only after a successful read.
    if (part.yearMinus2000)
        value += 2000;
    return true;
}

bool writePart(tCANopenDMU& dmu, const DatePart& part, int value)
{
    if (part.yearMinus2000)
        value %= 100;
    quint32 status = 0;
    if (part.where == DatePart::Object) {
        quint32 data = quint32(value);
        return dmu.SDOWrite(part.index, part.sub, data, status, 0) == 0;
    }
    return dmu.WriteMemoryByte(2, part.sub, status, quint8(value)) == 0;
}

// Only the years 1 to 9999 make a calendar date; the date pickers show no other.
QDate buildDate(int year, int month, int day)
{
    // An out-of-range year gives a null date. QDate itself gives an invalid date for an impossible
    // day or month, such as day 0.
    return year >= 1 && year <= 9999 ? QDate(year, month, day) : QDate();
}

} // namespace

bool HasCalibrationDates(DmuType type) { return kDateFamilies.of(type).hasDates; }

// Part 3 is the next year; the type keeps a next date only if that part is stored.
bool HasNextCalibrationDate(DmuType type) { return kDateFamilies.of(type).layout[3].where != DatePart::None; }

// Part 2 is the last day.
bool CalibrationDatesWithDay(DmuType type) { return kDateFamilies.of(type).layout[2].where != DatePart::None; }

// Counts the stored parts: K6 gives 6, NA1 gives 4.
int CalibrationDateReads(DmuType type)
{
    int parts = 0;
    for (const DatePart& part : kDateFamilies.of(type).layout)
        parts += part.where != DatePart::None ? 1 : 0;
    return parts;
}

int CalibrationDateWrites(DmuType type)
{
    // One more exchange for the access code where the writes need it: NA1 gives 4 + 1 = 5.
    return CalibrationDateReads(type) + (kDateFamilies.of(type).behindCalibrationCode ? 1 : 0);
}

bool ReadCalibrationDates(tCANopenDMU& dmu, UserPrompt& prompt, QDate& last, QDate& next, const ProcedureStep& step)
{
    const DateLayout& layout = requireDates(dmu.Type).layout;
    const int total = CalibrationDateReads(dmu.Type);

    // last year, month, day, next year, month, day
    std::array<int, 6> v = {1970, 1, 1, 1970, 1, 1};
    // done counts the exchanges begun and goes to the step together with the total.
    int failures = 0, done = 0;
    for (size_t i = 0; i < layout.size(); ++i) {
        if (layout[i].where == DatePart::None)
            continue;
        // When the step ends the read, the function returns before last and next are assigned.
        if (!mayGoOn(step, done++, total))
            return false;
        // A failed or absent part keeps its default of 1970 or 1, so NA1 dates always fall on day
        // 1.
        if (!readPart(dmu, layout[i], v[i]))
            ++failures;
    }

    last = buildDate(v[0], v[1], v[2]);
    next = buildDate(v[3], v[4], v[5]);
    // Example: a stored last day of 0 makes QDate(2023, 5, 0) invalid. The day becomes 1 and one
    // notice line is added.
    if (!last.isValid() || !next.isValid()) {
        QString notice;
        const QString crlf = QStringLiteral("\r\n");
        // Only a day or month of zero is repaired. Any other invalid date falls to 1 January 1970
        // with an error box.
        if (v[2] == 0) {
            v[2] = 1;
            notice += tr_id(Text::LastCalibrationDaySetToOne);
        }
        if (v[1] == 0) {
            v[1] = 1;
            notice += crlf + tr_id(Text::LastCalibrationMonthSetToOne);
        }
        if (v[5] == 0) {
            v[5] = 1;
            notice += crlf + tr_id(Text::NextCalibrationDaySetToOne);
        }
        if (v[4] == 0) {
            v[4] = 1;
            notice += crlf + tr_id(Text::NextCalibrationMonthSetToOne);
        }
        last = buildDate(v[0], v[1], v[2]);
        next = buildDate(v[3], v[4], v[5]);
        if (last.isValid() && next.isValid()) {
            if (!notice.isEmpty())
                prompt.information(notice);
        } else {
            // Both dates are reset together, even if only one was beyond repair.
            last = next = QDate(1970, 1, 1);
            prompt.error(kReadError);
        }
    }
    // One error box for all failed reads, given even when the dates were built.
    if (failures > 0)
        prompt.error(kReadError);
    return true;
}

bool WriteCalibrationDates(tCANopenDMU& dmu, UserPrompt& prompt, const QDate& last, const QDate& next,
                           const ProcedureStep& step)
{
    const DateFamily& family = requireDates(dmu.Type);
    const DateLayout& layout = family.layout;
    const int total = CalibrationDateWrites(dmu.Type);
    int done = 0;
    // The access code is a counted exchange of its own before the parts. A refusal is reported,
    // and the writes are still tried.
    if (family.behindCalibrationCode) {
        if (!mayGoOn(step, done++, total))
            return false;
        quint32 returned = 0, status = 0;
        if (dmu.WriteCalibrationAccessCode(returned, status) != 0)
            prompt.error(tr_id(Text::CalibrationAccessFailed));
    }
    // Parts the type lacks take no write, so a type without days does not keep the day.
    const std::array<int, 6> v = {last.year(), last.month(), last.day(), next.year(), next.month(), next.day()};
    int failures = 0;
    for (size_t i = 0; i < layout.size(); ++i) {
        if (layout[i].where == DatePart::None)
            continue;
        if (!mayGoOn(step, done++, total))
            return false;
        if (!writePart(dmu, layout[i], v[i]))
            ++failures;
    }
    // Every part was tried; any failures bring one box, and true is returned anyway.
    if (failures > 0)
        prompt.error(kWriteError);
    return true;
}
