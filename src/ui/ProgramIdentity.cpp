#include "ui/ProgramIdentity.h"

#include "app/Pathes.h"

#include <QApplication>
#include <QImageReader>
#include <QPixmap>

void applyProgramIdentity()
{
    QApplication::setApplicationName(QString::fromLatin1(tPathes::ProgramName));
    // No display name: Qt would append it to every window title, which already names the program.
    QApplication::setWindowIcon(programIcon());
    QApplication::setDesktopFileName(QStringLiteral("kestrel-canopen"));
}

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64, 128}) {
        const QImage picture = builtPicture(QStringLiteral("ProgramIcon-%1.png").arg(size));
        if (!picture.isNull())
            icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

QImage builtPicture(const QString& name)
{
    // Read as PNG and nothing else: a reader left to detect the format loads every image plugin
    // (and the SVG renderer with them) to ask each whether it knows the file.
    QImageReader reader(QStringLiteral(":/") + name, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
