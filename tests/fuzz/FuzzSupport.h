#pragma once

// Shared by the fuzz targets: cutting the input into parts and stopping on a broken promise.
// A target is one file defining LLVMFuzzerTestOneInput; it is built twice: with libFuzzer and
// the sanitizers (clang, ./dev fuzz) and as a plain program that replays its corpus (CTest).

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A violated property is a finding: say which and stop, so the fuzzer keeps the input.
#define FUZZ_CHECK(cond, what)                                                                                      \
    do {                                                                                                            \
        if (!(cond)) {                                                                                              \
            std::fprintf(stderr, "fuzz property broken at %s:%d: %s\n", __FILE__, __LINE__, what);                   \
            std::abort();                                                                                           \
        }                                                                                                           \
    } while (0)

namespace fuzz {

// Reads the input front to back; past its end every read gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    size_t left() const { return m_pos < m_size ? m_size - m_pos : 0; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t word() { return uint16_t(byte() | byte() << 8); }
    // Up to the next `separator` (not included) or the end.
    QByteArray until(char separator)
    {
        const size_t start = m_pos;
        while (m_pos < m_size && m_data[m_pos] != uint8_t(separator))
            ++m_pos;
        const QByteArray part(reinterpret_cast<const char*>(m_data + start), qsizetype(m_pos - start));
        if (m_pos < m_size)
            ++m_pos;
        return part;
    }
    QByteArray rest()
    {
        const QByteArray part(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(left()));
        m_pos = m_size;
        return part;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A scratch directory for the whole run (files are rewritten for every input).
inline const QString& scratchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kestrel-fuzz-XXXXXX"));
    static const QString path = dir.isValid() ? dir.path() : (std::abort(), QString());
    return path;
}

} // namespace fuzz
