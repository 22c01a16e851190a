// The settings loader on any settings file: every read gives values or the corrupt-file error,
// and each of the program's own writes reads back without changing what the other reads give.
//
// Input: which write (1 byte), a number (4 bytes), a text up to NUL, then the file content.

#include "FuzzSupport.h"

#include "app/Pathes.h"
#include "app/Settings.h"
#include "common/KestrelError.h"

#include <QFile>
#include <optional>

namespace {

// Runs one reader and turns an eKestrel into an empty optional, so the corrupt-file error counts
// as an allowed outcome; any other exception is not caught here and escapes to the fuzzer.
template <typename T>
std::optional<T> attempt(T (*read)())
{
    try {
        return read();
    } catch (const eKestrel&) {
        return std::nullopt;
    }
}

// One snapshot of every reader on the current file; an empty member means that reader threw
// eKestrel.
struct AllReads {
    std::optional<Settings::MainSettings> main;
    std::optional<Settings::PcanSettings> pcan;
    std::optional<Settings::SearchSettings> search;
    std::optional<Settings::AccessSettings> access;
    std::optional<QList<QPair<QString, QString>>> driver;
};

AllReads readAll()
{
    AllReads r;
    r.main = attempt(&Settings::readMain);
    r.pcan = attempt(&Settings::readPcan);
    // ioPort is called only for its chance to throw: its result is dropped and an eKestrel from it
    // is swallowed, so deriving the port from any parsed address is exercised without changing the
    // snapshot.
    if (r.pcan) {
        try {
            r.pcan->ioPort();
        } catch (const eKestrel&) {
        }
    }
    r.search = attempt(&Settings::readSearch);
    r.access = attempt(&Settings::readAccess);
    r.driver = attempt(&Settings::readDriverSection);
    return r;
}

bool sameMain(const Settings::MainSettings& a, const Settings::MainSettings& b)
{
    return a.lastBitrate == b.lastBitrate && a.lastNodeId == b.lastNodeId && a.timeout == b.timeout
        && a.language == b.language && a.dkdLabor == b.dkdLabor && a.bootloader == b.bootloader
        && a.kundenSW == b.kundenSW && a.expert == b.expert;
}
bool samePcan(const std::optional<Settings::PcanSettings>& a, const std::optional<Settings::PcanSettings>& b)
{
    // Both must be empty, or both present with equal fields; checking has_value first keeps b from
    // being dereferenced when it is empty.
    return a.has_value() == b.has_value()
        && (!a || (a->hardware == b->hardware && a->ioAddress == b->ioAddress && a->irq == b->irq));
}
bool sameSearch(const std::optional<Settings::SearchSettings>& a, const std::optional<Settings::SearchSettings>& b)
{
    return a.has_value() == b.has_value()
        && (!a || (a->startSearch == b->startSearch && a->endSearch == b->endSearch && a->timeoutSearch == b->timeoutSearch));
}
bool sameAccess(const std::optional<Settings::AccessSettings>& a, const std::optional<Settings::AccessSettings>& b)
{
    return a.has_value() == b.has_value()
        && (!a || (a->calibration == b->calibration && a->configuration == b->configuration && a->memory == b->memory
                   && a->serviceMode == b->serviceMode));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once before any input: it points XDG_DATA_HOME at the scratch directory and sets the
    // maker folder, ahead of every Settings::filePath call below.
    qputenv("XDG_DATA_HOME", fuzz::scratchDir().toLocal8Bit());
    tPathes::instance().SetMakerFolder(QStringLiteral("Kestrel fuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    // Any byte picks one of the five writes; for example 7 selects case 2.
    const uint8_t which = in.byte() % 5;
    // The first word is the low half, so words 0x0005 and 0x0001 give 0x00010005; the cast to int
    // can make the number negative.
    const int number = int(uint32_t(in.word()) | uint32_t(in.word()) << 16);
    const QString text = QString::fromUtf8(in.until('\0'));
    const QByteArray content = in.rest();

    {
        QFile file(Settings::filePath());
        // A failed or short write aborts, since every later check assumes the file holds exactly
        // the fuzz content.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            std::abort();
    }
    const AllReads before = readAll();

    // The keys the window writes as the operator changes them, with what must read back.
    try {
        switch (which) {
        case 0: Settings::writeLastBitrate(number & 7); break;
        // (number & 0x7F) is 0..127 and % 127 folds 127 onto 0, so the ID is 1..127: 126 gives
        // 127, 127 gives 1.
        case 1: Settings::writeLastNodeId(1 + (number & 0x7F) % 127); break;
        // The remainder keeps the sign of number, so the value runs from -3 to 1: -5 % 3 is -2,
        // giving -3; 7 % 3 is 1, giving 0.
        case 2: Settings::writeLanguage(number % 3 - 1); break;
        case 3: {
            Settings::PcanSettings pcan;
            // For 0x03780A05: hardware 5, irq 10 (0x0A), ioAddress "378" from the top 16 bits.
            pcan.hardware = number & 0xFF;
            pcan.ioAddress = QString::number(uint(number) >> 16, 16).toUpper();
            pcan.irq = (number >> 8) & 0xFF;
            Settings::writePcan(pcan);
            break;
        }
        case 4: Settings::writeDriverValue(QStringLiteral("Interface"), text); break;
        }
    } catch (const eKestrel&) {
        // Cases 0 to 3 must never throw; after a refused text nothing further is checked.
        FUZZ_CHECK(which == 4, "the program's own write was refused"); // only a text can be unwritable
        return 0;
    }
    const AllReads after = readAll();

    if (which <= 2) {
        // A file that was corrupt before has nothing required of its main settings; a valid one
        // must stay valid and differ only in the written field.
        if (before.main) {
            FUZZ_CHECK(after.main.has_value(), "a valid file became corrupt by a write");
            Settings::MainSettings expected = *before.main;
            if (which == 0)
                expected.lastBitrate = number & 7;
            else if (which == 1)
                expected.lastNodeId = 1 + (number & 0x7F) % 127;
            else
                expected.language = number % 3 - 1;
            FUZZ_CHECK(sameMain(*after.main, expected), "the written main setting did not read back alone");
        }
    } else {
        FUZZ_CHECK(before.main.has_value() == after.main.has_value()
                       && (!before.main || sameMain(*before.main, *after.main)),
                   "a write changed the main settings");
    }
    if (which == 3) {
        // The adapter write must read back even when that section was unreadable before.
        FUZZ_CHECK(after.pcan && after.pcan->hardware == (number & 0xFF) && after.pcan->irq == ((number >> 8) & 0xFF)
                       && after.pcan->ioAddress == QString::number(uint(number) >> 16, 16).toUpper(),
                   "the adapter settings did not read back");
    } else {
        FUZZ_CHECK(samePcan(before.pcan, after.pcan), "a write changed the adapter settings");
    }
    FUZZ_CHECK(sameSearch(before.search, after.search), "a write changed the search settings");
    FUZZ_CHECK(sameAccess(before.access, after.access), "a write changed the access codes");
    if (which == 4) {
        bool found = false;
        // after.driver is dereferenced unchecked, so an Interface write must leave the driver
        // section readable. The key is matched case-insensitively and must appear once, and
        // leading and trailing whitespace of the text may be lost.
        for (const auto& [key, value] : *after.driver)
            if (key.compare(QLatin1String("Interface"), Qt::CaseInsensitive) == 0) {
                FUZZ_CHECK(!found, "the driver key is listed twice");
                FUZZ_CHECK(value == text.trimmed(), "the driver value reads back changed");
                found = true;
            }
        FUZZ_CHECK(found, "the driver value did not read back");
    } else {
        // Compares the optionals themselves, so a section that threw before must still throw.
        FUZZ_CHECK(before.driver == after.driver, "a write changed the driver section");
    }
    return 0;
}
