#pragma once

#include <QDateTime>
#include <QString>

// What the about box tells about the running program. The values come from the
// build (project version, pre-release option, compile time).
struct VersionInfo {
    QString productName;
    QString version;      // "%d.%d.%d.%d"; empty when there is no version information
    bool preRelease = false;
    QString copyright;
    QString developer;
    QDateTime buildDate;  // invalid when unknown

    // This program's values.
    static VersionInfo current();

    // The label texts of the about box.
    QString versionLine() const;   // "Version: 1.2.3.0" [+ " (Testversion)"], or "(Keine Versionsinfo)"
    QString copyrightLine() const; // "© " + copyright, or empty
    QString developerLine() const; // "Entwickler: " + developer, or empty
    QString buildDateLine() const; // "Erstellt am: dd.MM.yyyy hh:mm", or empty when unknown
};
