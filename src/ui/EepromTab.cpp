/*
 * Edits the transmitter's EEPROM in a 16 by 16 grid of two-digit hex texts, where the address is
 * row times 16 plus column. Read and Write first take an EepromLayout for the transmitter type and
 * the chosen AWE or ISE window. They run ReadEeprom or WriteEeprom under a BusLoop, report
 * progress in the button caption, and on a stop name the address where the run ended. Load and
 * Save move the grid to and from .mch files. Fill FF and Calc CS change only the grid. The
 * customer combo highlights the addresses of one variant, and selecting a cell appends a
 * description of that address to the side pane.
 */
#include "ui/EepromTab.h"

#include "app/KeyFilter.h"
#include "common/KestrelError.h"
#include "common/ReadFile.h"
#include "common/SaveFile.h"
#include "common/UserPrompt.h"
#include "tools/EepromEditor.h"
#include "tools/EepromStructure.h"
#include "transmitter/CANopenDMU.h"
#include "ui/BusLoop.h"
#include "ui/HandlerGuard.h"
#include "ui/KeyFilterAdapter.h"
#include "ui/NamedWidget.h"
#include "ui/WindowStatusBar.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The file dialog filter shared by Load and Save, so both offer the same .mch files.
const QString kImageFilter = QStringLiteral("EEPROM-Inhalt (*.mch)");

// Where a read or write ended early: the address not handled and how far the run had come.
QString addressText(int address, int done, int total, bool write)
{
    // For a write stopped at address 42 after 10 of 128 items, the text is "address 0x" plus
    // HexByte(42), then "(10 of 128 done)", then the write suffix. A read gets no suffix.
    const QString at = localStatusText("Adresse %1 (%2 von %3 fertig)", "address %1 (%2 of %3 done)")
                           .arg(QStringLiteral("0x") + HexByte(quint32(address)))
                           .arg(done)
                           .arg(total);
    return write ? at + localStatusText(", ab hier nicht geschrieben", ", not written from there on") : at;
}

} // namespace

EepromTab::EepromTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("TabSheetEEPROM"));

    StringGridEEPROM = makeNamed<QTableWidget>(this, "StringGridEEPROM");
    StringGridEEPROM->setRowCount(16);
    StringGridEEPROM->setColumnCount(16);
    QStringList columns, rows;
    for (int i = 0; i < 16; ++i) {
        // Columns are labelled "x0".."xF" and rows "0x".."Fx", so row 3, column A is address 0x3A.
        const QChar digit = QStringLiteral("0123456789ABCDEF").at(i);
        columns << QStringLiteral("x") + digit;
        rows << digit + QStringLiteral("x");
    }
    StringGridEEPROM->setHorizontalHeaderLabels(columns);
    StringGridEEPROM->setVerticalHeaderLabels(rows);
    StringGridEEPROM->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGridEEPROM->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each column is as wide as "DD" plus 12 pixels, enough for two hex digits.
    StringGridEEPROM->horizontalHeader()->setDefaultSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("DD")) + 12);
    StringGridEEPROM->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    StringGridEEPROM->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    StringGridEEPROM->setSelectionMode(QAbstractItemView::SingleSelection);
    // cellText, setCellText and ComboBoxKundeChange all dereference item(a / 16, a % 16), so every
    // address below kEepromCells needs its item created here.
    for (int a = 0; a < kEepromCells; ++a) {
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        StringGridEEPROM->setItem(a / 16, a % 16, item);
    }
    // The fixed size adds the header, the frames and all 16 rows and columns, plus 2 pixels of
    // slack. The whole grid is therefore visible with both scroll bars off.
    int width = StringGridEEPROM->verticalHeader()->sizeHint().width() + 2 * StringGridEEPROM->frameWidth();
    int height = StringGridEEPROM->horizontalHeader()->sizeHint().height() + 2 * StringGridEEPROM->frameWidth();
    for (int i = 0; i < 16; ++i) {
        width += StringGridEEPROM->columnWidth(i);
        height += StringGridEEPROM->rowHeight(i);
    }
    StringGridEEPROM->setFixedSize(width + 2, height + 2);
    StringGridEEPROM->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGridEEPROM->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two upper-case hexadecimal digits per cell.
    KeyFilterAdapter::install(StringGridEEPROM, KeyFilterOption::UpperCase | KeyFilterOption::MaxLength | KeyFilterOption::Hex,
                              {}, 2);

    auto* window = makeNamed<QGroupBox>(this, "GroupBoxEEPROMWindow");
    window->setTitle(QStringLiteral("Speicher"));
    RadioButtonAWE_EEPROM = makeNamed<QRadioButton>(window, "RadioButtonAWE_EEPROM");
    RadioButtonAWE_EEPROM->setText(QStringLiteral("AWE"));
    RadioButtonAWE_EEPROM->setChecked(true);
    RadioButtonISE_EEPROM = makeNamed<QRadioButton>(window, "RadioButtonISE_EEPROM");
    RadioButtonISE_EEPROM->setText(QStringLiteral("ISE"));
    auto* windowLayout = new QHBoxLayout(window);
    windowLayout->addWidget(RadioButtonAWE_EEPROM);
    windowLayout->addWidget(RadioButtonISE_EEPROM);

    ComboBoxKunde = makeNamed<QComboBox>(this, "ComboBoxKunde");
    // This runs before currentIndexChanged is connected below, so ComboBoxKundeChange is not
    // called here and no cell is highlighted until the user picks a variant.
    ComboBoxKunde->addItems(CustomerVariantNames());
    ComboBoxKunde->setCurrentIndex(0);

    btnEERead = makeNamed<QPushButton>(this, "btnEERead");
    btnEERead->setText(QStringLiteral("Read"));
    btnEEWrite = makeNamed<QPushButton>(this, "btnEEWrite");
    btnEEWrite->setText(QStringLiteral("Write"));
    btnLoadValues = makeNamed<QPushButton>(this, "btnLoadValues");
    btnLoadValues->setText(QStringLiteral("Load"));
    btnSaveValues = makeNamed<QPushButton>(this, "btnSaveValues");
    btnSaveValues->setText(QStringLiteral("Save"));
    btnFillFF = makeNamed<QPushButton>(this, "btnFillFF");
    btnFillFF->setText(QStringLiteral("Fill FF"));
    btnCalcCS = makeNamed<QPushButton>(this, "btnCalcCS");
    btnCalcCS->setText(QStringLiteral("Calc CS"));
    // Room for the progress caption "255/255".
    const int buttonWidth = fontMetrics().horizontalAdvance(QStringLiteral("255/255")) + 24;
    for (QPushButton* b : {btnEERead, btnEEWrite, btnLoadValues, btnSaveValues, btnFillFF, btnCalcCS})
        b->setMinimumWidth(buttonWidth);
    btnEERead->setToolTip(localStatusText("Liest den Speicher in die Tabelle; Stop in der Statusleiste",
                                          "Reads the memory into the grid; Stop in the status bar"));
    btnEEWrite->setToolTip(localStatusText("Schreibt die Tabelle ab Adresse 1 in den Transmitter",
                                           "Writes the grid to the transmitter from address 1 on"));
    btnLoadValues->setToolTip(
        localStatusText("Lädt eine .mch-Datei in die Tabelle", "Loads an .mch file into the grid"));
    btnSaveValues->setToolTip(
        localStatusText("Speichert die Tabelle als .mch-Datei", "Saves the grid as an .mch file"));
    btnFillFF->setToolTip(
        localStatusText("Füllt die Tabelle mit FF (nichts wird gesendet)", "Fills the grid with FF (nothing is sent)"));
    btnCalcCS->setToolTip(
        localStatusText("Berechnet die Blockprüfsummen 79h..7Fh", "Computes the block checksums 79h..7Fh"));

    // The side pane takes the per-byte lines of a read and the address descriptions from cell
    // selection.
    MemoEEText = makeNamed<QPlainTextEdit>(this, "MemoEEText");
    MemoEEText->setReadOnly(true);
    MemoEEText->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Manufacturer Device Name")) + 24);
    // Hidden while reading, it keeps its room: the grid and the buttons stay where they are.
    QSizePolicy keepRoom = MemoEEText->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    MemoEEText->setSizePolicy(keepRoom);

    auto* controls = new QVBoxLayout;
    controls->addWidget(window);
    controls->addWidget(ComboBoxKunde);
    controls->addSpacing(8);
    for (QPushButton* b : {btnEERead, btnEEWrite, btnLoadValues, btnSaveValues, btnFillFF, btnCalcCS})
        controls->addWidget(b);
    controls->addStretch(1);

    auto* gridColumn = new QVBoxLayout;
    gridColumn->addWidget(StringGridEEPROM);
    gridColumn->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(gridColumn);
    layout->addLayout(controls);
    layout->addWidget(MemoEEText, 1);

    connect(btnEERead, &QPushButton::clicked, this, [this] { btnEEReadClick(); });
    connect(btnEEWrite, &QPushButton::clicked, this, [this] { btnEEWriteClick(); });
    connect(btnLoadValues, &QPushButton::clicked, this, [this] { btnLoadValuesClick(); });
    connect(btnSaveValues, &QPushButton::clicked, this, [this] { btnSaveValuesClick(); });
    connect(btnFillFF, &QPushButton::clicked, this, [this] { btnFillFFClick(); });
    connect(btnCalcCS, &QPushButton::clicked, this, [this] { btnCalcCSClick(); });
    connect(ComboBoxKunde, &QComboBox::currentIndexChanged, this, [this] { ComboBoxKundeChange(); });
    // currentCellChanged also passes the previous row and column; only the new cell is used.
    connect(StringGridEEPROM, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { StringGridEEPROMSelectCell(row, column); });
}

// A pale yellow used as the background of the marked customer-variant addresses.
QColor EepromTab::highlightColour() { return QColor(0xFF, 0xFF, 0x80); }

// Maps an address to row address / 16, column address % 16; for example, 0x7A gives row 7, column
// 10.
QString EepromTab::cellText(int address) const { return StringGridEEPROM->item(address / 16, address % 16)->text(); }

void EepromTab::setCellText(int address, const QString& text)
{
    StringGridEEPROM->item(address / 16, address % 16)->setText(text);
}

QStringList EepromTab::cellTexts() const
{
    QStringList cells;
    for (int a = 0; a < kEepromCells; ++a)
        cells << cellText(a);
    return cells;
}

// A list shorter than the grid leaves the remaining cells empty; entries beyond kEepromCells are
// ignored.
void EepromTab::setCellTexts(const QStringList& cells)
{
    for (int a = 0; a < kEepromCells; ++a)
        setCellText(a, a < cells.size() ? cells[a] : QString());
}

// For example, rows = 8 shows addresses 0x00..0x7F and hides rows 8..15.
void EepromTab::showRows(int rows)
{
    // Rows beyond the type's memory are hidden, their texts kept.
    for (int r = 0; r < 16; ++r)
        StringGridEEPROM->setRowHidden(r, r >= rows);
}

// AWE is checked at construction, so the ISE window is used only when its radio button is chosen.
bool EepromTab::iseChosen() const { return RadioButtonISE_EEPROM->isChecked(); }

void EepromTab::btnEEReadClick()
{
    UserPrompt& prompt = m_ctx.prompt();
    runGuarded(
        prompt,
        [&] {
            // The cleanup lambda shows the pane again, restores the caption "Read" and re-enables
            // the button, whether or not the read finished.
            btnEERead->setEnabled(false);
            tCANopenDMU& dmu = m_ctx.dmu();
            const EepromLayout layout = EepromLayoutFor(dmu.Type, iseChosen());
            // The notice is information only; the read goes on after it.
            if (const QString notice = EepromAccessNotice(dmu.Type, iseChosen(), false); !notice.isEmpty())
                prompt.information(notice);
            // The grid is reset to the unread markers first, so cells the read never reaches show
            // that marker rather than stale values.
            setCellTexts(UnreadEepromCells());
            MemoEEText->clear();
            MemoEEText->hide();
            showRows(layout.rows);
            BusLoop loop(m_ctx, localStatusText("EEPROM lesen", "EEPROM read"));
            int at = 0;
            ReadEeprom(
                dmu, layout,
                [&](int address, int last) {
                    at = address;
                    btnEERead->setText(QStringLiteral("%1/%2").arg(address).arg(last));
                    loop.next(address, last + 1);
                },
                [&](const EepromReadStep& step) {
                    // A failed byte goes to the monitor log and leaves its cell at the unread
                    // marker; the read goes on with the next address.
                    if (!step.ok) {
                        m_ctx.appendMonitorLine(step.failure);
                        return;
                    }
                    setCellText(step.address, HexByte(step.byte));
                    // Each byte read is also listed in the side pane as "address<TAB>byte".
                    MemoEEText->appendPlainText(HexByte(quint32(step.address)) + QLatin1Char('\t') + HexByte(step.byte));
                },
                [&] { return loop.stopped(); });
            // Here done is taken as at, since the read goes through addresses in order; the total
            // is readLast + 1.
            loop.reportStop(addressText(at, at, layout.readLast + 1, false));
        },
        [&] {
            MemoEEText->show();
            btnEERead->setText(QStringLiteral("Read"));
            btnEERead->setEnabled(true);
        });
}

void EepromTab::btnEEWriteClick()
{
    UserPrompt& prompt = m_ctx.prompt();
    runGuarded(
        prompt,
        [&] {
            btnEEWrite->setEnabled(false);
            tCANopenDMU& dmu = m_ctx.dmu();
            const EepromLayout layout = EepromLayoutFor(dmu.Type, iseChosen());
            // Every cell is checked before the first byte goes out: never half an image.
            const EepromWritePlan plan = PlanEepromWrite(cellTexts(), layout);
            // The notice is information only; the write goes on after it.
            if (const QString notice = EepromAccessNotice(dmu.Type, iseChosen(), true); !notice.isEmpty())
                prompt.information(notice);
            showRows(layout.rows);
            // Cells the plan left out because they still hold the unread marker are listed in the
            // monitor, not written.
            if (const QString skipped = SkippedUnreadText(plan.skippedUnread); !skipped.isEmpty())
                m_ctx.appendMonitorLine(skipped);
            BusLoop loop(m_ctx, localStatusText("EEPROM schreiben", "EEPROM write"));
            // at holds the last address reported and done the number of progress calls. For a stop
            // after the third call, done is 3 and the stop line says 2 of N done, with writing
            // ended from address at.
            int at = 0, done = 0;
            const QStringList failures = WriteEeprom(
                dmu, layout, plan,
                [&](int address, int last) {
                    at = address;
                    btnEEWrite->setText(QStringLiteral("%1/%2").arg(address).arg(last));
                    loop.next(done++, int(plan.items.size()));
                },
                [&] { return loop.stopped(); });
            for (const QString& failure : failures)
                m_ctx.appendMonitorLine(failure);
            // A write cut short leaves the memory part old, part new: say from where on it is old.
            loop.reportStop(addressText(at, done - 1, int(plan.items.size()), true));
        },
        [&] {
            btnEEWrite->setText(QStringLiteral("Write"));
            btnEEWrite->setEnabled(true);
        });
}

void EepromTab::btnFillFFClick()
{
    // Changes only the grid, hidden rows included; nothing is sent.
    for (int a = 0; a < kEepromCells; ++a)
        setCellText(a, QStringLiteral("FF"));
}

void EepromTab::btnCalcCSClick()
{
    UserPrompt& prompt = m_ctx.prompt();
    runGuarded(prompt, [&] {
        // Checksums exist only for types with a profile EEPROM; other types get a notice.
        if (!HasProfileEeprom(m_ctx.dmu().Type)) {
            prompt.information(QStringLiteral("Nur bei N-A2 möglich!"));
            return;
        }
        // CalcEepromChecksums works on a copy of all cells and may return warnings, each shown in
        // turn. Only addresses 0x79..0x7F are copied back, so other cells stay as the user left
        // them.
        QStringList cells = cellTexts();
        for (const QString& warning : CalcEepromChecksums(cells))
            prompt.information(warning);
        for (int a = 0x79; a <= 0x7F; ++a)
            setCellText(a, cells[a]);
    });
}

void EepromTab::btnSaveValuesClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // The proposed file name is the serial number followed by " EEPROM.mch"; an empty path
        // means the dialog was cancelled.
        const QString path =
            m_ctx.chooseSaveFile(QStringLiteral("%1 EEPROM.mch").arg(m_ctx.dmu().SerialNumber), kImageFilter);
        if (path.isEmpty())
            return;
        const QByteArray content = MchFileContent(cellTexts());
        QString reason;
        // A failed save is thrown as eKestrel with the path and the reason, out of the lambda to
        // runGuarded.
        if (!saveFile(path, content, &reason))
            throw eKestrel(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2").arg(path, reason));
        m_ctx.showFileNote(localStatusText("EEPROM-Inhalt gespeichert", "EEPROM contents written"), path);
    });
}

void EepromTab::btnLoadValuesClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        const QString path = m_ctx.chooseOpenFile(kImageFilter);
        if (path.isEmpty())
            return;
        // 256 lines of a few characters at most: anything longer is no image and is refused;
        // a FIFO or a device is no file to load.
        QByteArray content;
        // On any read failure the grid stays unchanged and only a generic error is shown.
        if (!readRegularFile(path, kMchReadLimit, &content, nullptr, true)) {
            m_ctx.prompt().error(QStringLiteral("File access error"));
            return;
        }
        // A file with fewer entries than the grid leaves the cells after the last entry empty.
        setCellTexts(ParseMchFile(content));
    });
}

void EepromTab::ComboBoxKundeChange()
{
    // Every cell is set: marked ones get the highlight, the others the default brush, so switching
    // variants clears the old marks.
    const QList<int> marked = CustomerVariantAddresses(ComboBoxKunde->currentIndex());
    for (int a = 0; a < kEepromCells; ++a) {
        QTableWidgetItem* item = StringGridEEPROM->item(a / 16, a % 16);
        item->setBackground(marked.contains(a) ? QBrush(highlightColour()) : QBrush());
    }
}

void EepromTab::StringGridEEPROMSelectCell(int row, int column)
{
    // currentCellChanged passes -1 when there is no current cell.
    if (row < 0 || column < 0)
        return;
    // Types whose structure is not decoded append nothing.
    if (!DecodesEepromStructure(m_ctx.dmu().Type))
        return;
    // The address is row times 16 plus column; row 7, column 9 gives 0x79. Line ends are
    // normalised to "\n". Each selection appends to the pane rather than replacing it.
    MemoEEText->appendPlainText(DescribeEepromAddress(quint8(row * 16 + column)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}
