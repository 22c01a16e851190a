/*
 * Changes a transmitter's node ID, bitrate, filter and PDO transmission. kSettingsFamilies gives
 * each family its PDO options and says whether node and filter changes need StoreParameters. Each
 * DeviceSettingsProcedures method asks the operator first and then writes through the DMU. It
 * stores and resets where needed and reports failures through the prompt.
 */
#include "tools/DeviceSettings.h"

#include "app/ResourceHandler.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"
#include "transmitter/DmuFamily.h"
#include "tools/ReadBack.h"

namespace {

struct SettingsFamily {
    PdoSettings pdo;
    bool storesChange = false;
};

// Full PDO settings, whatever the firmware version.
constexpr PdoSettings kFullPdo{.fromVersion = "", .full = true};

// NA1 shows PDO settings from version 01.09 and counts the event timer in 10 ms steps. K6 writes
// the timer only in cyclic mode and is the only family that stores node and filter changes.
constexpr FamilyTable<SettingsFamily> kSettingsFamilies{
    {DmuFamilyId::NA1, {{.fromVersion = "01.09", .eventTimerStepMs = 10}}},
    {DmuFamilyId::Profile, {kFullPdo}},
    {DmuFamilyId::K6, {{.fromVersion = "", .full = true, .eventTimerOnlyCyclic = true}, true}},
    {DmuFamilyId::NA1V1, {}},
    {DmuFamilyId::MemoryOnly, {}},
    {DmuFamilyId::None, {}},
};

} // namespace

const PdoSettings& PdoSettingsOf(DmuType type) { return kSettingsFamilies.of(type).pdo; }

bool HasFullPdoSettings(DmuType type) { return PdoSettingsOf(type).full; }

bool ShowsPdoSettings(DmuType type, const QString& version)
{
    const PdoSettings& pdo = PdoSettingsOf(type);
    // Full settings show for any version. Otherwise fromVersion must be set and the version at
    // least that; NA1 needs 01.09 or later.
    return pdo.full || (pdo.fromVersion && VersionAtLeast(version, QString::fromLatin1(pdo.fromVersion)));
}

QString NotAnsweringText(int node, int bitrateIndex)
{
    return localText("Der Transmitter antwortet nach dem Reset nicht unter Node-ID %1 mit Bitrate %2!",
                     "The transmitter does not answer at node ID %1 and bitrate %2 after the reset!")
        .arg(node)
        .arg(bitrateIndex);
}

bool StoresSettingsChange(DmuType type) { return kSettingsFamilies.of(type).storesChange; }

NodeChangeOutcome DeviceSettingsProcedures::changeNodeIdAndBitrate(int newNode, int newBitrate, int currentNode,
                                                                   int currentBitrate)
{
    NodeChangeOutcome outcome;
    // The operator is asked before the comparison, so Cancel returns the outcome as constructed
    // even when nothing would change.
    if (m_prompt.informationOkCancel(tr_id(Text::ConfirmResetToActivate)) != UserPrompt::Answer::Ok)
        return outcome;
    outcome.result = NodeChangeOutcome::Unchanged;
    if (newNode == currentNode && newBitrate == currentBitrate)
        return outcome;
    outcome.result = NodeChangeOutcome::Failed;
    // The result stays Failed until the reset succeeds. After a failed bitrate write,
    // nodeIdWritten tells the caller the node ID may already have changed.
    if (m_dmu.WriteNodeID(quint8(newNode)) != 0) {
        m_prompt.error(tr_id(Text::ProgrammingFailed));
        return outcome;
    }
    outcome.nodeIdWritten = true;
    if (m_dmu.WriteBitrate(quint8(newBitrate)) != 0) {
        m_prompt.error(tr_id(Text::ProgrammingFailed));
        return outcome;
    }
    quint32 returned = 0, status = 0;
    // A failed store is only an information box, and the reset still follows.
    if (StoresSettingsChange(m_dmu.Type) && m_dmu.StoreParameters(returned, status) != 0)
        m_prompt.information(tr_id(Text::StoreFailed));
    if (m_dmu.NMTResetNode() != 0) {
        m_prompt.error(tr_id(Text::SettingsResetFailed));
        return outcome;
    }
    outcome.result = NodeChangeOutcome::Reset;
    // At another bitrate the node can only be heard once the bus is opened at it, which the
    // caller does.
    if (newBitrate == currentBitrate) {
        // At an unchanged bitrate the node is looked for at its new ID. Otherwise answered is left
        // empty.
        outcome.answered = AnswersAfterReset(m_dmu, quint8(newNode));
        if (!*outcome.answered)
            m_prompt.error(NotAnsweringText(newNode, newBitrate));
    }
    return outcome;
}

bool DeviceSettingsProcedures::saveFilter(bool on, float cutOffFrequency)
{
    if (m_prompt.confirmYesCancel(tr_id(Text::ConfirmSaveFilter)) != UserPrompt::Answer::Yes)
        return false;
    quint32 returned = 0, status = 0;
    // Filter on is written as type 100, off as 0.
    if (m_dmu.WriteFilterType(on ? 100 : 0, returned, status) != 0) {
        m_prompt.error(tr_id(Text::ProgrammingFailed));
        return false;
    }
    if (m_dmu.WriteFilterConstant(cutOffFrequency, returned, status) != 0) {
        m_prompt.error(tr_id(Text::ProgrammingFailed));
        return false;
    }
    // Only families with storesChange store the filter. Others keep it without StoreParameters and
    // return true.
    if (StoresSettingsChange(m_dmu.Type) && m_dmu.StoreParameters(returned, status) != 0) {
        m_prompt.information(tr_id(Text::StoreFailed));
        return false;
    }
    return true;
}

quint8 DeviceSettingsProcedures::transmissionType(const PdoTransmission& pdo)
{
    switch (pdo.mode) {
    // Synchronous writes the SYNC count itself, so sending every 5th SYNC gives 5. Cyclic gives
    // 254, remote 253, and None 0.
    case PdoTransmission::Synchronous: return quint8(pdo.syncEvery);
    case PdoTransmission::Cyclic: return 254;
    case PdoTransmission::Remote: return 253;
    case PdoTransmission::None: break;
    }
    return 0;
}

quint16 DeviceSettingsProcedures::eventTimerToWrite(DmuType type, const PdoTransmission& pdo)
{
    const PdoSettings& settings = PdoSettingsOf(type);
    // With a step of 10, as on NA1, a timer of 3 is written as 30.
    int timer = pdo.eventTimer * settings.eventTimerStepMs;
    // On K6 any mode but cyclic writes 0.
    if (settings.eventTimerOnlyCyclic && pdo.mode != PdoTransmission::Cyclic)
        timer = 0;
    return quint16(timer);
}

bool DeviceSettingsProcedures::savePdoTransmission(const PdoTransmission& pdo)
{
    if (m_prompt.confirmYesCancel(tr_id(Text::ConfirmSavePdo)) != UserPrompt::Answer::Yes)
        return false;
    const DmuType type = m_dmu.Type;
    quint32 returned = 0, status = 0;
    if (m_dmu.WriteTransmissionType(transmissionType(pdo), returned, status) != 0) {
        m_prompt.error(tr_id(Text::ProgrammingFailed));
        return false;
    }
    if (m_dmu.WriteEventTimer(eventTimerToWrite(type, pdo), returned, status) != 0) {
        m_prompt.error(tr_id(Text::ProgrammingFailed));
        return false;
    }
    // Only families with full settings write auto operational.
    if (HasFullPdoSettings(type) && m_dmu.WriteAutoOperational(pdo.autoOperational, returned, status) != 0) {
        m_prompt.error(tr_id(Text::ProgrammingFailed));
        return false;
    }
    // Unlike the node and filter changes, PDO settings are always stored and the node reset.
    if (m_dmu.StoreParameters(returned, status) != 0) {
        m_prompt.information(tr_id(Text::StoreFailed));
        return false;
    }
    if (m_dmu.NMTResetNode() != 0) {
        m_prompt.error(tr_id(Text::SettingsResetFailed));
        return false;
    }
    return true;
}
