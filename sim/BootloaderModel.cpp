#include "BootloaderModel.h"

#include <algorithm>

namespace ksim {

// Behaviour chosen for the model (see docs/bus-description.md, "Bootloader"):
// - Only 29-bit data frames on 0x04..0x07 are requests; anything else is ignored.
// - Every request is answered, whether or not the ACK bit is set: a silent Set
//   would only make the manual tools time out.
// - A SetControlByte shorter than 8 bytes is malformed and gets no answer.
// - Writes need WRITE_UNLOCK; without it the frame is acknowledged and the
//   address advances, but memory is left alone.
// - Program memory: the eight bytes go to the address, except below 0x200 (the
//   bootloader) and above 0x7FFF. ERASE_ONLY erases the 64-byte row instead.
// - Config memory: one byte per frame (byte 0), AUTO_INC advances by 1 there;
//   reads give the byte at the address in byte 0 and the following ones after it.
// - Data EEPROM: eight bytes per frame like program memory.
// - Unmapped addresses read as 0x00 and ignore writes.
// - The special command RESET restarts the device after the answer; RST_CHKSM and
//   CHK_RUN are recorded only (the program never sends them on its own).

namespace {
constexpr uint32_t kSetControl = 0x00000004;
constexpr uint32_t kSetData = 0x00000005;
constexpr uint32_t kGetControl = 0x00000006;
constexpr uint32_t kGetData = 0x00000007;
constexpr uint32_t kControlAnswer = 0x10000004;
constexpr uint32_t kDataAnswer = 0x10000005;
constexpr uint8_t kExtended = 0x02;

constexpr uint8_t kWriteUnlock = 0x01;
constexpr uint8_t kEraseOnly = 0x02;
constexpr uint8_t kAutoInc = 0x08;
constexpr uint8_t kReset = 1;

constexpr uint32_t kProgramEnd = 0x008000;
constexpr uint32_t kProtectedEnd = 0x000200;
constexpr uint32_t kConfigBase = 0x300000;
constexpr uint32_t kEepromBase = 0xF00000;
constexpr uint32_t kRowSize = 64;

CanFrame answer(uint32_t id, uint8_t len)
{
    CanFrame f;
    f.id = id;
    f.type = kExtended;
    f.len = len;
    return f;
}
} // namespace

BootloaderModel::BootloaderModel()
{
    m_program.fill(0xFF);
    // A recognisable stand-in for the bootloader's own code: starts like the
    // firmware images (0x1D), then a fixed pattern with a marker.
    for (uint32_t i = 0; i < kProtectedEnd; ++i)
        m_program[i] = uint8_t((i * 37u + 0x5Au) & 0xFFu);
    m_program[0] = 0x1D;
    m_program[1] = 0xEF;
    const char marker[] = "KBL-1.0";
    std::copy(marker, marker + sizeof marker - 1, m_program.begin() + 0x10);

    // PIC18-style configuration defaults.
    m_config = {0x00, 0x22, 0x1F, 0x1E, 0x00, 0x81, 0x85, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};

    // Erased EEPROM, start flag cleared: a device leaves the factory running its firmware.
    m_eeprom.fill(0xFF);
    m_eeprom[255] = 0x00;
}

std::optional<CanFrame> BootloaderModel::handle(const CanFrame& frame)
{
    if (!frame.extended() || frame.remote())
        return std::nullopt;

    switch (frame.id) {
    case kSetControl: {
        if (frame.len < 8)
            return std::nullopt;
        m_address = uint32_t(frame.data[0]) | uint32_t(frame.data[1]) << 8 | uint32_t(frame.data[2]) << 16;
        m_control = frame.data[4];
        m_command = frame.data[5];
        if (m_command == kReset)
            m_resetRequested = true;
        return answer(kControlAnswer, 0);
    }
    case kGetControl: {
        CanFrame a = answer(kControlAnswer, 8);
        a.data[0] = uint8_t(m_address);
        a.data[1] = uint8_t(m_address >> 8);
        a.data[2] = uint8_t(m_address >> 16);
        a.data[4] = m_control;
        return a;
    }
    case kSetData: {
        if (m_control & kWriteUnlock)
            write(frame);
        advance();
        return answer(kDataAnswer, 0);
    }
    case kGetData: {
        CanFrame a = answer(kDataAnswer, 8);
        for (uint32_t i = 0; i < 8; ++i)
            a.data[i] = readByte(m_address + i);
        advance();
        return a;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string> BootloaderModel::firmwareVersion() const
{
    static constexpr char kMarker[] = "KFW-";
    constexpr size_t markerLength = sizeof kMarker - 1, versionLength = 5;
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    for (size_t at = kProtectedEnd; at + markerLength + versionLength <= m_program.size(); ++at) {
        if (!std::equal(kMarker, kMarker + markerLength, m_program.begin() + at))
            continue;
        const uint8_t* v = m_program.data() + at + markerLength;
        if (digit(v[0]) && digit(v[1]) && v[2] == '.' && digit(v[3]) && digit(v[4]))
            return std::string(reinterpret_cast<const char*>(v), versionLength);
    }
    return std::nullopt;
}

uint8_t BootloaderModel::readByte(uint32_t address) const
{
    if (address < kProgramEnd)
        return m_program[address];
    if (address >= kConfigBase && address < kConfigBase + m_config.size())
        return m_config[address - kConfigBase];
    if (address >= kEepromBase && address < kEepromBase + m_eeprom.size())
        return m_eeprom[address - kEepromBase];
    return 0x00;
}

void BootloaderModel::write(const CanFrame& frame)
{
    const uint32_t a = m_address;
    if (a < kProgramEnd) {
        if (m_control & kEraseOnly) {
            const uint32_t row = a & ~(kRowSize - 1);
            if (row >= kProtectedEnd)
                std::fill_n(m_program.begin() + row, kRowSize, uint8_t(0xFF));
            return;
        }
        for (uint32_t i = 0; i < frame.len; ++i) {
            const uint32_t at = a + i;
            if (at >= kProtectedEnd && at < kProgramEnd)
                m_program[at] = frame.data[i];
        }
    } else if (a >= kConfigBase && a < kConfigBase + m_config.size()) {
        if (frame.len > 0 && !(m_control & kEraseOnly))
            m_config[a - kConfigBase] = frame.data[0];
    } else if (a >= kEepromBase && a < kEepromBase + m_eeprom.size()) {
        if (m_control & kEraseOnly)
            return;
        for (uint32_t i = 0; i < frame.len; ++i) {
            const uint32_t at = a - kEepromBase + i;
            if (at < m_eeprom.size())
                m_eeprom[at] = frame.data[i];
        }
    }
}

void BootloaderModel::advance()
{
    if (!(m_control & kAutoInc))
        return;
    const bool config = m_address >= kConfigBase && m_address < kConfigBase + m_config.size();
    m_address = (m_address + (config ? 1u : 8u)) & 0xFFFFFFu;
}

} // namespace ksim
