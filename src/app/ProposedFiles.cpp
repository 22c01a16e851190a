/*
 * Picks the folder a file dialog starts in and remembers the folder the operator chose, one
 * setting per kind of file in the [Files] section. kindOf derives the kind. startFolder and
 * proposedPath read the remembered folder, and rememberChoice stores it after a choice. Settings
 * errors are swallowed both ways, so the dialog still gets a folder and a save still succeeds.
 */
#include "app/ProposedFiles.h"

#include "app/IniFile.h"
#include "app/Settings.h"
#include "common/KestrelError.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace ProposedFiles {

namespace {
const QString kSection = QStringLiteral("Files");
const QString kKey = QStringLiteral("LastFolder");

QString keyOf(const QString& kind)
{
    // An empty kind gives LastFolder, and "hex" gives LastFolder_hex.
    return kind.isEmpty() ? kKey : kKey + QLatin1Char('_') + kind;
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
} // namespace

QString kindOf(const QString& proposedName, const QString& filter)
{
    QString extension = QFileInfo(proposedName).suffix().toLower();
    if (extension.isEmpty()) {
        static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
        // Without a suffix, the filter's first *.ext pattern decides: "Firmware (*.HEX)" gives
        // "hex".
        extension = pattern.match(filter).captured(1).toLower();
    }
    if (extension != QLatin1String("txt"))
        return extension;
    static const QRegularExpression word(QStringLiteral("^[A-Za-z]+"));
    const QString first = word.match(QFileInfo(proposedName).fileName()).captured(0);
    // Text files are split further by the name's leading letters: "Diagnose_3.txt" gives
    // "txt_Diagnose", while "3.txt" stays plain "txt".
    return first.isEmpty() ? extension : extension + QLatin1Char('_') + first;
}

QString startFolder(const QString& kind)
{
    QString last;
    try {
        last = IniFile(Settings::filePath()).ReadString(kSection, keyOf(kind), QString());
    } catch (const eKestrel&) {
        // An unreadable settings file is reported where the program reads its own keys.
    }
    // A remembered folder must be absolute and still exist; otherwise the documents folder is
    // used, or the home folder when there is none.
    if (!last.isEmpty() && QDir::isAbsolutePath(last) && QFileInfo(last).isDir())
        return QDir::cleanPath(last);
    return documentsFolder();
}

QString proposedPath(const QString& proposedName, const QString& kind)
{
    if (proposedName.isEmpty())
        return startFolder(kind);
    if (proposedName.contains(QLatin1Char('/')))
        return proposedName;
    return QDir(startFolder(kind)).filePath(proposedName);
}

void rememberChoice(const QString& chosenPath, const QString& kind)
{
    if (chosenPath.isEmpty())
        return;
    const QString folder = QFileInfo(chosenPath).absolutePath();
    try {
        IniFile ini(Settings::filePath());
        // The file is written only when the folder differs from the one already stored.
        if (ini.ReadString(kSection, keyOf(kind), QString()) != folder)
            ini.WriteString(kSection, keyOf(kind), folder);
    } catch (const eKestrel&) {
    }
}

} // namespace ProposedFiles
