#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

class tCANopenDMU;

// Layer setting services (CiA 305) on 0x7E5/0x7E4, straight through the driver.
namespace lss {

constexpr quint32 kMasterId = 0x7E5;
constexpr quint32 kSlaveId = 0x7E4;
constexpr quint8 kSelectiveAnswer = 0x44;
constexpr int kSelectiveWaitMs = 1000;

struct Identity {
    quint32 vendorId = 0;
    quint32 productCode = 0;
    quint32 revisionNumber = 0;
    quint32 serialNumber = 0;
};

// The eight data bytes of a master frame: command specifier, then `argument` LSB first.
std::array<quint8, 8> frameData(quint8 commandSpecifier, quint32 argument);

// Switch state global: operation (waiting) or configuration. No answer exists; the driver status.
quint32 switchGlobal(bool configuration);

struct SelectiveOutcome {
    bool answered = false;     // a 0x44 on 0x7E4 came within the wait
    bool wrongAnswer = false;  // something else came on 0x7E4 (reported once)
    int failedWrite = -1;      // 0..3: the vendor/product/revision/serial frame the driver refused
    quint32 writeStatus = 0;
};
// Writes the four selective frames and waits `waitMs` from the last write; the wait always
// runs to its end, sleeping in the driver while the queue is empty.
SelectiveOutcome switchSelective(const Identity& identity, int waitMs = kSelectiveWaitMs);

// Message of the failed selective write: "Fehler bei CAN Write (VendorID)" ...
QString selectiveWriteErrorText(int failedWrite);

// An identity value as typed: decimal, or hexadecimal with "$" or "0x"; 0..0xFFFFFFFF.
bool parseIdentityValue(const QString& text, quint32& value);

// Identity object 0x1018 of the connected node, subindex 1..4.
struct IdentityRead {
    quint8 result = 0;
    quint32 value = 0;
    quint32 status = 0;
};
std::array<IdentityRead, 4> readIdentity(tCANopenDMU& dmu);

// ---------------------------------------------------------------------------
// The LSS master for commissioning: every confirmed service awaits its answer through the
// receive primitive, in a window that opens when the request can have left the wire.

namespace cs {
constexpr quint8 kSwitchGlobal = 0x04;
constexpr quint8 kConfigureNodeId = 0x11;
constexpr quint8 kConfigureBitTiming = 0x13;
constexpr quint8 kActivateBitTiming = 0x15;
constexpr quint8 kStoreConfiguration = 0x17;
constexpr quint8 kSwitchSelectiveVendor = 0x40; // 0x40..0x43, answered by 0x44
constexpr quint8 kIdentifyVendor = 0x46;        // 0x46..0x4B, answered by 0x4F
constexpr quint8 kIdentifyNonConfigured = 0x4C;
constexpr quint8 kIdentifyAnswer = 0x4F;
constexpr quint8 kIdentifyNonConfiguredAnswer = 0x50;
constexpr quint8 kFastscan = 0x51;
constexpr quint8 kInquireVendor = 0x5A; // 0x5A..0x5D identity, 0x5E node-ID
constexpr quint8 kInquireNodeId = 0x5E;
} // namespace cs

// The node-ID of a slave that has none yet.
constexpr quint8 kUnconfiguredNodeId = 0xFF;
// Answer windows: the confirmed services get the program's LSS answer time; Fastscan and the
// identify services, where silence is an answer too, a short one per request.
constexpr int kAnswerWindowMs = 1000;
constexpr int kScanWindowMs = 25;

enum class Result {
    Ok,
    NoAnswer,    // nothing within the window
    WriteFailed, // the adapter refused the request (`status`)
    Refused,     // the slave answered with an error code (`errorCode`, `specificError`)
    Stopped,     // the caller asked to stop
    Lost,        // Fastscan: slaves answered its start, but no identity could be confirmed
};

struct Reply {
    Result result = Result::Ok;
    quint32 status = 0;
    quint8 errorCode = 0;
    quint8 specificError = 0;
    quint32 value = 0; // inquire: the value; identify: 1 when some slave answered
    bool ok() const { return result == Result::Ok; }
};

// Identity ranges of the identify remote slave service (bounds included).
struct IdentityRange {
    quint32 vendorId = 0;
    quint32 productCode = 0;
    quint32 revisionLow = 0, revisionHigh = 0xFFFFFFFF;
    quint32 serialLow = 0, serialHigh = 0xFFFFFFFF;
};

// One line of text for a failed reply of service `commandSpecifier`.
QString replyText(quint8 commandSpecifier, const Reply& reply);
QString identityText(const Identity& identity); // "vendor product revision serial", hexadecimal

class Master {
public:
    // `bitrateIndex`: the open bus's bitrate, for the requests' and answers' wire time.
    explicit Master(int bitrateIndex, int answerWindowMs = kAnswerWindowMs, int scanWindowMs = kScanWindowMs);

    // Asked between the requests of a long service (Fastscan); false stops it.
    void setKeepGoing(std::function<bool()> keepGoing) { m_keepGoing = std::move(keepGoing); }
    int bitrateIndex() const { return m_bitrateIndex; }
    int scanWindowMs() const { return m_scanWindowMs; }

    Reply switchGlobal(bool configuration);
    // Returns as soon as the selected slave answered.
    Reply switchSelective(const Identity& identity);
    Reply configureNodeId(quint8 nodeId);
    Reply configureBitTiming(quint8 tableIndex); // table 0 (CiA 301 bitrates)
    // Tells the slaves in configuration state to switch after `delayMs`, then waits that delay
    // and the same again after the switch, as CiA 305 wants of the master; no answer exists.
    // Between the two the caller may reopen its own adapter (`atSwitch`).
    Reply activateBitTiming(quint16 delayMs, const std::function<void()>& atSwitch = {});
    Reply storeConfiguration();
    // 0x5A..0x5E of the slave in configuration state: `value` holds what it sent.
    Reply inquire(quint8 commandSpecifier);
    // Ok with value 1 when some slave in the ranges answered, 0 when none did.
    Reply identifyRemote(const IdentityRange& range);
    Reply identifyNonConfigured();
    // One Fastscan request; Ok with value 1 when some slave answered.
    Reply fastscanStep(quint32 idNumber, quint8 bitChecked, quint8 lssSub, quint8 lssNext);
    // Finds the lowest identity among the non-configured slaves in waiting state and switches
    // that one into configuration state; known parts of the identity shorten the scan. NoAnswer
    // when none answers the opening request.
    Reply fastscan(Identity& found, std::optional<quint32> vendorId = {}, std::optional<quint32> productCode = {});
    Reply fastscanRound(Identity& found, std::optional<quint32> vendorId, std::optional<quint32> productCode);
    // Waits until every request written can have left the wire: an unconfirmed one (the switch
    // back to waiting) must not be dropped by a close of the adapter right after it.
    void settle();
    // Requests written so far (Fastscan's steps included).
    int requests() const { return m_requests; }

private:
    quint32 write(const std::array<quint8, 8>& data);
    // Awaits a frame on 0x7E4 whose first byte is `answer`; `window` counted from the wire.
    bool await(quint8 answer, int windowMs, std::array<quint8, 8>* data = nullptr);
    Reply confirmed(quint8 commandSpecifier, const std::array<quint8, 8>& data);
    Reply unconfirmed(const std::array<quint8, 8>& data, quint8 answer, int windowMs);
    bool stopped() const { return m_keepGoing && !m_keepGoing(); }

    int m_bitrateIndex;
    int m_answerWindowMs;
    int m_scanWindowMs;
    qint64 m_frameNs; // the longest an LSS frame holds the wire
    QElapsedTimer m_clock;
    qint64 m_wireFreeNs = 0; // when every request written can have left the wire
    std::function<bool()> m_keepGoing;
    int m_requests = 0;
};

} // namespace lss
