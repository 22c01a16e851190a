#pragma once

#include <QtGlobal>

// Result of ReadMemoryByte and WriteMemoryByte when the transmitter type has no such
// memory area: nothing went over the bus. The transfer results 0..3 are tCANopenPEAK::SdoResult.
inline constexpr quint8 kNoSuchMemoryArea = 255;
