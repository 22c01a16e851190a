#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The fixed German words for one exact adapter status value (CAN_Status); nothing for a
// value that is not in the table, such as a combination of bits.
std::optional<QString> AdapterStatusText(quint32 status);

// For the command line: the exact text, or for a combination "0x0024: " and the texts of its bits.
QString AdapterStatusDescription(quint32 status);
