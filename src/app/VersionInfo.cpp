/*
 * Fills VersionInfo from preprocessor macros supplied by the build, falling back to empty values
 * or zero when a macro is not defined. The compile time is taken from the compiler's date and time
 * macros. The line methods turn these fields into the about box's German label texts, returning an
 * empty string when the matching field is empty or invalid.
 */
#include "app/VersionInfo.h"

#include <QLocale>

#ifndef KESTREL_VERSION
#define KESTREL_VERSION ""
#endif
#ifndef KESTREL_PRERELEASE_BUILD
#define KESTREL_PRERELEASE_BUILD 0
#endif
#ifndef KESTREL_COPYRIGHT
#define KESTREL_COPYRIGHT ""
#endif
#ifndef KESTREL_DEVELOPER
#define KESTREL_DEVELOPER ""
#endif

namespace {

// __DATE__ is "Mmm dd yyyy" (day padded with a blank), __TIME__ "hh:mm:ss".
QDateTime compileTime()
{
    // simplified() collapses the blank-padded single-digit day to one blank, so the "d" format
    // matches both one- and two-digit days.
    const QString date = QString::fromLatin1(__DATE__).simplified();
    const QDate d = QLocale::c().toDate(date, QStringLiteral("MMM d yyyy"));
    const QTime t = QTime::fromString(QString::fromLatin1(__TIME__), QStringLiteral("hh:mm:ss"));
    return QDateTime(d, t);
}

} // namespace

VersionInfo VersionInfo::current()
{
    VersionInfo info;
    info.productName = QStringLiteral("Kestrel CANopen");
    info.version = QStringLiteral(KESTREL_VERSION);
    info.preRelease = KESTREL_PRERELEASE_BUILD != 0;
    info.copyright = QStringLiteral(KESTREL_COPYRIGHT);
    info.developer = QStringLiteral(KESTREL_DEVELOPER);
    info.buildDate = compileTime();
    return info;
}

QString VersionInfo::versionLine() const
{
    // An empty version means the build supplied no version macro, which is the default defined
    // above.
    if (version.isEmpty())
        return QStringLiteral("(Keine Versionsinfo)");
    QString line = QStringLiteral("Version: %1").arg(version);
    if (preRelease)
        line += QStringLiteral(" (Testversion)");
    return line;
}

QString VersionInfo::copyrightLine() const
{
    return copyright.isEmpty() ? QString() : QStringLiteral("© ") + copyright;
}

QString VersionInfo::developerLine() const
{
    return developer.isEmpty() ? QString() : QStringLiteral("Entwickler: %1").arg(developer);
}

QString VersionInfo::buildDateLine() const
{
    if (!buildDate.isValid())
        return QString();
    return QStringLiteral("Erstellt am: ") + buildDate.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}
