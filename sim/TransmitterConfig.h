#pragma once

#include <cstdint>
#include <string>

namespace ksim {

// Node-ID of a transmitter that has none yet (CiA 305).
constexpr int kUnconfiguredNode = 0xFF;

// What a simulated transmitter is; the bus description file lists these.
// `kind` uses the short names of the program's type list: "NA1X", "NA2X", "5110",
// "5120", "NA1XV1", "K-6X" (device name K-6X), "RTX1", "5140", plus "foreign"
// (a node of another vendor) and "5140/J1939" (answers the service-mode reads only).
struct TransmitterConfig {
    std::string kind = "5120";
    int nodeId = 1;                // kUnconfiguredNode: none yet, to be given by LSS
    int bitrateIndex = 3;          // 0 = 1 Mbit/s ... 7 = 20 kbit/s
    uint32_t serialNumber = 1000001;
    uint32_t productCode = 0;      // 0: the kind's usual code
    std::string version = "02.00"; // revision number as "HH.LL"
    double rangeStart = 0.0;       // in the transmitter's unit
    double rangeEnd = 10.0;
    std::string unit = "bar";      // "Pa", "bar", "at", "mmH2O", "mHg", "atm", "psi", "kg", "N", "t", "kN"
    int decimals = 3;
    // Pressure source: "constant", "ramp" or "wave"; value in the transmitter's unit.
    std::string source = "wave";
    double sourceValue = 5.0;
    double sourcePeriodSeconds = 20.0;
    bool ostel = false;            // customer variant "Ostel" programmed
    int noiseDigits = 1;           // noise of readings over the bus (timed mode only)
    double nonlinearity = 0.0005;  // share of the span, largest at mid-range
    uint64_t turnaroundMicros = 300; // node's answer time (timed mode only)

    // Access codes (four ASCII characters) and the service-mode word; equal to the
    // program's settings defaults.
    std::string calibrationCode = "KCAL";
    std::string configurationCode = "KCFG";
    std::string memoryCode = "KMEM";
    std::string serviceModeWord = "SRVC";
};

} // namespace ksim
