#pragma once

#include "SimBus.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ksim {

// The microcontroller's CAN bootloader (PIC18 style, 29-bit frames): a control
// byte with address and auto-increment, data frames that write and read program
// memory (32 KiB), config memory (14 bytes) and data EEPROM (256 bytes).
// The region 0x000..0x1FF holds the bootloader itself and is never overwritten.
class BootloaderModel {
public:
    BootloaderModel();

    // Handles one frame from the bus; returns the answer frame, if any.
    std::optional<CanFrame> handle(const CanFrame& frame);

    std::array<uint8_t, 32768>& program() { return m_program; }
    std::array<uint8_t, 14>& config() { return m_config; }
    // Data EEPROM; its last byte (0xFF) is the start flag: 0xFF runs the bootloader at reset.
    std::array<uint8_t, 256>& eeprom() { return m_eeprom; }
    bool startFlagSet() const { return m_eeprom[255] == 0xFF; }

    uint32_t address() const { return m_address; }
    uint8_t control() const { return m_control; }
    // Special command byte of the last SetControlByte (0 NOP, 1 RESET, 2 RST_CHKSM, 3 CHK_RUN).
    uint8_t lastCommand() const { return m_command; }
    // True once after a SetControlByte with the RESET command: the node restarts (after
    // answering), into the bootloader again while the start flag is set.
    bool takeResetRequest() { return std::exchange(m_resetRequested, false); }
    // The version a firmware image carries in program memory from 0x200 on, as the marker
    // "KFW-" followed by "HH.LL"; nullopt when the program holds none.
    std::optional<std::string> firmwareVersion() const;
    // Byte at a 24-bit bootloader address; 0x00 where nothing is mapped.
    uint8_t readByte(uint32_t address) const;

private:
    void write(const CanFrame& frame);
    void advance();

    std::array<uint8_t, 32768> m_program{};
    std::array<uint8_t, 14> m_config{};
    std::array<uint8_t, 256> m_eeprom{};
    uint32_t m_address = 0;
    uint8_t m_control = 0;
    uint8_t m_command = 0;
    bool m_resetRequested = false;
};

} // namespace ksim
