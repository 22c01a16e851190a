#pragma once
// Commissioning a line of new transmitters over LSS: find the ones without a node-ID by
// Fastscan and give each the next free node-ID; one procedure for the window and the CLI.

#include "tools/LayerSettingServices.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace lss {

struct AssignmentOptions {
    int startNodeId = 1;
    bool store = false;
    // Known parts of the identity shorten each Fastscan.
    std::optional<quint32> vendorId, productCode;
    int bitrateIndex = 3;
    int answerWindowMs = kAnswerWindowMs;
    int scanWindowMs = kScanWindowMs;
    // SDO time-out of the search for node-IDs in use and of the check at the new node-ID.
    int sdoTimeoutMs = 100;
    // How long the transmitters may take to start again after the reset of the check.
    int bootWaitMs = 2000;
};

// Where one transmitter is at the end: the old node-ID (none, for a new one) or the new one.
struct AssignmentRow {
    Identity identity;
    int newNodeId = 0;      // 0: it kept its old node-ID
    bool stored = false;    // the new node-ID survives a power-off
    bool verified = false;  // after a reset it answered at the new node-ID with its identity
    bool confirmed = false; // it confirmed the node-ID (else it may or may not have taken it)
    QString error;          // empty when every step went well

    bool atNewId() const { return newNodeId != 0; }
    // One line, as the list shows and Copy and the CLI write it.
    QString text() const;
};

class AssignmentListener {
public:
    virtual ~AssignmentListener() = default;
    // What the procedure does now; false asks it to stop (at the next safe point: a transmitter
    // in the middle of its configuration is finished first).
    virtual bool progress(const QString& step) = 0;
    // A row is complete or changed (the check at the end updates rows already reported).
    virtual void row(int index, const AssignmentRow& row) = 0;
};

struct AssignmentOutcome {
    std::vector<AssignmentRow> rows;
    bool stopped = false;
    QString error; // the procedure ended early: the bus refused, no node-ID free, ...
    bool allWell() const;
};

// The scan alone: every non-configured transmitter's identity, lowest first. Each found one
// waits in configuration state (so the next Fastscan passes it by) until the end, when all go
// back to waiting.
struct ScanOutcome {
    std::vector<Identity> found;
    Reply reply; // not Ok (and not NoAnswer) when the scan ended early
    QString error;
};
ScanOutcome scanNonConfigured(Master& master, std::optional<quint32> vendorId = {},
                              std::optional<quint32> productCode = {});

// Fastscan, then for each transmitter found: configure node-ID (the next free from the start,
// skipping node-IDs that answer on the bus), store (when asked), back to waiting; at the end a
// reset of each at its new node-ID and a read of its identity there.
AssignmentOutcome assignNodeIds(const AssignmentOptions& options, AssignmentListener& listener);

// The node-ID of the transmitter with `identity` (switched selectively), stored when asked, and
// back to waiting. The row says where it is.
AssignmentRow setNodeIdByIdentity(Master& master, const Identity& identity, quint8 nodeId, bool store);

// The next node-ID from `from` that is not in `used`; 0 when none is left below 128.
int nextFreeNodeId(int from, const std::set<int>& used);

} // namespace lss
