#pragma once

#include "BootloaderModel.h"
#include "SimBus.h"
#include "TransmitterConfig.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ksim {

// What a simulated node is. The groups decide the object dictionary:
// older (NA1X, NA1XV1: scaled integers in the 0x9000 range), profile (CiA 404
// floats scaled by 10^decimals), K-6X (unscaled floats, access codes).
enum class NodeKind { NA1X, NA1XV1, NA2X, K5110, K5120, RTX1, K5140, K6X, Foreign, J1939 };

// Parses the kind names of TransmitterConfig; nullopt for a name it does not know.
std::optional<NodeKind> nodeKindFromName(const std::string& name);

enum class NmtState : uint8_t { Initialising = 0x00, Stopped = 0x04, Operational = 0x05, PreOperational = 0x7F };

// CiA 301 abort codes the nodes answer with.
namespace abort_code {
constexpr uint32_t kCommandSpecifier = 0x05040001;
constexpr uint32_t kUnsupportedAccess = 0x06010000;
constexpr uint32_t kWriteOnly = 0x06010001;
constexpr uint32_t kReadOnly = 0x06010002;
constexpr uint32_t kNoObject = 0x06020000;
constexpr uint32_t kTypeLength = 0x06070010;
constexpr uint32_t kNoSubindex = 0x06090011;
constexpr uint32_t kValueRange = 0x06090030;
constexpr uint32_t kGeneral = 0x08000000;
constexpr uint32_t kCannotStore = 0x08000020;
constexpr uint32_t kDeviceState = 0x08000022;
} // namespace abort_code

// A simulated pressure transmitter on the SimBus: object dictionary over
// expedited SDO, NMT, memory windows backed by byte images, calibration
// registers driving the field value, LSS, remote-requested TPDO and the CAN
// bootloader behind the start flag.
//
// Non-volatile memory is the byte images (EEPROM window 0x20FF = the data
// EEPROM the bootloader shares; ISE EEPROM or K-60 flash behind 0x20FE). The
// node works on RAM copies loaded from them at boot; "save" writes the RAM
// parameters back. Node ID, bitrate, calibration dates, limit counter resets
// and every memory window write go to the images directly and take effect at
// the next reset (registers: NMT reset, or ISE reset on N-A1 below 01.10).
//
// The sensor starts slightly miscalibrated (field value 10150 at range start,
// 59700 at range end) and a little nonlinear (0.05 % of span at mid-range), so
// readings differ from the applied pressure by a few digits until the factory
// calibration is run; compare readings with pressureReading(), or call
// setSensorError(0, 0) for an exact sensor. Both registers act as a real sensor's
// do: the span register moves the reading at the range start too. Readings over
// the bus carry +-1 digit of noise (TransmitterConfig::noiseDigits) on a timed bus;
// on a deterministic bus only after setNoise().
class TransmitterNode : public SimNode, public std::enable_shared_from_this<TransmitterNode> {
public:
    explicit TransmitterNode(const TransmitterConfig& config);

    void receive(const CanFrame& frame, SimBus& bus) override;
    int bitrateIndex() const override;

    NodeKind kind() const { return m_kind; }
    const TransmitterConfig& config() const { return m_config; }

    // --- test inspection ---
    int nodeId() const { return m_nodeId; }
    NmtState nmtState() const { return m_state; }
    bool inBootloader() const { return m_inBootloader; }
    bool lssConfigurationState() const { return m_lssConfiguration; }
    // The node-ID LSS configured that becomes active at the next reset; -1 when none.
    int lssPendingNodeId() const { return m_lssNodeId; }
    // Applied pressure in the transmitter's unit; replaces the configured source by a constant.
    void setAppliedPressure(double value);
    double appliedPressure() const;
    // The value the transmitter reports now (its unit, after calibration and user adjustment),
    // without noise.
    double pressureReading() const;
    // Field value digits now (10000 at range start, 60000 at range end once calibrated), without noise.
    uint16_t fieldValue() const;
    // Sensor error in field value digits at range start and range end with the registers as they
    // are now (at the start: 150, -300), and the nonlinearity as a share of the span (largest at
    // mid-range; at the start 0.0005). setSensorError(0, 0) makes the sensor exact.
    void setSensorError(double zeroDigits, double endDigits, double nonlinearity = 0.0);
    // Noise of the readings over the bus in digits (each reading draws -digits..+digits), also on
    // a deterministic bus; the sequence is the same for every run of a node.
    void setNoise(int digits);
    // Reads an object as an SDO upload would (no fault injection, any NMT state).
    // Returns the value, or nullopt with the abort code in *abortCode.
    std::optional<uint32_t> readObject(uint16_t index, uint8_t subindex, uint32_t* abortCode = nullptr);
    // Memory window byte by subindex (0x20FF or 0x20FE); nullopt when the node has no such window.
    std::optional<uint8_t> memoryByte(uint16_t window, uint8_t subindex) const;
    void setMemoryByte(uint16_t window, uint8_t subindex, uint8_t value);
    BootloaderModel& bootloader() { return m_boot; }

    // --- fault injection ---
    // Unplugged: neither sees nor answers frames (power stays on, nothing is lost).
    void setUnplugged(bool on) { m_unplugged = on; }
    bool unplugged() const { return m_unplugged; }
    // Abort every SDO access to index/subindex (subindex -1: all) with `code`.
    void injectAbort(uint16_t index, int subindex, uint32_t code);
    void clearInjectedAborts() { m_injected.clear(); }
    // Extra answer delay; only timed mode has time, deterministic mode answers at once.
    void setAnswerDelayMicros(uint64_t micros) { m_lateMicros = micros; }
    // Power off and on: RAM dropped, images kept, boot (bootloader when the start flag is set).
    void powerCycle(SimBus& bus);

    // --- persistence: stored parameters, memories, flashed program ---
    QByteArray persistentState() const;
    // Replaces the non-volatile state and boots from it; false (nothing changed) on a bad blob.
    bool restoreState(const QByteArray& state);
    // Called after every change of non-volatile state (store, window write, flash, ...).
    void setPersistHook(std::function<void()> hook) { m_persistHook = std::move(hook); }

private:
    enum class Group { Older, Profile, K6, Other };
    struct Params {
        uint16_t guardTime = 0;
        uint8_t lifeTimeFactor = 0;
        uint16_t heartbeat = 0;
        uint32_t tpdoCob = 0x180; // without node ID; bit 31 invalid, bit 30 no RTR
        uint8_t transmissionType = 254;
        uint16_t eventTimer = 100;
        uint8_t mapCount = 1;
        uint32_t map1 = 0x61300120;
        uint8_t manufacturerByte = 7;
        uint8_t autoOperational = 0;
        uint8_t filterType = 0;
        float filterConstant = 10.0f;
        // User adjustment in the transmitter's unit: reading = pv1 + (raw - start) * (pv2 - pv1) / span + offset.
        double offset = 0.0;
        double pv1 = 0.0;
        double pv2 = 0.0;
    };
    struct SdoRead {
        uint32_t abort = 0;
        uint32_t value = 0;
        uint8_t size = 4; // 1, 2 or 4
    };
    enum class Access { None, Calibration, Configuration, Memory };

    // factory images
    void buildImages();
    void buildOlderImages();
    void buildProfileImage();
    void buildK6Images();
    // boot and parameter sets
    enum class Reset { Power, Node, Communication };
    void boot(SimBus* bus, bool sendBootUp, bool loadSensorRegisters = true);
    void scheduleBoot(SimBus& bus, Reset reset);
    void loadCommunication();
    void loadApplication();
    void loadRegisters();
    void storeParameters();
    void restoreDefaults();
    void persisted();
    // protocol
    void dispatch(const CanFrame& frame, SimBus& bus);
    // Heartbeat and event-driven TPDO, timed mode only.
    void restartCycles(SimBus& bus);
    void scheduleCycle(SimBus& bus, bool heartbeat, uint64_t periodMicros);
    CanFrame pdoFrame();
    void handleNmt(const CanFrame& frame, SimBus& bus);
    void handleSdo(const CanFrame& frame, SimBus& bus);
    void handleLss(const CanFrame& frame, SimBus& bus);
    bool handleLssIdentification(uint8_t cs, uint32_t arg, const CanFrame& frame, SimBus& bus);
    void handleLssConfiguration(uint8_t cs, const CanFrame& frame, SimBus& bus);
    void lssAnswer(SimBus& bus, uint8_t cs, uint32_t value);
    bool hasNodeId() const { return m_nodeId >= 1 && m_nodeId <= 127; }
    // CiA 305's pending node-ID: what LSS configured, else the active one.
    int pendingNodeId() const { return m_lssNodeId >= 0 ? m_lssNodeId : m_nodeId; }
    // Puts the node-ID LSS configured into effect (at a reset).
    void takeLssNodeId();
    void handleRemote(const CanFrame& frame, SimBus& bus);
    void handleJ1939(const CanFrame& frame, SimBus& bus);
    void answer(SimBus& bus, const CanFrame& frame);
    // The object dictionary: an entry table (TransmitterNodeObjects.cpp) that read and write
    // look objects up in; existence, width and access are checked there once.
    struct Dictionary;
    SdoRead read(uint16_t index, uint8_t sub);
    uint32_t write(uint16_t index, uint8_t sub, uint32_t value, uint8_t size, uint32_t& returned);
    // values
    double rangeStart() const { return m_rangeStart; }
    double rangeEnd() const { return m_rangeEnd; }
    double scale() const;
    double sourcePressure() const;
    double fieldValueExact() const;
    int noiseDigits() const;
    // A reading over the bus: the field value with the noise of this reading.
    double measuredFieldValue();
    uint16_t measuredFieldValueDigits();
    double rawReading(double fieldValue) const;
    double adjustedReading(double fieldValue) const;
    bool pressureOk() const;
    uint8_t statusByte() const;
    uint32_t unitCode() const;
    double unitFactor() const;
    uint32_t revisionNumber() const;
    uint32_t encodeValue(double valueInUnit) const;
    std::optional<double> decodeValue(uint32_t raw) const;
    void teach(int point, double value);
    void writeUserAdjustment();
    void takeConfiguredMeasurement(int unitCode, int unitPrefix, int decimals);
    void neutralUserAdjustment();
    // image helpers
    std::array<uint8_t, 256>& eeprom() { return m_boot.eeprom(); }
    const std::array<uint8_t, 256>& eeprom() const { return const_cast<BootloaderModel&>(m_boot).eeprom(); }
    std::array<uint8_t, 256>* secondImage();
    const std::array<uint8_t, 256>* secondImage() const;
    bool versionAtLeast(const char* minimum) const;

    TransmitterConfig m_config;
    NodeKind m_kind;
    Group m_group;
    BootloaderModel m_boot;
    std::array<uint8_t, 256> m_second{}; // ISE EEPROM (older) or K-60 flash (K-6X)

    // RAM
    Params m_params;
    int m_nodeId = 1;
    int m_bitrate = 3;
    NmtState m_state = NmtState::PreOperational;
    bool m_inBootloader = false;
    std::string m_firmwareVersion; // of the program running since the last boot
    bool m_booting = false;
    uint64_t m_bootGeneration = 0;
    Access m_access = Access::None;
    int m_unitCodeByte = 0x4E;
    int m_unitPrefix = 0;
    int m_decimals = 3;
    double m_rangeStart = 0.0;
    double m_rangeEnd = 10.0;
    double m_zs = 0, m_fs = 0;       // registers in effect (integer kinds)
    double m_ka = 0, m_kb = 0;       // coefficients in effect
    double m_zsIdeal = 0, m_fsIdeal = 0, m_kaIdeal = 0, m_kbIdeal = 0;
    double m_nonlinearity = 0.0;
    std::optional<int> m_noiseOverride;
    uint64_t m_noiseState = 1;
    // Field value digits of the ideal gain, per span register unit, per KB unit; where the
    // bridge signal starts, in spans.
    static constexpr double kIdealGain = 50000.0, kGainPerFs = 2.0, kGainPerKb = 2000.0, kBridgeOffset = 0.2;
    std::optional<std::pair<double, double>> m_taught1; // raw and value of a taught first point
    uint8_t m_pdoCounter = 0;
    uint64_t m_cycleGeneration = 0;
    std::array<uint32_t, 6> m_cycleSignature{};
    int m_j1939Step = 0;

    // LSS
    bool m_lssConfiguration = false;
    int m_lssStep = 0;
    int m_identifyStep = 0;  // identify remote slave: parts matched so far
    int m_fastscanSub = 0;   // Fastscan: the identity part this slave compares next
    int m_lssNodeId = -1;    // configured, active after the next reset; -1 none
    int m_lssBitrate = -1;   // configured, active after activate bit timing; -1 none

    // pressure source
    std::optional<double> m_applied;
    // The ramp and wave sources stand still at their start while time is frozen; a node
    // freezes its time whenever it sees a frame on a deterministic bus.
    bool m_timeFrozen = false;
    std::chrono::steady_clock::time_point m_epoch;

    // faults
    bool m_unplugged = false;
    std::map<std::pair<uint16_t, int>, uint32_t> m_injected;
    uint64_t m_lateMicros = 0;

    std::function<void()> m_persistHook;
};

} // namespace ksim
