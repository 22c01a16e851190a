// Draws an SVG picture into a PNG of the given size at build time, so the program reads a ready
// picture at start instead of loading the SVG renderer for its logo and icon.
//   kestrel-render-picture <in.svg> <out.png> <width> <height>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char* argv[])
{
    // No display at build time; the text in the logo still needs the fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool widthOk = false, heightOk = false;
    const int width = args.value(3).toInt(&widthOk), height = args.value(4).toInt(&heightOk);
    if (args.size() != 5 || !widthOk || !heightOk || width <= 0 || height <= 0) {
        std::fputs("usage: kestrel-render-picture <in.svg> <out.png> <width> <height>\n", stderr);
        return 2;
    }
    QImageReader reader(args[1], "svg");
    reader.setScaledSize(QSize(width, height));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "cannot draw %s: %s\n", qPrintable(args[1]), qPrintable(reader.errorString()));
        return 1;
    }
    if (!image.save(args[2], "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
