/*
 * Commissions transmitters over LSS. assignNodeIds first runs a node search that collects the
 * node-IDs already answering, then repeats Fastscan and gives each transmitter it finds the next
 * free node-ID through configureAndRelease, and finally verify resets each one at its new node-ID
 * and reads back its identity. The UsedIds set is shared by the search and the assignment loop, so
 * a node-ID given here is skipped for later transmitters. scanNonConfigured and
 * setNodeIdByIdentity reuse the same Master calls for a scan alone and for one selectively
 * switched transmitter. Each row goes to the listener when complete and again when the check
 * changes it.
 */
#include "tools/LssAssignment.h"

#include "can/FrameReceive.h"
#include "tools/NodeSearch.h"
#include "transmitter/CANopenDMU.h"

#include <algorithm>

namespace lss {

namespace {

// A transmitter counts as found again only when all four identity fields match.
bool sameIdentity(const Identity& a, const Identity& b)
{
    return a.vendorId == b.vendorId && a.productCode == b.productCode && a.revisionNumber == b.revisionNumber
           && a.serialNumber == b.serialNumber;
}

// The node-IDs that answer on the bus: the node search, which also stops when asked.
class UsedIds : public NodeSearchListener {
public:
    explicit UsedIds(AssignmentListener& listener) : m_listener(listener) {}
    bool progress(int node, int last) override
    {
        return m_listener.progress(QStringLiteral("Searching for node IDs in use: %1 of %2").arg(node).arg(last));
    }
    void found(const NodeSearchRow& row) override { used.insert(row.node); }
    // A node that answered the probe but failed identification still holds its node-ID, so it is
    // counted as used too.
    void identificationFailed(const NodeSearchRow& row, const QString&) override { used.insert(row.node); }

    std::set<int> used;

private:
    AssignmentListener& m_listener;
};

// Resets each transmitter at its new node-ID and reads its identity there.
void verify(const AssignmentOptions& options, AssignmentOutcome& outcome, AssignmentListener& listener)
{
    // Holds the COB-IDs of the expected boot-up messages, 0x700 plus the node-ID (node 12 gives
    // 0x70C); only rows whose reset was written are waited for, but every row at a new node-ID is
    // still checked below.
    std::set<quint32> waiting;
    for (const AssignmentRow& row : outcome.rows) {
        if (!row.atNewId())
            continue;
        tCANopenPEAK nmt;
        nmt.NodeID = quint8(row.newNodeId);
        if (nmt.NMTResetCommunication() == 0)
            waiting.insert(0x700u + quint32(row.newNodeId));
    }
    if (waiting.empty())
        return;
    listener.progress(QStringLiteral("Waiting for the transmitters to start at their new node IDs"));
    // Their boot-up messages, or the wait's end for those that never send one.
    AwaitFrame(FrameKind::StandardData, DeadlineInMicros(qint64(options.bootWaitMs) * 1000), [&waiting](const ReceivedFrame& f) {
        // Only a frame whose first byte is 0 ends a node's wait; frames on IDs not in the set
        // erase nothing.
        if (f.len >= 1 && f.data[0] == 0)
            waiting.erase(f.id);
        // True ends the wait early, once every expected node has booted.
        return waiting.empty();
    });
    for (size_t i = 0; i < outcome.rows.size(); ++i) {
        AssignmentRow& row = outcome.rows[i];
        if (!row.atNewId())
            continue;
        listener.progress(QStringLiteral("Checking node ID %1").arg(row.newNodeId));
        tCANopenDMU dmu;
        dmu.NodeID = quint8(row.newNodeId);
        // SDOTimeout is 16 bits wide: 0 becomes 1 and 100000 becomes 65535.
        dmu.SDOTimeout = quint16(std::clamp(options.sdoTimeoutMs, 1, 65535));
        Identity read;
        quint32* parts[4] = {&read.vendorId, &read.productCode, &read.revisionNumber, &read.serialNumber};
        bool answered = true;
        // Reads subindexes 1 to 4 of 0x1018 into vendor, product, revision and serial, in that
        // order; the first unanswered read ends the loop.
        for (int sub = 0; sub < 4 && answered; ++sub) {
            quint32 status = 0;
            answered = dmu.SDORead(0x1018, quint8(sub + 1), *parts[sub], status) == 0;
        }
        QString problem;
        if (!answered && !row.confirmed) {
            // Its request went unanswered and nobody answers at the node-ID: it never took it.
            problem = QStringLiteral("does not answer at node ID %1 after a reset either").arg(row.newNodeId);
            // With 0 the row reads "unchanged" in text(), and its error still keeps allWell false.
            row.newNodeId = 0;
        } else if (!answered) {
            problem = QStringLiteral("does not answer at node ID %1 after a reset").arg(row.newNodeId);
        } else if (!sameIdentity(read, row.identity)) {
            problem = QStringLiteral("node ID %1 answers with another identity (%2)").arg(row.newNodeId).arg(identityText(read));
        }
        row.verified = problem.isEmpty();
        if (!problem.isEmpty())
            row.error = row.error.isEmpty() ? problem : row.error + QStringLiteral("; ") + problem;
        listener.row(int(i), row);
    }
}

} // namespace

// Builds, e.g., "<identity> -> 12, stored, answers at 12", or "<identity> -> unchanged (still
// without node ID)", with ": " and the error appended when there is one.
QString AssignmentRow::text() const
{
    QString line = identityText(identity);
    if (atNewId()) {
        line += QStringLiteral(" -> %1").arg(newNodeId);
        line += stored ? QStringLiteral(", stored") : QStringLiteral(", not stored (kept until power-off)");
        if (verified)
            line += QStringLiteral(", answers at %1").arg(newNodeId);
    } else {
        line += QStringLiteral(" -> unchanged (still without node ID)");
    }
    if (!error.isEmpty())
        line += QStringLiteral(": ") + error;
    return line;
}

bool AssignmentOutcome::allWell() const
{
    // False when stopped, when the procedure failed or when any row has an error; an outcome with
    // no rows and no error counts as well.
    return !stopped && error.isEmpty()
           && std::all_of(rows.begin(), rows.end(), [](const AssignmentRow& r) { return r.error.isEmpty(); });
}

int nextFreeNodeId(int from, const std::set<int>& used)
{
    // from 0 or below starts at 1; with from 5 and used {5, 6} the result is 7, and with every ID
    // from `from` to 127 used it is 0.
    for (int id = std::max(from, 1); id <= 127; ++id)
        if (!used.count(id))
            return id;
    return 0;
}

ScanOutcome scanNonConfigured(Master& master, std::optional<quint32> vendorId, std::optional<quint32> productCode)
{
    ScanOutcome outcome;
    // Each slave that answers is left in configuration state, so the next Fastscan passes it by;
    // the loop ends at the first reply that is not Ok.
    for (;;) {
        Identity identity;
        outcome.reply = master.fastscan(identity, vendorId, productCode);
        if (!outcome.reply.ok())
            break;
        // A slave that answers Fastscan also in configuration state would be found for ever.
        if (std::any_of(outcome.found.begin(), outcome.found.end(), [&](const Identity& i) { return sameIdentity(i, identity); })) {
            outcome.error = QStringLiteral("%1 answered Fastscan again in configuration state").arg(identityText(identity));
            break;
        }
        outcome.found.push_back(identity);
    }
    // NoAnswer means no non-configured slave is left, the normal end, so the reply is reset; any
    // other result becomes the error unless the repeated-answer error is already set.
    if (outcome.reply.result == Result::NoAnswer)
        outcome.reply = Reply{};
    else if (outcome.error.isEmpty())
        outcome.error = replyText(cs::kFastscan, outcome.reply);
    // Whatever happened, every slave goes back to waiting.
    master.switchGlobal(false);
    master.settle();
    return outcome;
}

// The slave in configuration state gets `nodeId`, stored when asked, and all go back to waiting.
// Returns the reply of the configure request; `back` gets the switch's.
static Reply configureAndRelease(Master& master, AssignmentRow& row, quint8 nodeId, bool store, Reply& back)
{
    const Reply configured = master.configureNodeId(nodeId);
    // Written but unanswered: it may have taken it; the check after the reset tells.
    if (configured.ok() || configured.result == Result::NoAnswer)
        row.newNodeId = nodeId;
    // Only an answered configure counts as confirmed; verify clears the node-ID of an unconfirmed
    // row that then does not answer.
    row.confirmed = configured.ok();
    if (!configured.ok())
        row.error = replyText(cs::kConfigureNodeId, configured);
    // Storing is asked only after a confirmed configure.
    if (configured.ok() && store) {
        const Reply stored = master.storeConfiguration();
        row.stored = stored.ok();
        if (!stored.ok())
            row.error = QStringLiteral("not stored: ") + replyText(cs::kStoreConfiguration, stored);
    }
    // The switch back runs after every outcome, so the slave always leaves configuration state;
    // its error is kept only when no earlier step failed.
    back = master.switchGlobal(false);
    if (!back.ok() && row.error.isEmpty())
        row.error = replyText(cs::kSwitchGlobal, back);
    return configured;
}

AssignmentRow setNodeIdByIdentity(Master& master, const Identity& identity, quint8 nodeId, bool store)
{
    AssignmentRow row;
    row.identity = identity;
    const Reply selected = master.switchSelective(identity);
    // Without a selection nothing was configured: the row keeps node-ID 0 and no switch back is
    // sent.
    if (!selected.ok()) {
        row.error = replyText(cs::kSwitchSelectiveVendor, selected);
        return row;
    }
    Reply back;
    configureAndRelease(master, row, nodeId, store, back);
    master.settle();
    return row;
}

AssignmentOutcome assignNodeIds(const AssignmentOptions& options, AssignmentListener& listener)
{
    AssignmentOutcome outcome;
    NodeSearchOptions search;
    search.first = std::clamp(options.startNodeId, 1, 127);
    search.last = 127;
    search.timeoutMillis = options.sdoTimeoutMs;
    search.bitrateIndex = options.bitrateIndex;
    UsedIds used(listener);
    // Fills used.used before any Fastscan, so node-IDs already on the bus are never given.
    const NodeSearchOutcome searched = runNodeSearch(search, used);
    if (searched.stopped) {
        outcome.stopped = true;
        return outcome;
    }
    if (searched.refusedStatus != 0) {
        outcome.error = SearchRefusedText(searched.refusedStatus);
        return outcome;
    }

    Master master(options.bitrateIndex, options.answerWindowMs, options.scanWindowMs);
    bool stopAsked = false;
    // Once the listener answers false, stopAsked stays set and the listener is not asked again;
    // Master gets the same check, and the loop calls it after each row.
    auto keepGoing = [&] {
        if (!stopAsked && !listener.progress(QStringLiteral("Fastscan: transmitter %1").arg(outcome.rows.size() + 1)))
            stopAsked = true;
        return !stopAsked;
    };
    master.setKeepGoing(keepGoing);
    // Nobody may still be in configuration state from earlier work: it would take the node-ID too.
    const Reply reset = master.switchGlobal(false);
    if (!reset.ok()) {
        outcome.error = replyText(cs::kSwitchGlobal, reset);
        return outcome;
    }
    std::vector<Identity> refused;
    bool busFailed = false;
    for (;;) {
        Identity identity;
        const Reply scanned = master.fastscan(identity, options.vendorId, options.productCode);
        if (scanned.result == Result::Stopped) {
            outcome.stopped = true;
            break;
        }
        // No answer means no non-configured transmitter is left, the normal end of the loop.
        if (scanned.result == Result::NoAnswer)
            break;
        if (!scanned.ok()) {
            outcome.error = replyText(cs::kFastscan, scanned);
            // Only a write failure counts as a failed bus; other scan errors still let the check
            // run.
            busFailed = scanned.result == Result::WriteFailed;
            break;
        }
        // A transmitter that refused its node-ID and still has none is found first every time.
        if (std::any_of(refused.begin(), refused.end(), [&](const Identity& i) { return sameIdentity(i, identity); })) {
            // Releases the transmitter this Fastscan left in configuration state before the loop
            // ends; the same is done when no node-ID is free.
            master.switchGlobal(false);
            outcome.error = QStringLiteral("%1 refused its node ID and answers Fastscan first: take it off the bus to go on")
                                .arg(identityText(identity));
            break;
        }
        const int nodeId = nextFreeNodeId(options.startNodeId, used.used);
        if (nodeId == 0) {
            master.switchGlobal(false);
            outcome.error = QStringLiteral("no free node ID left from %1 to 127").arg(options.startNodeId);
            break;
        }
        listener.progress(QStringLiteral("Giving %1 node ID %2").arg(identityText(identity)).arg(nodeId));
        AssignmentRow row;
        row.identity = identity;
        Reply back;
        const Reply configured = configureAndRelease(master, row, quint8(nodeId), options.store, back);
        // This also covers an unanswered configure, where the transmitter may hold the node-ID, so
        // it is not given again.
        if (row.atNewId())
            used.used.insert(nodeId);
        // A refused transmitter keeps no node-ID and would be found first by the next scan;
        // remembering it lets the loop end instead of repeating.
        if (configured.result == Result::Refused)
            refused.push_back(identity);
        outcome.rows.push_back(row);
        listener.row(int(outcome.rows.size()) - 1, row);
        // The row is reported first, then a failed write or switch back ends the loop and skips
        // the check.
        if (configured.result == Result::WriteFailed) {
            outcome.error = replyText(cs::kConfigureNodeId, configured);
            busFailed = true;
            break;
        }
        if (!back.ok()) {
            outcome.error = replyText(cs::kSwitchGlobal, back);
            busFailed = true;
            break;
        }
        if (!keepGoing()) {
            outcome.stopped = true;
            break;
        }
    }
    master.settle();
    // Stopped: the operator wants it over; the rows say where each transmitter is.
    if (!outcome.stopped && !busFailed)
        verify(options, outcome, listener);
    return outcome;
}

} // namespace lss
