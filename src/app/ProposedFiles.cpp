#include "app/ProposedFiles.h"

#include "app/IniFile.h"
#include "app/Settings.h"
#include "common/KestrelError.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ProposedFiles {

namespace {
const QString kSection = QStringLiteral("Files");
const QString kKey = QStringLiteral("LastFolder");

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
} // namespace

QString startFolder()
{
    QString last;
    try {
        last = IniFile(Settings::filePath()).ReadString(kSection, kKey, QString());
    } catch (const eKestrel&) {
        // An unreadable settings file is reported where the program reads its own keys.
    }
    if (!last.isEmpty() && QDir::isAbsolutePath(last) && QFileInfo(last).isDir())
        return QDir::cleanPath(last);
    return documentsFolder();
}

QString proposedPath(const QString& proposedName)
{
    if (proposedName.isEmpty())
        return startFolder();
    if (proposedName.contains(QLatin1Char('/')))
        return proposedName;
    return QDir(startFolder()).filePath(proposedName);
}

void rememberChoice(const QString& chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    const QString folder = QFileInfo(chosenPath).absolutePath();
    try {
        IniFile ini(Settings::filePath());
        if (ini.ReadString(kSection, kKey, QString()) != folder)
            ini.WriteString(kSection, kKey, folder);
    } catch (const eKestrel&) {
    }
}

} // namespace ProposedFiles
