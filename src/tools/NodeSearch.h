#pragma once

#include "transmitter/CANopenDMU.h"

#include <QString>
#include <QStringList>

#include <optional>

class UserPrompt;

// One line of the search list, as the window shows it and Copy writes it.
// The measuring range of a row in the transmitter's unit, with the decimals its text shows.
struct NodeSearchRange {
    double start = 0.0;
    double end = 0.0;
    QString unit;
    int decimals = 0;
};

struct NodeSearchRow {
    int node = 0;
    QString type;
    QString range;
    QString serialNumber;
    QString productCode;
    std::optional<NodeSearchRange> rangeValues; // the numbers of `range`

    // The list's five columns: node ID, type, range, S#, P#.
    QStringList cells() const { return {QString::number(node), type, range, serialNumber, productCode}; }
};

// One line of the list as Copy and `kestrel-cli search` write it: every cell followed by a tab.
QString SearchListLine(const QStringList& cells);
// The adapter's refusal of the search: its status text, or the status word in hexadecimal.
QString SearchRefusedText(quint32 status);
// The adapter lost while the search ran: its status text and the driver's own words.
QString SearchLostText(quint32 status);

// What the front end sees of a running search.
class NodeSearchListener {
public:
    virtual ~NodeSearchListener() = default;
    // The search is at `node` of a range ending in `last`; false asks it to stop.
    // Also called now and then while it waits for answers.
    virtual bool progress(int node, int last) = 0;
    // A node to list, in node order.
    virtual void found(const NodeSearchRow& row) = 0;
    // A node answered the probe but its identification failed with `error` (a read that
    // failed, or no answer at all); `row` holds what could be read of it and is listed all
    // the same. The search goes on with the next node.
    virtual void identificationFailed(const NodeSearchRow& row, const QString& error) = 0;
};

struct NodeSearchOptions {
    int first = 1;
    int last = 127;
    int timeoutMillis = 100;
    // Bitrate index of the open bus: how long the probes of the parallel search take on the wire.
    int bitrateIndex = 3;
    // Probe and identify one node after the other (a full timeout per absent node)
    // instead of probing the whole range at once.
    bool oneByOne = false;
    AccessCodes codes = AccessCodes::defaults();
    UserPrompt* prompt = nullptr; // reports the failed reads of an identification; may be null
};

struct NodeSearchOutcome {
    bool stopped = false;
    // Nonzero when the adapter refused every probe (or every read): its status word.
    quint32 refusedStatus = 0;
    // Nonzero when the adapter refused a request of an identification (it was lost while the
    // search ran): its status word. The search ended there.
    quint32 lostStatus = 0;
};

// Finds the transmitters on the open bus between options.first and options.last (kept
// within 1..127). The probe, an upload of the vendor ID, goes to every node of the range
// back to back; the answers are collected until every probe is answered, or one timeout
// after the last probe and the answers can have crossed the wire at the bus's bitrate (and
// after the last answer); then only the nodes that answered are identified, in node order,
// each on a fresh object.
NodeSearchOutcome runNodeSearch(const NodeSearchOptions& options, NodeSearchListener& listener);
