// Reading a file with records at high addresses must not cost memory in proportion to
// the address. Counts what operator new hands out while the file is read.
#include "FirmwareTestSupport.h"

#include "firmware/HexFile.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {
// Bytes currently handed out by the replaced operator new. They are measured with
// malloc_usable_size on both new and delete, so the count returns to the same value even when the
// allocator rounds a request up.
std::atomic<long long> g_inUse{0};
// Highest value g_inUse has reached; the test lowers it to the current use just before reading.
std::atomic<long long> g_peak{0};

void counted(void* p)
{
    const long long now = g_inUse += (long long)malloc_usable_size(p);
    long long peak = g_peak.load();
    // Raises the peak without a lock: on failure compare_exchange_weak reloads peak, so the loop
    // ends once this value is stored or another thread has stored a higher one.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
} // namespace

void* operator new(std::size_t n)
{
    // malloc(0) may return null, which would throw bad_alloc for a legal zero-size new; asking for
    // one byte avoids that.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    counted(p);
    return p;
}
void operator delete(void* p) noexcept
{
    // Deleting null is a no-op, and malloc_usable_size is never called on it.
    if (!p)
        return;
    g_inUse -= (long long)malloc_usable_size(p);
    std::free(p);
}
// The sized and array forms all go through the same pair, so every allocation is counted once when
// made and once when freed.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

struct HighCase {
    const char* name;
    QByteArray content;
    quint64 lastIndex;
};

void PrintTo(const HighCase& c, std::ostream* os) { *os << c.name; }

class HexHighAddresses : public ::testing::TestWithParam<HighCase> {};

TEST_P(HexHighAddresses, ReadWithinAFewMegabytes)
{
    FileScope files;
    const QString path = files.write(QStringLiteral("high.hex"), GetParam().content);
    // Only growth during LoadHexImage counts: used is the peak minus the use before. A dense
    // buffer up to 0xF00003 would be about 15 MiB, and one up to 0xFFFFFFFF about 4 GiB, far above
    // the 4 MiB bound.
    g_peak = g_inUse.load();
    const long long before = g_inUse.load();
    const tHexFile file = LoadHexImage(path);
    const long long used = g_peak.load() - before;
    EXPECT_LT(used, 4ll << 20) << "bytes at the peak of reading";
    EXPECT_EQ(file.LastIndex(), GetParam().lastIndex);
    EXPECT_EQ(file.at(0), 0x1D);
    ProgramMemoryImage program{};
    EXPECT_EQ(CopyToProgramImage(file, program), 0x8000);
    EXPECT_EQ(program[1], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexHighAddresses,
    ::testing::Values(HighCase{"EepromAt0xF00000",
                               hexRecord(0, 0, bytes({0x1D})) + hexRecord(4, 0, bytes({0x00, 0xF0}))
                                   + hexRecord(0, 0, bytes({1, 2, 3, 4})) + eofRecord(),
                               0xF00003},
                      HighCase{"BaseFFFF0000",
                               hexRecord(0, 0, bytes({0x1D})) + hexRecord(4, 0, bytes({0xFF, 0xFF}))
                                   + hexRecord(0, 0xFFF0, QByteArray(16, char(0x55))) + eofRecord(),
                               0xFFFFFFFFull}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
