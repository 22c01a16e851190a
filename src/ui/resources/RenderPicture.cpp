// Draws the program's pictures at build time, so the program takes ready pixels at start instead of
// loading the SVG renderer for its logo and icon, or decoding every size of the style's pictures
// (and having Qt load all its image plugins to read them).
//   kestrel-render-picture <in.svg> <out> <width> <height>
//   kestrel-render-picture --standard-icon <SP_name> <out> <size>   a picture of the style
// The output holds the pixels as they are (NAME.argb, see builtPicture in ProgramIdentity.h).
#include "ui/ProgramIdentity.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMetaEnum>
#include <QStyle>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: kestrel-render-picture <in.svg> <out> <width> <height>\n"
               "       kestrel-render-picture --standard-icon <SP_name> <out> <size>\n",
               stderr);
    return 2;
}

int save(const QImage& image, const QString& path)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFile file(path);
    const quint32 header[3] = {kBuiltPictureMagic, quint32(pixels.width()), quint32(pixels.height())};
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char*>(header), sizeof(header)) == qint64(sizeof(header));
    for (int y = 0; written && y < pixels.height(); ++y)
        written = file.write(reinterpret_cast<const char*>(pixels.constScanLine(y)), qint64(pixels.width()) * 4)
            == qint64(pixels.width()) * 4;
    if (written && file.flush())
        return 0;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
}

int drawSvg(const QStringList& args)
{
    bool widthOk = false, heightOk = false;
    const int width = args.value(3).toInt(&widthOk), height = args.value(4).toInt(&heightOk);
    if (args.size() != 5 || !widthOk || !heightOk || width <= 0 || height <= 0)
        return usage();
    QImageReader reader(args[1], "svg");
    reader.setScaledSize(QSize(width, height));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "cannot draw %s: %s\n", qPrintable(args[1]), qPrintable(reader.errorString()));
        return 1;
    }
    return save(image, args[2]);
}

// The style's own picture (not a desktop theme's: the program uses a theme's at run time).
int drawStandardIcon(const QStringList& args)
{
    bool sizeOk = false;
    const int size = args.value(4).toInt(&sizeOk);
    const int which = QMetaEnum::fromType<QStyle::StandardPixmap>().keyToValue(args.value(2).toLatin1().constData());
    if (args.size() != 5 || !sizeOk || size <= 0 || which < 0)
        return usage();
    QGuiApplication::setDesktopSettingsAware(false);
    const QIcon icon = QApplication::style()->standardIcon(QStyle::StandardPixmap(which));
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    if (image.isNull() || image.size() != QSize(size, size)) {
        std::fprintf(stderr, "the style has no %dx%d picture %s\n", size, size, qPrintable(args[2]));
        return 1;
    }
    return save(image, args[3]);
}

} // namespace

int main(int argc, char* argv[])
{
    // No display at build time; the text in the logo still needs the fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    return args.value(1) == QLatin1String("--standard-icon") ? drawStandardIcon(args) : drawSvg(args);
}
