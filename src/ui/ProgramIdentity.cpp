/*
 * Sets the application's name, window icon and desktop entry, and builds icons from raw pixel
 * resources. builtIcon asks builtPicture for each requested size and keeps the pictures that load.
 * builtPicture checks a three-word header against the resource's length before copying the rows
 * into an image.
 */
#include "ui/ProgramIdentity.h"

#include "app/Pathes.h"

#include <QApplication>
#include <QPixmap>
#include <QResource>

#include <cstring>

void applyProgramIdentity()
{
    QApplication::setApplicationName(QString::fromLatin1(tPathes::ProgramName));
    // No display name: Qt would append it to every window title, which already names the program.
    QApplication::setWindowIcon(programIcon());
    QApplication::setDesktopFileName(QStringLiteral("kestrel-canopen"));
}

QIcon programIcon()
{
    return builtIcon(QStringLiteral("ProgramIcon-%1"), {16, 32, 64, 128});
}

QIcon builtIcon(const QString& nameOfSize, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (const int size : sizes) {
        // A size with no matching resource or a bad header is skipped, so the icon may end up
        // null.
        const QImage picture = builtPicture(nameOfSize.arg(size));
        if (!picture.isNull())
            icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

QImage builtPicture(const QString& name)
{
    // Plain pixels: no image reader (and none of Qt's image plugins) is needed to take them.
    const QResource resource(QStringLiteral(":/") + name + QStringLiteral(".argb"));
    if (!resource.isValid())
        return QImage();
    const QByteArray bytes = resource.uncompressedData();
    quint32 header[3] = {};
    if (bytes.size() < qsizetype(sizeof(header)))
        return QImage();
    std::memcpy(header, bytes.constData(), sizeof(header));
    const qsizetype width = header[1], height = header[2];
    // The exact-length check rejects truncated or padded data; e.g. 16×16 needs exactly 12 + 1024
    // bytes.
    if (header[0] != kBuiltPictureMagic || width <= 0 || height <= 0 || width > 4096 || height > 4096
        || bytes.size() != qsizetype(sizeof(header)) + width * height * 4)
        return QImage();
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    const char* pixels = bytes.constData() + sizeof(header);
    // Copied row by row through scanLine, which gives each row's start in the image's own layout.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels + y * width * 4, size_t(width) * 4);
    return image;
}
