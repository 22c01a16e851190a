#pragma once

// An electronic data sheet (the INI-style device description other CANopen tools load)
// written from what an object dictionary scan read.

#include "tools/OdScan.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

struct EdsFileInfo {
    QString fileName; // the file's own name, without its folder
    QDateTime created;
    QString createdBy; // the program and its version
    int nodeId = 0; // the node scanned
};

// The data sheet of the entries read: [FileInfo], [DeviceInfo] (vendor, product and revision
// from 0x1018 where the scan read them, the bitrates the program supports), the three object
// lists and a section per object and subindex. Names are CiA 301's for the communication
// objects and the measuring-device profile's for 0x6000 up where known, else "Object XXXX"
// ("Object XXXX sub YY" for a subindex); the data type follows the size the answer announced
// (VISIBLE_STRING for text); every entry is ro, its default the value read. Entries that
// were not read are left out, and so is an object whose subindex 0 was not read.
// ASCII (a file name as UTF-8) with CR LF line ends.
QByteArray EdsFromScan(const std::vector<OdScanEntry>& entries, const EdsFileInfo& info);

// Why no data sheet is written from this scan, empty when one may be: a scan that did not run to
// its end (`complete` false), or that did not read 0x1000, 0x1001 and 0x1018 (subindices 0 and 1),
// would describe a device other than the one scanned.
QString EdsRefusal(const std::vector<OdScanEntry>& entries, bool complete);

// "<short date> OD-Scan.eds", the name the OD Scan tab proposes beside its report's.
QString EdsDefaultFileName(const QDate& date);
