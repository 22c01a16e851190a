#pragma once

#include "TransmitterConfig.h"

#include <QString>

#include <string>
#include <vector>

namespace ksim {

// A simulated bus as the description file gives it (format: docs/bus-description.md).
struct BusDescription {
    std::vector<TransmitterConfig> nodes;
    std::vector<std::string> names; // the node's section name, parallel to `nodes`
    bool deterministic = false;
    int bitrateIndex = 3; // the bitrate the standalone simulator serves
};

// Parses description text. On failure returns false and sets `error` to one line
// naming the source, the line and the key at fault; `out` is left untouched.
bool parseBusDescription(const QString& text, BusDescription& out, QString& error,
                         const QString& sourceName = QStringLiteral("bus description"));
bool loadBusDescription(const QString& path, BusDescription& out, QString& error);

// Bitrate index for "3", "250k", "1M", "125000", "250 kbit/s"; -1 when not one of the eight.
int parseBitrate(const QString& text);
// The canonical kind name for a kind or one of its common spellings ("K5120", "N-A1"); empty if unknown.
std::string canonicalKind(const QString& text);

} // namespace ksim
