#pragma once

#include <cstdint>

// The driver ABI's status codes the simulated bus returns.
namespace ksim::status {
inline constexpr uint32_t kOk = 0x0000;
inline constexpr uint32_t kBusOff = 0x0010;
inline constexpr uint32_t kRcvEmpty = 0x0020;
inline constexpr uint32_t kIllHw = 0x1400;
inline constexpr uint32_t kResource = 0x2000;
inline constexpr uint32_t kIllParamType = 0x4000;
inline constexpr uint32_t kIllParamVal = 0x8000;
} // namespace ksim::status
