#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class tCANopenDMU;
class UserPrompt;
enum class DmuType : quint8;

// How a type's first transmit PDO is set, and what the settings page offers of it.
struct PdoSettings {
    const char* fromVersion = nullptr; // a type without full settings: the page offers the PDO from this firmware on
    bool full = false;                 // remote request and auto operational too
    int eventTimerStepMs = 1;          // the event timer counts in steps of this many milliseconds
    bool eventTimerOnlyCyclic = false; // the event timer is written 0 unless the PDO is cyclic
};
const PdoSettings& PdoSettingsOf(DmuType type);
// Types with the whole transmit PDO settings (remote request, auto operational).
bool HasFullPdoSettings(DmuType type);
// Whether the page offers the transmit PDO settings for this type and firmware.
bool ShowsPdoSettings(DmuType type, const QString& version);
// K-6*: a changed node ID, bitrate or filter lasts only once the parameters are stored.
bool StoresSettingsChange(DmuType type);

// What a node ID and bitrate change came to.
struct NodeChangeOutcome {
    enum Result { Cancelled, Unchanged, Failed, Reset };
    Result result = Cancelled;
    // The new node ID was written: the next connection must use it, whatever followed.
    bool nodeIdWritten = false;
    // After the reset: whether the node answered at its new node ID (an error box when not);
    // not asked when the bitrate changed, as the bus must be opened at the new one first.
    std::optional<bool> answered;
};

// The error when a node does not answer where a change of its node ID or bitrate put it.
QString NotAnsweringText(int node, int bitrateIndex);

// How the first transmit PDO is to be sent, as the operator chose it.
struct PdoTransmission {
    enum Mode { None, Synchronous, Cyclic, Remote };
    Mode mode = None;
    int syncEvery = 1;        // Synchronous: every n-th SYNC
    int eventTimer = 0;       // as the page shows it: N-A1 in 10 ms steps, the others in ms
    bool autoOperational = false;
};

// The device settings procedures: each asks first, writes, stores where the type needs it and
// resets where the change needs it. Every box goes through the prompt.
class DeviceSettingsProcedures {
public:
    DeviceSettingsProcedures(tCANopenDMU& dmu, UserPrompt& prompt) : m_dmu(dmu), m_prompt(prompt) {}

    // Asks (text 141), then writes node ID and bitrate, stores (K-6*) and resets the node so
    // both take effect. Nothing is written when both equal the current ones.
    NodeChangeOutcome changeNodeIdAndBitrate(int newNode, int newBitrate, int currentNode, int currentBitrate);
    // Asks (text 56), writes filter on/off and the cut-off frequency; K-6* stores.
    bool saveFilter(bool on, float cutOffFrequency);
    // Asks (text 62), writes transmission type, event timer and (where served) auto
    // operational, stores and resets.
    bool savePdoTransmission(const PdoTransmission& pdo);

    // The PDO's transmission type byte and the event timer in ms the type takes.
    static quint8 transmissionType(const PdoTransmission& pdo);
    static quint16 eventTimerToWrite(DmuType type, const PdoTransmission& pdo);

private:
    tCANopenDMU& m_dmu;
    UserPrompt& m_prompt;
};
