// Both Intel HEX readers on one file: the image reader (LoadHexImage, the simple update) and
// the area reader (LoadHexAreas, programming). Each takes the file or refuses it with a text;
// no reader allocates in proportion to the addresses a file names; where both take a file they
// put the same bytes into program memory, and the area reader stores nothing the image lacks.
//
// Input: the file's bytes.

#include "FuzzSupport.h"

#include "firmware/HexFile.h"

#include <QFile>

#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_FUZZ_ASAN 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

// While a reader runs, one allocation above this is a finding: the 32 KiB program image plus a
// line and its record, and what holding the file's own bytes as lines and records may take (a
// few times its size). An allocation in proportion to an address outgrows both.
constexpr std::size_t kLargestFixedAllocation = 256 * 1024;
constexpr std::size_t kBytesPerFileByte = 4;
std::size_t g_allowed = kLargestFixedAllocation;
bool g_watching = false;

void noteAllocation(std::size_t size)
{
    if (g_watching && size > g_allowed) {
        g_watching = false;
        FUZZ_CHECK(false, "an allocation in proportion to an address");
    }
}

#ifdef KESTREL_FUZZ_ASAN
// Under the sanitizer every allocation (Qt's included) passes its hook.
void mallocHook(const volatile void*, std::size_t size) { noteAllocation(size); }
void freeHook(const volatile void*) {}
const int g_hooked = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
#else
} // namespace
// The replay build watches the standard library's allocations.
void* operator new(std::size_t size)
{
    noteAllocation(size);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
namespace {
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::scratchDir() + QStringLiteral("/firmware.hex");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }

    g_allowed = kLargestFixedAllocation + kBytesPerFileByte * size;
    g_watching = true;
    bool imageTaken = false;
    tHexFile image;
    try {
        image = LoadHexImage(path);
        imageTaken = true;
    } catch (const eHexFile& e) {
        FUZZ_CHECK(!e.message().isEmpty(), "the image reader refused without a text");
    }
    ProgramMemoryImage program{};
    ConfigMemoryImage config{};
    EepromMemoryImage eeprom{};
    QString error;
    std::vector<HexSpan> stored;
    const bool areasTaken = LoadHexAreas(path, program, config, eeprom, error, &stored);
    g_watching = false;
    FUZZ_CHECK(areasTaken || !error.isEmpty(), "the area reader refused without a text");

    if (imageTaken) {
        ProgramMemoryImage copied{};
        const int count = CopyToProgramImage(image, copied);
        FUZZ_CHECK(count >= 1 && count <= int(copied.size()), "a copy longer than program memory");
        const std::vector<HexSpan> merged = MergedSpans(image.dataRecords());
        for (size_t i = 1; i < merged.size(); ++i)
            FUZZ_CHECK(quint64(merged[i - 1].start) + merged[i - 1].count < merged[i].start,
                       "merged spans overlap or touch");

        if (areasTaken) {
            for (quint32 a = 0; a < program.size(); ++a)
                FUZZ_CHECK(program[a] == image.at(a), "the readers disagree on a program byte");
            // Every span the area reader stored is one of the image's data records.
            for (const HexSpan& s : stored) {
                bool found = false;
                for (const HexSpan& r : image.dataRecords())
                    found = found || (r.start == s.start && r.count == s.count);
                FUZZ_CHECK(found, "the area reader stored a record the image reader did not see");
            }
        }
    }
    return 0;
}
