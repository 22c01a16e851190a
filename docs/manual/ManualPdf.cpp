// Build-time tool: turns the Markdown manuals into the one PDF that Help opens.
//   kestrel-manual-pdf OUTPUT.pdf IMAGE_DIR MANUAL.md...
// Each manual starts on a new page; images named in the Markdown are looked for in
// IMAGE_DIR and scaled down to the text width. The output's file name must be the one
// Help looks for, so a renamed document cannot go unnoticed.
#include "app/ResourceHandler.h"

#include <QFile>
#include <QFileInfo>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>

namespace {

// Widest picture in the layout's pixels (96 per inch): the text width of A4 with 2 cm margins.
constexpr double kMaxImageWidth = 620.0;
// Screen pixels to layout pixels: a dialog at full size fills half a page, so two pictures
// and their text would never share one; three quarters keeps the captions readable.
constexpr double kImageScale = 0.75;

int fail(const QString& message)
{
    std::fprintf(stderr, "kestrel-manual-pdf: %s\n", qPrintable(message));
    return 1;
}

// Tabs are rendered at their full height; the empty space under their controls says nothing.
QImage withoutEmptyBottom(const QImage& image)
{
    if (image.isNull())
        return image;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb background = rgb.pixel(0, rgb.height() - 1);
    int bottom = rgb.height();
    for (; bottom > 1; --bottom) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(bottom - 1));
        if (!std::all_of(row, row + rgb.width(), [background](QRgb p) { return p == background; }))
            break;
    }
    const int keep = qMin(rgb.height(), bottom + 8);
    return keep < rgb.height() ? image.copy(0, 0, image.width(), keep) : image;
}

// Loads every picture the document names and fits it to the page; returns the names not found.
QStringList placeImages(QTextDocument& document, const QDir& images)
{
    QStringList missing;
    struct Placement {
        int position;
        int length;
        QTextImageFormat format;
    };
    QList<Placement> placements;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QString name = format.name();
            const QImage image = withoutEmptyBottom(QImage(images.filePath(name)));
            if (image.isNull()) {
                missing << name;
                continue;
            }
            document.addResource(QTextDocument::ImageResource, QUrl(name), image);
            const double width = qMin<double>(image.width() * kImageScale, kMaxImageWidth);
            format.setWidth(width);
            format.setHeight(width * image.height() / image.width());
            placements.append({fragment.position(), fragment.length(), format});
        }
    }
    for (const Placement& p : placements) {
        QTextCursor cursor(&document);
        cursor.setPosition(p.position);
        cursor.setPosition(p.position + p.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(p.format);
        // A little air between a picture and the text under it.
        QTextBlockFormat block = cursor.blockFormat();
        block.setBottomMargin(qMax<qreal>(block.bottomMargin(), 8));
        cursor.setBlockFormat(block);
    }
    return missing;
}

// Tables with room around the text and thin grey rules, as on paper.
void styleTables(QTextDocument& document)
{
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        format.setCellPadding(3);
        format.setCellSpacing(0);
        format.setBorder(0.5);
        format.setBorderBrush(QColor(0x80, 0x80, 0x80));
        format.setBorderCollapse(true);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        table->setFormat(format);
    }
}

// Every manual after the first starts on a page of its own.
void breakPages(QTextDocument& document)
{
    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level != 1)
            continue;
        if (!first) {
            QTextBlockFormat format = block.blockFormat();
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            QTextCursor(block).setBlockFormat(format);
        }
        first = false;
    }
}

// A heading low on a page moves to the next page together with what follows it.
// Measured on a copy laid out as QTextDocument::print lays out its own copy: the
// writer's page, 2 cm margins (given in 96-dpi pixels; the layout scales them).
void keepHeadingsWithText(QTextDocument& document, QPdfWriter& pdf)
{
    for (int pass = 0; pass < 100; ++pass) {
        std::unique_ptr<QTextDocument> copy(document.clone());
        for (QTextBlock from = document.begin(), to = copy->begin(); from.isValid() && to.isValid();
             from = from.next(), to = to.next())
            to.layout()->setFormats(from.layout()->formats());
        copy->documentLayout()->setPaintDevice(&pdf);
        const qreal margin = 2 * 96 / 2.54;
        QTextFrameFormat root = copy->rootFrame()->frameFormat();
        root.setLeftMargin(margin);
        root.setRightMargin(margin);
        root.setTopMargin(margin);
        root.setBottomMargin(margin);
        copy->rootFrame()->setFrameFormat(root);
        const qreal pageHeight = pdf.height();
        copy->setPageSize(QSizeF(pdf.width(), pageHeight));
        copy->documentLayout()->documentSize();

        bool moved = false;
        QTextBlock original = document.begin();
        for (QTextBlock block = copy->begin(); block.isValid() && original.isValid();
             block = block.next(), original = original.next()) {
            if (block.blockFormat().headingLevel() < 2
                || block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                continue;
            // The heading goes along when what follows it (often a picture) starts or ends
            // on the next page, unless it already sits high on its page.
            const qreal top = copy->documentLayout()->blockBoundingRect(block).top();
            const qreal page = std::floor(top / pageHeight);
            const qreal onPage = top - page * pageHeight;
            const QTextBlock next = block.next();
            const qreal nextBottom =
                next.isValid() ? copy->documentLayout()->blockBoundingRect(next).bottom() : top;
            const bool nextSpills = std::floor((nextBottom - 1) / pageHeight) != page;
            if (onPage > 0.75 * pageHeight || (nextSpills && onPage > 0.3 * pageHeight)) {
                QTextBlockFormat format = original.blockFormat();
                format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                QTextCursor(original).setBlockFormat(format);
                moved = true;
                break; // everything after it moves: measure again
            }
        }
        if (!moved)
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 4)
        return fail(QStringLiteral("usage: kestrel-manual-pdf OUTPUT.pdf IMAGE_DIR MANUAL.md..."));
    const QString output = args[1];
    const QDir images(args[2]);

    const QString expectedName = TResourceHandler::instance().GetString(132);
    if (QFileInfo(output).fileName() != expectedName)
        return fail(QStringLiteral("the help document must be named %1, not %2").arg(expectedName, QFileInfo(output).fileName()));

    QString markdown;
    for (int i = 3; i < args.size(); ++i) {
        QFile file(args[i]);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(args[i], file.errorString()));
        markdown += QString::fromUtf8(file.readAll()) + QStringLiteral("\n\n");
    }

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    const QStringList missing = placeImages(document, images);
    if (!missing.isEmpty())
        return fail(QStringLiteral("pictures not found in %1: %2").arg(images.path(), missing.join(QStringLiteral(", "))));
    breakPages(document);
    styleTables(document);

    QDir().mkpath(QFileInfo(output).absolutePath());
    QPdfWriter pdf(output);
    pdf.setTitle(QStringLiteral("Kestrel CANopen — Operating manual / Bedienungsanleitung"));
    pdf.setCreator(QStringLiteral("Kestrel CANopen"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    keepHeadingsWithText(document, pdf);
    document.print(&pdf);
    if (!QFileInfo(output).isFile() || QFileInfo(output).size() == 0)
        return fail(QStringLiteral("cannot write %1").arg(output));
    return 0;
}
