// kestrel-cli commands of the operator's device pages: node ID and bitrate, the user
// adjustment and the limit counters. They run the same procedures as the pages; their
// questions are answered with the default (go ahead), as every box of the command line is.
#include "cli/Cli.h"
#include "cli/CliFacts.h"
#include "cli/CliSession.h"

#include "common/NumberFormat.h"
#include "tools/Adjustment.h"
#include "tools/DevicePresentation.h"
#include "tools/DeviceSettings.h"
#include "tools/LimitCounters.h"
#include "tools/ReadBack.h"

#include <QLocale>

namespace kcli {

namespace {

// Shared by node-id and node-bitrate. It attaches, runs the page's procedure and, after a reset
// that changed the bitrate, reopens the bus at the new rate to check that the node answers there.
// The result then becomes a name and an exit code.
int changeNode(Session& s, int newNode, int newBitrate)
{
    if (const int rc = s.attach())
        return rc;
    s.output.set(QStringLiteral("node"), s.nodeId);
    s.output.set(QStringLiteral("bitrate"), s.bitrate);
    s.output.set(QStringLiteral("new_node"), newNode);
    s.output.set(QStringLiteral("new_bitrate"), newBitrate);
    NodeChangeOutcome outcome =
        DeviceSettingsProcedures(s.dmu, s.prompt).changeNodeIdAndBitrate(newNode, newBitrate, s.nodeId, s.bitrate);
    // The bus is moved only after a reset with a changed bitrate; a new node ID alone keeps the
    // current bus.
    if (outcome.result == NodeChangeOutcome::Reset && newBitrate != s.bitrate) {
        // The node can only be heard at its new bitrate: the bus moves there too.
        s.bench.close();
        // s.bitrate is updated before openBus so that the bus reopens at the new rate.
        s.bitrate = newBitrate;
        if (const int rc = s.openBus())
            return rc;
        outcome.answered = AnswersAfterReset(s.dmu, quint8(newNode));
        // A silent node is reported through the prompt's error, and that message is what
        // failWithMessages later returns.
        if (!*outcome.answered)
            s.prompt.error(NotAnsweringText(newNode, newBitrate));
    }
    // The array is indexed by outcome.result, so its order must follow NodeChangeOutcome's values:
    // Cancelled, Unchanged, Failed, Reset.
    static const char* const kResults[] = {"cancelled", "unchanged", "failed", "reset"};
    s.output.set(QStringLiteral("result"), QLatin1String(kResults[outcome.result]));
    s.output.set(QStringLiteral("node_id_written"), outcome.nodeIdWritten);
    // answered is present only when the check after a reset was run.
    if (outcome.answered)
        s.output.set(QStringLiteral("answered"), *outcome.answered);
    // Comparing the optional with false is true only when it holds false; an empty optional does
    // not match. An Unchanged result without a check therefore exits 0.
    if (outcome.result == NodeChangeOutcome::Failed || outcome.result == NodeChangeOutcome::Cancelled
        || outcome.answered == false)
        return s.output.failWithMessages(CliTransferFailed);
    // Only a reset prints the new pair; Unchanged prints nothing and still succeeds.
    if (outcome.result == NodeChangeOutcome::Reset)
        s.output.line(QStringLiteral("node ID %1, bitrate %2").arg(newNode).arg(newBitrate));
    return CliOk;
}

int nodeId(Session& s)
{
    expectPositional(s.m_o, 1, 1, "ID");
    // The ID must be from 1 to 127, and the current bitrate is kept.
    return changeNode(s, numberIn(s.m_o.positional[0], 1, 127, QStringLiteral("ID")), s.bitrate);
}

int nodeBitrate(Session& s)
{
    expectPositional(s.m_o, 1, 1, "INDEX");
    // The bitrate index must be from 0 to 7, and the current node ID is kept.
    return changeNode(s, s.nodeId, numberIn(s.m_o.positional[0], 0, 7, QStringLiteral("INDEX")));
}

// Without --unit the transmitter's own unit, as the adjustment page selects it on connect.
quint8 unitFor(Session& s, std::optional<quint8> unit)
{
    // An explicit --unit wins. Otherwise the transmitter's UnitIndex is used when it lies inside
    // the unit name list, and index 1 when it does not.
    return unit.value_or(s.dmu.UnitIndex < tCANopenDMU::PressureUnitNames().size() ? s.dmu.UnitIndex : 1);
}

// Reads the zero offset, or writes VALUE when one is given. VALUE is parsed before attach, so a
// bad number fails without any bus traffic. Values are converted between bar and the chosen unit
// in both directions.
int zeroOffset(Session& s)
{
    expectPositional(s.m_o, 0, 1, "[VALUE] [--unit NAME]");
    const std::optional<quint8> unit = unitOption(s.m_o);
    std::optional<double> typed;
    if (!s.m_o.positional.isEmpty()) {
        typed = parseTypedNumber(s.m_o.positional[0]);
        if (!typed)
            throw UsageError{QStringLiteral("VALUE: ") + typedNumberRefusal(s.m_o.positional[0])};
    }
    if (const int rc = s.attach())
        return rc;
    if (const int rc = s.requireReads(Session::kScalingReads))
        return rc;
    const quint8 u = unitFor(s, unit);
    s.output.set(QStringLiteral("node"), s.nodeId);
    s.output.set(QStringLiteral("unit"), tCANopenDMU::PressureUnitNames().at(u));
    AdjustmentProcedures adjustment(s.dmu, s.prompt);
    if (typed) {
        // The written value is recorded as typed, in the chosen unit; only the value passed to the
        // write is converted to bar.
        s.output.set(QStringLiteral("written"), *typed);
        return adjustment.writeZeroOffset(tCANopenDMU::ToBar(u, *typed)) ? CliOk
                                                                         : s.output.failWithMessages(CliTransferFailed);
    }
    // The read returns bar, which is converted back to the chosen unit with its display decimals
    // for the facts.
    const std::optional<double> bar = adjustment.readZeroOffset();
    if (!bar)
        return s.output.failWithMessages(CliTransferFailed);
    const QString text = PressureValueText(s.dmu, u, *bar);
    s.output.line(text + QLatin1Char(' ') + tCANopenDMU::PressureUnitNames().at(u));
    s.output.set(QStringLiteral("value"), shownValue(tCANopenDMU::FromBar(u, *bar), s.dmu.DisplayDecimals(u)));
    s.output.set(QStringLiteral("decimals"), s.dmu.DisplayDecimals(u));
    return CliOk;
}

int autoZero(Session& s)
{
    expectPositional(s.m_o, 0, 0, "");
    if (const int rc = s.attach())
        return rc;
    s.output.set(QStringLiteral("node"), s.nodeId);
    // Fails with the procedure's messages when the auto-zero does not succeed.
    return AdjustmentProcedures(s.dmu, s.prompt).autoZero() ? CliOk : s.output.failWithMessages(CliTransferFailed);
}

// The order must follow LimitCounter, because index i becomes LimitCounter(i) below.
const char* const kCounterWords[kLimitCounterCount] = {"over-pressure", "under-pressure", "over-temp", "under-temp"};

int limitCounter(Session& s)
{
    const char* shape = "read|reset over-pressure|under-pressure|over-temp|under-temp";
    expectPositional(s.m_o, 2, 2, shape);
    const QString what = s.m_o.positional[0];
    if (what != QLatin1String("read") && what != QLatin1String("reset"))
        throw UsageError{QStringLiteral("usage: limit-counter %1").arg(QLatin1String(shape))};
    // Stays empty when the word matches none of the four, which makes it a usage error.
    std::optional<LimitCounter> counter;
    for (int i = 0; i < kLimitCounterCount; ++i)
        if (s.m_o.positional[1] == QLatin1String(kCounterWords[i]))
            counter = LimitCounter(i);
    if (!counter)
        throw UsageError{QStringLiteral("usage: limit-counter %1").arg(QLatin1String(shape))};
    if (const int rc = s.attach())
        return rc;
    s.output.set(QStringLiteral("node"), s.nodeId);
    s.output.set(QStringLiteral("counter"), QLatin1String(kCounterWords[int(*counter)]));
    s.output.set(QStringLiteral("action"), what);
    // Support depends on the type learned at attach, so this check comes after attach and ends
    // with the usage exit code as unsupported.
    if (!HasLimitCounter(s.dmu.Type, *counter))
        return s.output.fail(CliUsage, failure::kUnsupported,
                             QStringLiteral("kestrel-cli: %1 has no %2 counter")
                                 .arg(DmuDisplayName(s.dmu.Type), QLatin1String(kCounterWords[int(*counter)])));
    LimitCounterProcedures counters(s.dmu, s.prompt);
    const std::optional<quint32> value =
        what == QLatin1String("read") ? counters.read(*counter) : counters.reset(*counter);
    if (!value)
        return s.output.failWithMessages(CliTransferFailed);
    s.output.line(QString::number(*value));
    s.output.set(QStringLiteral("value"), qint64(*value));
    return CliOk;
}

} // namespace

void addDeviceCommands(std::vector<CliCommand>& table)
{
    table.push_back({QStringLiteral("node-id"), {}, {},
                     QStringLiteral("  node-id ID                        give the transmitter a new node ID (written, stored\n"
                                    "                                    where needed, node reset)\n"),
                     true, nodeId});
    table.push_back({QStringLiteral("node-bitrate"), {}, {},
                     QStringLiteral("  node-bitrate INDEX                give the transmitter a new bitrate (index as --bitrate);\n"
                                    "                                    it listens at it after the reset\n"),
                     true, nodeBitrate});
    table.push_back({QStringLiteral("zero-offset"), {QStringLiteral("--unit")}, {},
                     QStringLiteral("  zero-offset [VALUE] [--unit NAME] read the zero offset, or write VALUE, store and reset\n"),
                     true, zeroOffset});
    table.push_back({QStringLiteral("auto-zero"), {}, {},
                     QStringLiteral("  auto-zero                         take the applied pressure as the range start, store, reset\n"),
                     true, autoZero});
    table.push_back({QStringLiteral("limit-counter"), {}, {},
                     QStringLiteral("  limit-counter read|reset over-pressure|under-pressure|over-temp|under-temp\n"
                                    "                                    read or reset a limit counter (N-A1, K-6*)\n"),
                     true, limitCounter});
}

} // namespace kcli
