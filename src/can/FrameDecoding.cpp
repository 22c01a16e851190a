/*
 * Turns trace frames into readable text: the identifier and data columns, a description of each
 * frame's role, and a filter over frames. DescribeFrame limits the length to 8 and sends extended
 * frames to the bootloader decoder and standard frames to standard(). standard() classifies a
 * frame by its function code (identifier bits 7-10) and its node (bits 0-6). SDO frames are then
 * decoded by the command specifier in the top three bits of byte 0. Bytes the trace blanked print
 * as "**", and an SDO value or subindex that was blanked is shown as hidden.
 */
#include "can/FrameDecoding.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

// The bootloader's frames (29-bit identifiers); the same as the firmware programmer sends.
constexpr quint32 kBlSetControl = 0x00000004;
constexpr quint32 kBlSetData = 0x00000005;
constexpr quint32 kBlGetControl = 0x00000006;
constexpr quint32 kBlGetData = 0x00000007;
constexpr quint32 kBlControlAnswer = 0x10000004;
constexpr quint32 kBlDataAnswer = 0x10000005;

// Upper-case hex with a 0x prefix and at least `digits` digits; hex(0x2B, 4) gives 0x002B.
QString hex(quint64 value, int digits)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// Reads four bytes as a little-endian 32-bit value.
quint32 le32(const quint8* b)
{
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

const QString kHiddenCode = QStringLiteral("access code (hidden)");

// `hidden`: the bytes the trace blanked (TraceFrame::hidden).
QString objectText(const quint8* d, quint8 hidden)
{
    // The index comes from bytes 1-2 in little-endian order, then the subindex; bytes xx 18 10 02
    // give 0x1018/02. Bit 3 of `hidden` replaces the subindex with "**".
    return hex(quint32(d[1]) | quint32(d[2]) << 8, 4) + QLatin1Char('/')
        + ((hidden & 0x08) ? QStringLiteral("**")
                           : QString::number(d[3], 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

QString segmentText(const quint8* d, bool withData)
{
    // The toggle is bit 4. With data, the byte count is 7 minus bits 1-3, and bit 0 marks the last
    // segment.
    QString text = QStringLiteral("toggle %1").arg((d[0] >> 4) & 1);
    if (withData)
        text += QStringLiteral(", %1 bytes").arg(7 - ((d[0] >> 1) & 7));
    if (withData && (d[0] & 1))
        text += QStringLiteral(", last");
    return text;
}

// An expedited value with the size the command byte states, or all four bytes when it states none.
QString expeditedValue(const quint8* d, quint8 hidden)
{
    // Any hidden bit among bits 4-7 (the data bytes) replaces the whole value. Bits 2-3 give the
    // unused byte count: for 0x4B, (0x4B >> 2) & 3 = 2, so the size is 2 and four hex digits are
    // shown.
    if (hidden & 0xF0)
        return kHiddenCode;
    if (!(d[0] & 0x01))
        return QStringLiteral("%1 (size not indicated)").arg(hex(le32(d + 4), 8));
    const int size = 4 - ((d[0] >> 2) & 3);
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value |= quint32(d[4 + i]) << (8 * i);
    return QStringLiteral("%1 (%2 %3)").arg(hex(value, 2 * size)).arg(size).arg(size == 1 ? "byte" : "bytes");
}

QString sdoCommon(const quint8* d, int specifier, quint8 hidden)
{
    // Specifiers 4 to 6 mean the same thing in both directions, and any other value prints as the
    // raw command byte.
    switch (specifier) {
    case 4: return QStringLiteral("abort %1: %2").arg(objectText(d, hidden), hex(le32(d + 4), 8));
    case 5: return QStringLiteral("block upload");
    case 6: return QStringLiteral("block download");
    default: return QStringLiteral("command %1").arg(hex(d[0], 2));
    }
}

QString sdoRequest(const quint8* d, quint8 hidden)
{
    const int ccs = d[0] >> 5;
    switch (ccs) {
    case 0: return QStringLiteral("download segment, ") + segmentText(d, true);
    // An initiate download: bit 1 marks an expedited value, and otherwise bit 0 says whether bytes
    // 4-7 hold the total size.
    case 1:
        if (d[0] & 0x02)
            return QStringLiteral("download %1 = %2").arg(objectText(d, hidden), expeditedValue(d, hidden));
        if (d[0] & 0x01)
            return QStringLiteral("download %1 segmented, %2 bytes").arg(objectText(d, hidden)).arg(le32(d + 4));
        return QStringLiteral("download %1 segmented").arg(objectText(d, hidden));
    case 2: return QStringLiteral("upload %1").arg(objectText(d, hidden));
    case 3: return QStringLiteral("upload segment, ") + segmentText(d, false);
    default: return sdoCommon(d, ccs, hidden);
    }
}

QString sdoAnswer(const quint8* d, quint8 hidden)
{
    const int scs = d[0] >> 5;
    // Answer specifiers are numbered differently from requests: 0 and 1 are segments, 2 starts an
    // upload and 3 confirms a download.
    switch (scs) {
    case 0: return QStringLiteral("upload segment, ") + segmentText(d, true);
    case 1: return QStringLiteral("download segment confirmed, ") + segmentText(d, false);
    case 2:
        if (d[0] & 0x02)
            return QStringLiteral("upload %1 = %2").arg(objectText(d, hidden), expeditedValue(d, hidden));
        if (d[0] & 0x01)
            return QStringLiteral("upload %1 segmented, %2 bytes").arg(objectText(d, hidden)).arg(le32(d + 4));
        return QStringLiteral("upload %1 segmented").arg(objectText(d, hidden));
    case 3: return QStringLiteral("download %1 confirmed").arg(objectText(d, hidden));
    default: return sdoCommon(d, scs, hidden);
    }
}

QString nmt(const TraceFrame& f)
{
    // A frame shorter than two bytes prints as plain NMT. Node byte 0 prints as all nodes.
    if (f.len < 2)
        return QStringLiteral("NMT");
    QString command;
    switch (f.data[0]) {
    case 0x01: command = QStringLiteral("start"); break;
    case 0x02: command = QStringLiteral("stop"); break;
    case 0x80: command = QStringLiteral("enter pre-operational"); break;
    case 0x81: command = QStringLiteral("reset"); break;
    case 0x82: command = QStringLiteral("reset communication"); break;
    default: command = QStringLiteral("command ") + hex(f.data[0], 2); break;
    }
    const QString node = f.data[1] == 0 ? QStringLiteral("all nodes") : QStringLiteral("node %1").arg(f.data[1]);
    return QStringLiteral("NMT %1 %2").arg(command, node);
}

QString nmtState(quint8 state)
{
    // Unlisted states fall back to their hex value.
    switch (state) {
    case 0x00: return QStringLiteral("boot-up");
    case 0x04: return QStringLiteral("stopped");
    case 0x05: return QStringLiteral("operational");
    case 0x7F: return QStringLiteral("pre-operational");
    default: return QStringLiteral("state ") + hex(state, 2);
    }
}

QString errorCode(quint8 code)
{
    return code == 0 ? QStringLiteral("ok") : QStringLiteral("error %1").arg(code);
}

QString lss(const TraceFrame& f, bool request)
{
    // standard() passes request for 0x7E5 and answer for 0x7E4. An empty frame gives the prefix
    // without its trailing ": ".
    const QString prefix = request ? QStringLiteral("LSS request: ") : QStringLiteral("LSS answer: ");
    if (f.len < 1)
        return prefix.chopped(2);
    const quint8* d = f.data;
    static const char* const kIdentity[] = {"vendor-ID", "product code", "revision number", "serial number"};
    QString text;
    switch (d[0]) {
    case 0x04:
        text = QStringLiteral("switch state global, ")
               + (d[1] == 1 ? QStringLiteral("configuration") : d[1] == 0 ? QStringLiteral("waiting") : hex(d[1], 2));
        break;
    // Commands 0x40-0x43 index the four identity names by their offset from 0x40, and read the
    // value from bytes 1-4.
    case 0x40: case 0x41: case 0x42: case 0x43:
        text = QStringLiteral("switch state selective, %1 %2").arg(QLatin1String(kIdentity[d[0] - 0x40]), hex(le32(d + 1), 8));
        break;
    case 0x44: text = QStringLiteral("switch state selective answered"); break;
    case 0x11:
        text = request ? QStringLiteral("configure node-ID %1").arg(d[1])
                       : QStringLiteral("configure node-ID, %1").arg(errorCode(d[1]));
        break;
    case 0x13:
        text = request ? QStringLiteral("configure bit timing, table %1 index %2").arg(d[1]).arg(d[2])
                       : QStringLiteral("configure bit timing, %1").arg(errorCode(d[1]));
        break;
    case 0x15: text = QStringLiteral("activate bit timing, delay %1 ms").arg(quint32(d[1]) | quint32(d[2]) << 8); break;
    case 0x17:
        text = request ? QStringLiteral("store configuration")
                       : QStringLiteral("store configuration, %1").arg(errorCode(d[1]));
        break;
    case 0x4C: text = QStringLiteral("identify non-configured remote slave"); break;
    case 0x4F: text = QStringLiteral("identify slave answered"); break;
    case 0x50: text = QStringLiteral("identify non-configured slave answered"); break;
    // For an answer, the inquired value from bytes 1-4 is added.
    case 0x5A: case 0x5B: case 0x5C: case 0x5D:
        text = QStringLiteral("inquire %1").arg(QLatin1String(kIdentity[d[0] - 0x5A]));
        if (!request)
            text += QLatin1Char(' ') + hex(le32(d + 1), 8);
        break;
    case 0x5E:
        text = request ? QStringLiteral("inquire node-ID") : QStringLiteral("inquire node-ID %1").arg(d[1]);
        break;
    default: text = QStringLiteral("command ") + hex(d[0], 2); break;
    }
    return prefix + text;
}

QString controlBits(quint8 control)
{
    // Bit n of the control byte, for n from 0 to 4, is named by kNames[n]; higher bits have no
    // name.
    static const char* const kNames[] = {"WRITE_UNLOCK", "ERASE_ONLY", "AUTO_ERASE", "AUTO_INC", "ACK"};
    QStringList names;
    for (int bit = 0; bit < 5; ++bit)
        if (control & (1 << bit))
            names << QLatin1String(kNames[bit]);
    return names.join(QLatin1Char(' '));
}

QString bootloader(const TraceFrame& f)
{
    const quint8* d = f.data;
    // The address is bytes 0-2 in little-endian order, the control is byte 4 and the command is
    // byte 5.
    auto address = [d] { return hex(quint32(d[0]) | quint32(d[1]) << 8 | quint32(d[2]) << 16, 6); };
    auto control = [d] {
        const QString bits = controlBits(d[4]);
        return bits.isEmpty() ? hex(d[4], 2) : QStringLiteral("%1 (%2)").arg(hex(d[4], 2), bits);
    };
    switch (f.id) {
    case kBlSetControl: {
        static const char* const kCommands[] = {"NOP", "RESET", "RST_CHKSM", "CHK_RUN"};
        // Commands past the four names print as hex instead of reading past the array.
        const QString command = d[5] < 4 ? QLatin1String(kCommands[d[5]]) : hex(d[5], 2);
        return QStringLiteral("Bootloader SetControlByte address %1, control %2, command %3").arg(address(), control(), command);
    }
    case kBlSetData: return QStringLiteral("Bootloader SetDataBytes");
    case kBlGetControl: return QStringLiteral("Bootloader GetControlByte");
    case kBlGetData: return QStringLiteral("Bootloader GetDataBytes");
    // A zero-length answer confirms a set, while an answer with data reports the control byte that
    // was read.
    case kBlControlAnswer:
        if (f.len == 0)
            return QStringLiteral("Bootloader control byte set");
        return QStringLiteral("Bootloader control byte: address %1, control %2").arg(address(), control());
    case kBlDataAnswer:
        return f.len == 0 ? QStringLiteral("Bootloader data bytes written") : QStringLiteral("Bootloader data bytes");
    // An extended identifier outside the six bootloader ones gets no description.
    default: return QString();
    }
}

QString standard(const TraceFrame& f)
{
    // For identifier 0x1A3, function = 0x1A3 >> 7 = 3 and node = 0x1A3 & 0x7F = 35, which prints
    // as TPDO1 node 35.
    const quint32 id = f.id & 0x7FF;
    const quint8 node = id & 0x7F;
    if (id == 0x000)
        return nmt(f);
    if (id == 0x080)
        return f.len >= 1 ? QStringLiteral("SYNC counter %1").arg(f.data[0]) : QStringLiteral("SYNC");
    // Covers 0x081-0x0FF, so node 0 never yields EMCY text.
    if (id > 0x080 && id < 0x100) {
        if (f.len >= 3)
            return QStringLiteral("EMCY node %1: error %2, register %3")
                .arg(node)
                .arg(hex(quint32(f.data[0]) | quint32(f.data[1]) << 8, 4), hex(f.data[2], 2));
        return QStringLiteral("EMCY node %1").arg(node);
    }
    if (id == 0x100)
        return QStringLiteral("TIME");
    if (id == 0x7E5 || id == 0x7E4)
        return lss(f, id == 0x7E5);
    // Past the fixed identifiers, a frame for node 0 gets no description.
    if (node == 0)
        return QString();
    const quint32 function = id >> 7;
    // Odd functions are T and even ones R, with (function - 1) / 2 as the number: 3 and 4 give
    // PDO1, and 9 and 10 give PDO4.
    if (function >= 3 && function <= 10) {
        const QString pdo = QStringLiteral("%1PDO%2 node %3")
                                .arg(function % 2 ? QLatin1Char('T') : QLatin1Char('R'))
                                .arg((function - 1) / 2)
                                .arg(node);
        return f.remote() ? pdo + QStringLiteral(" remote request") : pdo;
    }
    // Function 11 is the 0x580 range (node answers) and 12 the 0x600 range (requests); a length
    // other than 8 is reported rather than decoded.
    if (function == 11 || function == 12) {
        const QString head = QStringLiteral("SDO %1 node %2: ").arg(function == 12 ? "request" : "answer").arg(node);
        if (f.len != 8)
            return head + QStringLiteral("%1 bytes, not an SDO frame").arg(f.len);
        QString text = head + (function == 12 ? sdoRequest(f.data, f.hidden) : sdoAnswer(f.data, f.hidden));
        // Adds the hidden note when bytes were blanked and the decoder did not already end its
        // text with it.
        if (f.hidden && !text.endsWith(kHiddenCode))
            text += QStringLiteral(", ") + kHiddenCode;
        return text;
    }
    // In the 0x700 range, a remote frame is a guarding request and data byte 0x00 is boot-up. Bit
    // 7 set marks a guarding reply with toggle 1, and anything else is a heartbeat.
    if (function == 14) {
        if (f.remote())
            return QStringLiteral("node guarding request node %1").arg(node);
        if (f.len < 1)
            return QString();
        const quint8 state = f.data[0] & 0x7F;
        if (f.data[0] == 0x00)
            return QStringLiteral("boot-up node %1").arg(node);
        if (f.data[0] & 0x80)
            return QStringLiteral("node guarding node %1: %2, toggle 1").arg(node).arg(nmtState(state));
        return QStringLiteral("heartbeat node %1: %2").arg(node).arg(nmtState(state));
    }
    return QString();
}

} // namespace

QString TraceIdText(const TraceFrame& frame)
{
    // Masks to 29 or 11 bits and pads to 8 or 3 upper-case hex digits.
    return frame.extended() ? QStringLiteral("%1").arg(frame.id & 0x1FFFFFFF, 8, 16, QLatin1Char('0')).toUpper()
                            : QStringLiteral("%1").arg(frame.id & 0x7FF, 3, 16, QLatin1Char('0')).toUpper();
}

QString TraceDataText(const TraceFrame& frame)
{
    // A remote frame has no data text, and blanked bytes print as "**".
    if (frame.remote())
        return QString();
    QString text;
    const int len = std::min<int>(frame.len, 8);
    for (int i = 0; i < len; ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += frame.isHidden(i) ? QStringLiteral("**")
                                  : QStringLiteral("%1").arg(frame.data[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString DescribeFrame(const TraceFrame& frame)
{
    // Works on a copy so the length clamp leaves the caller's frame unchanged. Extended remote
    // frames get no description.
    TraceFrame f = frame;
    if (f.len > 8)
        f.len = 8;
    if (f.extended())
        return f.remote() ? QString() : bootloader(f);
    return standard(f);
}

// Text made only of hex identifiers or ranges, separated by commas, becomes a range list, with
// reversed ends swapped: 7FF-700 covers 0x700 to 0x7FF. If any part fails to parse, the whole
// trimmed text becomes a search string instead. Empty text leaves both empty, and every frame
// matches.
FrameFilter::FrameFilter(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    static const QRegularExpression kRange(QStringLiteral("^([0-9A-Fa-f]{1,8})(?:-([0-9A-Fa-f]{1,8}))?$"));
    QList<QPair<quint32, quint32>> ranges;
    for (const QString& part : trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = kRange.match(part.trimmed());
        if (!m.hasMatch()) {
            m_text = trimmed;
            return;
        }
        const quint32 from = m.captured(1).toUInt(nullptr, 16);
        const quint32 to = m.captured(2).isEmpty() ? from : m.captured(2).toUInt(nullptr, 16);
        ranges.append({std::min(from, to), std::max(from, to)});
    }
    m_ranges = ranges;
}

// Ranges compare against the raw id. The search string matches, ignoring case, when the
// identifier, data or description text contains it.
bool FrameFilter::matches(const TraceFrame& frame) const
{
    if (!m_ranges.isEmpty()) {
        for (const auto& [from, to] : m_ranges)
            if (frame.id >= from && frame.id <= to)
                return true;
        return false;
    }
    if (m_text.isEmpty())
        return true;
    return TraceIdText(frame).contains(m_text, Qt::CaseInsensitive)
           || TraceDataText(frame).contains(m_text, Qt::CaseInsensitive)
           || DescribeFrame(frame).contains(m_text, Qt::CaseInsensitive);
}
