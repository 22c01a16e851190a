#pragma once

#include <QStringList>

// What QtSerialBus offers, asked of the QtSerialBus driver library (libkestrel_qtcan.so) when the
// settings dialog needs it, so the program itself starts without loading QtSerialBus. Empty lists
// when that library cannot be loaded, as then no adapter can be used through it either.
namespace QtCanListing {
QStringList plugins();
QStringList interfaces(const QString& plugin);
} // namespace QtCanListing
