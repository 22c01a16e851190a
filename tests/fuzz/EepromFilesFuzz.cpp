// The EEPROM editor's file and decoders on one input: the `.mch` loader, the write plan built
// from what it loaded, the block checksums, the field listing and the structure's field texts.
// A file is taken as 256 cells that save and load back unchanged, or refused with a text; a
// plan only holds checked bytes in the write range; the decoders give their fixed line counts
// for any image.
//
// Input: the `.mch` file's bytes; the same bytes (cycled) are the image the decoders see.

#include "FuzzSupport.h"

#include "common/KestrelError.h"
#include "tools/EepromEditor.h"
#include "tools/EepromListing.h"
#include "tools/EepromStructure.h"
#include "transmitter/CANopenDMU.h"

namespace {

void checkPlan(const QStringList& cells, DmuType type)
{
    const EepromLayout layout = EepromLayoutFor(type, false);
    try {
        const EepromWritePlan plan = PlanEepromWrite(cells, layout);
        FUZZ_CHECK(plan.items.size() + plan.skippedUnread == layout.writeLast, "a cell neither planned nor skipped");
        int previous = 0;
        for (const EepromWriteItem& item : plan.items) {
            FUZZ_CHECK(item.address > previous && item.address <= layout.writeLast, "a write outside the range");
            FUZZ_CHECK(cells[item.address].trimmed().toUInt(nullptr, 16) == item.value, "a planned byte is not its cell's");
            previous = item.address;
        }
    } catch (const eKestrel& e) {
        FUZZ_CHECK(e.message().contains(QStringLiteral("nichts geschrieben")), "a refused plan without its text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QStringList cells = ParseMchFile(content);
        FUZZ_CHECK(cells.size() == kEepromCells, "a loaded file is not 256 cells");
        for (const QString& cell : cells)
            FUZZ_CHECK(cell.size() <= kMchMaxLineLength, "an over-long cell reached the grid");
        FUZZ_CHECK(ParseMchFile(MchFileContent(cells)) == cells, "a loaded file does not save and load back");

        for (const DmuType type : {DmuType::NA1X, DmuType::NA2X, DmuType::K6X})
            checkPlan(cells, type);

        QStringList summed = cells;
        CalcEepromChecksums(summed);
        FUZZ_CHECK(summed.size() == kEepromCells, "the checksums changed the cell count");
        for (int k = 0; k < 7; ++k)
            FUZZ_CHECK(summed[0x7F - k].size() == 2, "a checksum is not one byte");
    } catch (const eKestrel& e) {
        FUZZ_CHECK(!e.message().isEmpty(), "a file refused without a text");
    }

    std::array<quint8, 256> image{};
    for (size_t i = 0; size > 0 && i < image.size(); ++i)
        image[i] = data[i % size];
    FUZZ_CHECK(EepromListingLines(image).size() == 76, "the listing lost lines");
    for (int a = 0; a < kEepromStructureSize; ++a)
        EepromStructure[size_t(a)].value = image[size_t(a)];
    for (int a = 0; a < 256; ++a)
        FUZZ_CHECK(!DescribeEepromAddress(quint8(a)).isEmpty(), "an address without a description");
    ClearEepromStructureValues();
    return 0;
}
