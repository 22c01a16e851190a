#pragma once

#include "can/FrameTrace.h"

#include <QList>
#include <QPair>
#include <QString>

// Texts of a traced frame for the trace view: identifier (3 hex digits for an 11-bit frame,
// 8 for a 29-bit one), data bytes with blanks, and a short decoding of the CANopen services
// (NMT, SYNC, EMCY, PDO, SDO, heartbeat and guarding, LSS) and the bootloader's frames.
// A frame none of them explains decodes to an empty text. Bytes that held an access code show
// as "**", and the decoding of their frame says "access code (hidden)".
QString TraceIdText(const TraceFrame& frame);
QString TraceDataText(const TraceFrame& frame);
QString DescribeFrame(const TraceFrame& frame);

// What the trace view's filter field asks for: hexadecimal identifiers and ranges separated by
// commas ("581", "580-5FF, 7E4-7E5") select by identifier; any other text ("abort", "43 30")
// is looked for in the identifier, data and decoding texts, case-insensitively. Empty shows all.
class FrameFilter {
public:
    FrameFilter() = default;
    explicit FrameFilter(const QString& text);

    bool isEmpty() const { return m_ranges.isEmpty() && m_text.isEmpty(); }
    bool byIdentifier() const { return !m_ranges.isEmpty(); }
    bool matches(const TraceFrame& frame) const;

private:
    QList<QPair<quint32, quint32>> m_ranges;
    QString m_text;
};
