// kestrel-cli lss: commissioning new transmitters with the layer setting services (Fastscan,
// node-ID and bitrate assignment, inquiry); the switch services live with the development tools.
#include "cli/Cli.h"
#include "cli/CliSession.h"

#include "tools/LssAssignment.h"

namespace kcli {

namespace {

// Widened to qint64 so 32-bit identity values above 2^31 stay positive in JSON.
QJsonObject identityFacts(const lss::Identity& id)
{
    return {{QStringLiteral("vendor_id"), qint64(id.vendorId)},
            {QStringLiteral("product_code"), qint64(id.productCode)},
            {QStringLiteral("revision_number"), qint64(id.revisionNumber)},
            {QStringLiteral("serial_number"), qint64(id.serialNumber)}};
}

// An absent option gives nullopt, so no filter applies; a present one is parsed by identityIn,
// which names the option in its error.
std::optional<quint32> identityOption(const Options& o, const QString& name)
{
    if (!o.has(name))
        return std::nullopt;
    return identityIn(o.value(name), name);
}

// --window must lie in 1..10000 ms, else Fastscan's default window is used; the bitrate index
// comes from the session's device settings.
lss::Master master(Session& s)
{
    const int window = s.m_o.has(QStringLiteral("--window"))
        ? numberIn(s.m_o.value(QStringLiteral("--window")), 1, 10000, QStringLiteral("--window"))
        : lss::kScanWindowMs;
    return lss::Master(s.dmu.BitrateIndex, lss::kAnswerWindowMs, window);
}

// A reply that is not Ok as the run's failure: exit 1, with the driver status or the slave's code.
int replyFailed(Session& s, quint8 commandSpecifier, const lss::Reply& reply)
{
    // Lost, Stopped and even Ok fall through the switch to the last line and are reported as
    // incomplete.
    const QString text = lss::replyText(commandSpecifier, reply);
    switch (reply.result) {
    case lss::Result::WriteFailed:
        return s.transferFailed(tCANopenPEAK::SdoWriteFailed, 0, reply.status, text);
    case lss::Result::NoAnswer: return s.output.fail(CliTransferFailed, failure::kTimeout, text);
    case lss::Result::Refused:
        return s.output.fail(CliTransferFailed, failure::kFailed, text,
                             {{QStringLiteral("error_code"), reply.errorCode},
                              {QStringLiteral("specific_error"), reply.specificError}});
    case lss::Result::Lost:
    case lss::Result::Stopped:
    case lss::Result::Ok: break;
    }
    return s.output.fail(CliTransferFailed, failure::kIncomplete, text);
}

// node is null unless the row reached its new ID; error is null when the row's text is empty.
QJsonObject rowFacts(const lss::AssignmentRow& row)
{
    QJsonObject facts = identityFacts(row.identity);
    facts.insert(QStringLiteral("node"), row.atNewId() ? QJsonValue(row.newNodeId) : QJsonValue(QJsonValue::Null));
    facts.insert(QStringLiteral("stored"), row.stored);
    facts.insert(QStringLiteral("verified"), row.verified);
    facts.insert(QStringLiteral("error"), row.error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(row.error));
    return facts;
}

// Identities found are printed and recorded even when the scan ends in an error, so partial
// results are kept.
int scan(Session& s)
{
    expectPositional(s.m_o, 1, 1, "scan [--vendor V [--product P]] [--window MS]");
    lss::Master m = master(s);
    const lss::ScanOutcome outcome =
        lss::scanNonConfigured(m, identityOption(s.m_o, QStringLiteral("--vendor")), identityOption(s.m_o, QStringLiteral("--product")));
    // Set to an empty array first, so the key is in the output even when nothing answers.
    s.output.set(QStringLiteral("identities"), QJsonArray());
    for (const lss::Identity& id : outcome.found) {
        s.output.line(lss::identityText(id));
        s.output.add(QStringLiteral("identities"), identityFacts(id));
    }
    // Only a failed write is reported with the driver status; any other error is reported as
    // incomplete with the outcome's text.
    if (!outcome.error.isEmpty()) {
        if (outcome.reply.result == lss::Result::WriteFailed)
            return replyFailed(s, lss::cs::kFastscan, outcome.reply);
        return s.output.fail(CliTransferFailed, failure::kIncomplete, outcome.error);
    }
    return CliOk;
}

// Assigns node IDs from --start upward to every unconfigured transmitter, then prints each row and
// decides the exit code from the whole outcome.
int assign(Session& s)
{
    expectPositional(s.m_o, 1, 1, "assign --start ID [--store] [--vendor V [--product P]] [--window MS]");
    if (!s.m_o.has(QStringLiteral("--start")))
        throw UsageError{QStringLiteral("lss assign needs --start ID (1 to 127)")};
    lss::AssignmentOptions options;
    options.startNodeId = numberIn(s.m_o.value(QStringLiteral("--start")), 1, 127, QStringLiteral("--start"));
    options.store = s.m_o.has(QStringLiteral("--store"));
    options.vendorId = identityOption(s.m_o, QStringLiteral("--vendor"));
    options.productCode = identityOption(s.m_o, QStringLiteral("--product"));
    options.bitrateIndex = s.dmu.BitrateIndex;
    // Building a master here reuses its --window check and default, so the scan window obeys the
    // same range as in scan.
    options.scanWindowMs = master(s).scanWindowMs();
    options.sdoTimeoutMs = s.searchTimeout;
    // Rows go out when complete: the check at the end may still add an error to one.
    struct Progress : lss::AssignmentListener {
        explicit Progress(QTextStream& err) : err(err) { }
        bool progress(const QString& step) override
        {
            // Repeated steps and the Fastscan and Searching messages are not printed, so the error
            // stream carries one line per distinct step.
            if (step != last && !step.startsWith(QLatin1String("Fastscan")) && !step.startsWith(QLatin1String("Searching")))
                err << step << Qt::endl;
            last = step;
            return true;
        }
        void row(int, const lss::AssignmentRow&) override { }
        QTextStream& err;
        QString last;
    } progress(s.err);
    s.output.set(QStringLiteral("start"), options.startNodeId);
    s.output.set(QStringLiteral("store"), options.store);
    const lss::AssignmentOutcome outcome = lss::assignNodeIds(options, progress);
    s.output.set(QStringLiteral("rows"), QJsonArray());
    // The outcome's own error wins; otherwise the first row with an error supplies the message.
    // Rows with errors at positions 2 and 4 and no outcome error report row 2's error.
    QString firstError = outcome.error;
    for (const lss::AssignmentRow& row : outcome.rows) {
        s.output.line(row.text());
        s.output.add(QStringLiteral("rows"), rowFacts(row));
        if (firstError.isEmpty())
            firstError = row.error;
    }
    // allWell alone decides success, not firstError.
    if (outcome.allWell())
        return CliOk;
    return s.output.fail(CliTransferFailed, failure::kFailed, firstError);
}

// Reads four positionals from index first; callers have already checked there are enough.
lss::Identity identityArguments(const Options& o, int first)
{
    return {identityIn(o.positional[first], QStringLiteral("VENDOR")),
            identityIn(o.positional[first + 1], QStringLiteral("PRODUCT")),
            identityIn(o.positional[first + 2], QStringLiteral("REVISION")),
            identityIn(o.positional[first + 3], QStringLiteral("SERIAL"))};
}

int setNodeId(Session& s)
{
    // Six positionals, because index 0 is the subcommand itself.
    expectPositional(s.m_o, 6, 6, "set-node-id VENDOR PRODUCT REVISION SERIAL ID [--store]");
    const lss::Identity identity = identityArguments(s.m_o, 1);
    const int nodeId = numberIn(s.m_o.positional[5], 1, 127, QStringLiteral("ID"));
    lss::Master m = master(s);
    const lss::AssignmentRow row = lss::setNodeIdByIdentity(m, identity, quint8(nodeId), s.m_o.has(QStringLiteral("--store")));
    s.output.set(QStringLiteral("row"), rowFacts(row));
    // A row that failed before taking its new ID prints no line, only the failure below.
    if (row.atNewId() || row.error.isEmpty())
        s.output.line(row.text());
    if (!row.error.isEmpty())
        return s.output.fail(CliTransferFailed, row.atNewId() ? failure::kFailed : failure::kTimeout, row.error);
    return CliOk;
}

int setBitrate(Session& s)
{
    const Options& o = s.m_o;
    // Two positionals are the subcommand and INDEX; six add the four identity parts at indices 2
    // to 5.
    if (o.positional.size() != 2 && o.positional.size() != 6)
        throw UsageError{QStringLiteral("usage: lss set-bitrate INDEX [VENDOR PRODUCT REVISION SERIAL] [--activate MS] [--store]")};
    const int index = numberIn(o.positional[1], 0, 7, QStringLiteral("INDEX"));
    std::optional<int> delay;
    if (o.has(QStringLiteral("--activate")))
        delay = numberIn(o.value(QStringLiteral("--activate")), 1, 65535, QStringLiteral("--activate"));
    lss::Master m = master(s);
    s.output.set(QStringLiteral("bitrate_index"), index);
    // With an identity that transmitter alone, else every one in configuration state.
    if (o.positional.size() == 6) {
        const lss::Reply selected = m.switchSelective(identityArguments(o, 2));
        if (!selected.ok())
            return replyFailed(s, lss::cs::kSwitchSelectiveVendor, selected);
    }
    const lss::Reply configured = m.configureBitTiming(quint8(index));
    if (!configured.ok())
        return replyFailed(s, lss::cs::kConfigureBitTiming, configured);
    s.output.line(QStringLiteral("bit timing %1 configured").arg(index));
    if (o.has(QStringLiteral("--store"))) {
        const lss::Reply stored = m.storeConfiguration();
        if (!stored.ok())
            return replyFailed(s, lss::cs::kStoreConfiguration, stored);
        s.output.line(QStringLiteral("stored"));
    }
    s.output.set(QStringLiteral("stored"), o.has(QStringLiteral("--store")));
    s.output.set(QStringLiteral("activated"), bool(delay));
    // Without --activate the bus stays at its bitrate; only a transmitter chosen by identity is
    // switched back, and none is without one.
    if (!delay) {
        // The one switched by its identity goes back to waiting; those switched before stay.
        const lss::Reply back = o.positional.size() == 6 ? m.switchGlobal(false) : lss::Reply{};
        m.settle();
        return back.ok() ? CliOk : replyFailed(s, lss::cs::kSwitchGlobal, back);
    }
    // Holds openBus's result from inside the callback, which has no other way to return it.
    int reopened = CliOk;
    // Between the two delays the adapter follows the transmitters to the new bitrate.
    const lss::Reply activated = m.activateBitTiming(quint16(*delay), [&] {
        s.bench.close();
        s.bitrate = index;
        reopened = s.openBus();
    });
    if (!activated.ok())
        return replyFailed(s, lss::cs::kActivateBitTiming, activated);
    // A failed reopen returns openBus's own exit code rather than a transfer failure.
    if (reopened != CliOk)
        return reopened;
    s.output.line(QStringLiteral("bit timing %1 active").arg(index));
    // A new master at the new index, because m still speaks at the old bitrate; its
    // switchGlobal(false) returns every transmitter to waiting.
    lss::Master atNewBitrate(index);
    const lss::Reply back = atNewBitrate.switchGlobal(false);
    atNewBitrate.settle();
    return back.ok() ? CliOk : replyFailed(s, lss::cs::kSwitchGlobal, back);
}

int inquire(Session& s)
{
    expectPositional(s.m_o, 1, 1, "inquire");
    lss::Master m = master(s);
    // names and keys run in parallel with the five inquire specifiers, which the loop reaches as
    // kInquireVendor + i, so those five must be consecutive in this order.
    static const char* const names[5] = {"Vendor ID: ", "Product Code: ", "Revision Number: ", "Serial Number: ", "Node ID: "};
    static const char* const keys[5] = {"vendor_id", "product_code", "revision_number", "serial_number", "node"};
    for (int i = 0; i < 5; ++i) {
        const quint8 cs = quint8(lss::cs::kInquireVendor + i);
        const lss::Reply reply = m.inquire(cs);
        // The first failed inquiry ends the loop; values already read stay in the output.
        if (!reply.ok())
            return replyFailed(s, cs, reply);
        s.output.line(QLatin1String(names[i]) + QString::number(reply.value));
        s.output.set(QLatin1String(keys[i]), qint64(reply.value));
    }
    return CliOk;
}

} // namespace

QString lssCommissioningUsage()
{
    return QStringLiteral(
        "  lss scan [--vendor V [--product P]] [--window MS]\n"
        "                                    Fastscan: the identity of every transmitter without a\n"
        "                                    node ID, one line each (vendor product revision serial)\n"
        "  lss assign --start ID [--store] [--vendor V [--product P]] [--window MS]\n"
        "                                    give each transmitter without a node ID the next free one\n"
        "                                    from ID (kept with --store) and check it after a reset\n"
        "  lss set-node-id VENDOR PRODUCT REVISION SERIAL ID [--store]\n"
        "                                    the node ID of the transmitter with this identity\n"
        "  lss set-bitrate INDEX [VENDOR PRODUCT REVISION SERIAL] [--activate MS] [--store]\n"
        "                                    bit timing 0..7 (table 0) of the transmitter with this\n"
        "                                    identity, else of those in configuration state; --activate\n"
        "                                    switches them and the bus after MS ms\n"
        "  lss inquire                       identity and node ID of the one in configuration state\n"
        "                                    (--window: Fastscan's answer window, default 25 ms)\n");
}

// An unknown subcommand returns false and leaves exitCode unchanged; the lss key is set in the
// output either way.
bool runLssCommissioning(Session& s, int& exitCode)
{
    const QString what = s.m_o.positional.value(0);
    s.output.set(QStringLiteral("lss"), what);
    if (what == QLatin1String("scan"))
        exitCode = scan(s);
    else if (what == QLatin1String("assign"))
        exitCode = assign(s);
    else if (what == QLatin1String("set-node-id"))
        exitCode = setNodeId(s);
    else if (what == QLatin1String("set-bitrate"))
        exitCode = setBitrate(s);
    else if (what == QLatin1String("inquire"))
        exitCode = inquire(s);
    else
        return false;
    return true;
}

} // namespace kcli
