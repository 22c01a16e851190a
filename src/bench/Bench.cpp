#include "bench/Bench.h"

#include "app/ResourceHandler.h"
#include "app/TextIds.h"
#include "can/DriverBinding.h"
#include "common/KestrelError.h"

#include "SimBus.h"
#include "TransmitterNode.h"

#include <algorithm>

tBench::~tBench()
{
    if (m_open)
        m_channel.CloseCAN();
}

Settings::MainSettings tBench::readMain(bool& corrupt)
{
    try {
        return Settings::readMain();
    } catch (const eKestrel&) {
        corrupt = true;
        return Settings::MainSettings::corruptFallback();
    }
}

Settings::PcanSettings tBench::readAdapterSettings(bool& corrupt)
{
    try {
        return Settings::readPcan();
    } catch (const eKestrel&) {
        corrupt = true;
        return Settings::PcanSettings{};
    }
}

tBench::Adapter tBench::checkAdapter(const Settings::PcanSettings& pcan, std::optional<int> hardware)
{
    // The command line's hardware type, when given, overrides the settings file's value.
    const int type = hardware.value_or(pcan.hardware);
    // Checked before narrowing: 256 must not become type 0.
    if (type < 0 || type > 255 || !DriverBinding::isKnownHardwareType(quint8(type)))
        throw eDriver(QStringLiteral("Unknown HW-Type!"));
    Adapter adapter;
    adapter.hardware = quint8(type);
    try {
        // A failure from ioPort() is rethrown as eDriver with its message, so callers catch a
        // single exception type here.
        adapter.ioPort = quint16(pcan.ioPort());
    } catch (const eKestrel& e) {
        throw eDriver(e.message());
    }
    if (pcan.irq < 0 || pcan.irq > 255)
        throw eDriver(QStringLiteral("[PCAN_Settings] IRQ %1 is outside 0..255").arg(pcan.irq));
    adapter.irq = quint8(pcan.irq);
    return adapter;
}

bool tBench::configureDriver(const DriverChoice& choice)
{
    QList<QPair<QString, QString>> section;
    bool readable = true;
    try {
        section = Settings::readDriverSection();
    } catch (const eKestrel&) {
        readable = false;
    }
    DriverBinding& binding = DriverBinding::instance();
    binding.release();
    binding.setConfig(DriverConfig::compose(section, choice.simulate, choice.driver, choice.options));
    return readable;
}

bool tBench::applyAccessCodes()
{
    Settings::AccessSettings access = Settings::AccessSettings::defaults();
    bool usable = true;
    try {
        access = Settings::readAccess();
    } catch (const eKestrel&) {
        usable = false;
    }
    m_dmu.Codes.calibration = AccessCodes::fromText(access.calibration);
    m_dmu.Codes.configuration = AccessCodes::fromText(access.configuration);
    m_dmu.Codes.memory = AccessCodes::fromText(access.memory);
    m_dmu.Codes.serviceModeWord = access.serviceMode;
    return usable;
}

void tBench::applySdoTimeout(int milliseconds)
{
    // Clamped into quint16's nonzero range, for example 0 becomes 1 and 70000 becomes 65535.
    m_dmu.SDOTimeout = quint16(std::clamp(milliseconds, 1, 65535));
}

quint32 tBench::open(int bitrateIndex, const Adapter& adapter)
{
    if (bitrateIndex < 0 || bitrateIndex > 255)
        throw eRange(QStringLiteral("No bitrate selected!"));
    // The bitrate is recorded and the bus marked open only when the driver reports status 0.
    const quint32 status = m_channel.InitCAN(quint8(bitrateIndex), adapter.hardware, adapter.ioPort, adapter.irq);
    if (status == 0) {
        m_open = true;
        m_dmu.BitrateIndex = quint8(bitrateIndex);
    }
    return status;
}

quint32 tBench::close()
{
    const quint32 status = m_channel.CloseCAN();
    if (status == 0)
        m_open = false;
    return status;
}

QString tBench::openFailureText(quint32 status)
{
    const QString detail = tCANopenPEAK::DriverErrorText();
    return tr_id(Text::InitializationFailed) + tCANopenPEAK::CANStatusText(status)
        + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail);
}

QString tBench::openWarning()
{
    return tCANopenPEAK::DriverErrorText();
}

QString tBench::closeFailureText(quint32 status)
{
    const QString detail = tCANopenPEAK::DriverErrorText();
    return tr_id(Text::CloseFailed) + tCANopenPEAK::CANStatusText(status)
        + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail);
}

tBench::SearchRange tBench::readSearchRange(bool& corrupt)
{
    SearchRange range;
    try {
        const Settings::SearchSettings s = Settings::readSearch();
        // A start below 1 is not treated as corrupt: for example 0 to 200 passes this check and is
        // then clamped to 1 to 127.
        if (s.startSearch > 127 || s.endSearch < s.startSearch || s.timeoutSearch < 0 || s.timeoutSearch > 65535) {
            corrupt = true;
            return range;
        }
        // Only 1..127 are node IDs; anything beyond would address other objects.
        range.first = std::clamp(s.startSearch, 1, 127);
        range.last = std::clamp(s.endSearch, 1, 127);
        range.timeoutMillis = s.timeoutSearch;
    } catch (const eKestrel&) {
        corrupt = true;
    }
    return range;
}

bool tBench::simulatorBound()
{
    const DriverBinding& binding = DriverBinding::instance();
    return binding.isBound() && binding.boundLibrary() == QLatin1String(DriverConfig::BuiltinSimulator);
}

bool tBench::applySimulatedPressure(int nodeId, std::optional<int> bitrateIndex, double pressure)
{
    if (!simulatorBound())
        return false;
    // The first simulated transmitter that matches receives the pressure. Nodes that are not
    // transmitters fail the cast and are skipped.
    for (const auto& node : ksim::globalBus().nodes()) {
        auto transmitter = std::dynamic_pointer_cast<ksim::TransmitterNode>(node);
        if (transmitter && transmitter->nodeId() == nodeId
            && (!bitrateIndex || transmitter->bitrateIndex() == *bitrateIndex)) {
            transmitter->setAppliedPressure(pressure);
            return true;
        }
    }
    return false;
}
