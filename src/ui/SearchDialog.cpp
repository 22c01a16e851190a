/*
 * A modal dialog that searches a range of node IDs and lets the operator pick the transmitter to
 * use; the choice is written into the NodeID of the tCANopenDMU given to prepare. Start runs
 * runNodeSearch with the range, timeout and bus settings. A SearchListListener writes each
 * reported node into the next grid row and, between nodes, checks m_state, so Exit or close can
 * stop the loop by moving the state to StopRequested. The state runs from SetUp to Idle, then
 * Searching, then back to Idle, or to Closing, which ends the dialog with the result set just
 * before. Grid row 0 is the header, and rows 1 to 127 are table rows 0 to 126.
 */
#include "ui/SearchDialog.h"
#include "ui/BusyCursor.h"

#include "app/CaptionTexts.h"
#include "bench/Bench.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "common/UserPrompt.h"
#include "tools/NodeSearch.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/KeyFilterAdapter.h"
#include "ui/StyleIcons.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kColumns = 5;
// One row for each possible node ID, 1 to 127, so a full search never runs out of rows.
constexpr int kRows = 127; // grid rows 1..127 below the header

} // namespace

TFormSlaveSuchen::TFormSlaveSuchen(UserPrompt& prompt, QWidget* parent) : QDialog(parent), m_prompt(prompt)
{
    setObjectName(QStringLiteral("TFormSlaveSuchen"));

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto makeButton = [this](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setAutoRaise(true);
        b->setIcon(styleIcon(this, icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    SpeedButtonStartSearch = makeButton("SpeedButtonStartSearch", QStyle::SP_BrowserReload);
    SpeedButtonConnect = makeButton("SpeedButtonConnect", QStyle::SP_DialogApplyButton);
    SpeedButtonExit = makeButton("SpeedButtonExit", QStyle::SP_DialogCancelButton);
    SpeedButtonStartSearch->setMinimumWidth(190);
    ToolBar1->addWidget(SpeedButtonStartSearch);
    ToolBar1->addSeparator();
    ToolBar1->addWidget(SpeedButtonConnect);
    ToolBar1->addSeparator();
    ToolBar1->addWidget(SpeedButtonExit);

    StringGrid = new QTableWidget(kRows, kColumns, this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->verticalHeader()->setVisible(false);
    StringGrid->verticalHeader()->setMinimumSectionSize(16);
    StringGrid->verticalHeader()->setDefaultSectionSize(18);
    // Columns stay where they are, so the choice and Copy always find the node ID first.
    StringGrid->horizontalHeader()->setSectionsMovable(false);
    StringGrid->horizontalHeader()->setStretchLastSection(true);
    // The current row starts on the first line, so Connect right after a search takes
    // the first transmitter found.
    StringGrid->setCurrentCell(0, 0);
    StringGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    PopupMenuKopieren = new QAction(this);
    PopupMenuKopieren->setObjectName(QStringLiteral("PopupMenuKopieren"));
    StringGrid->addAction(PopupMenuKopieren);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // This initial range only shows an empty bar before the first search. Each search sets the
    // range from the stored search settings.
    ProgressBar->setRange(1, 127);
    ProgressBar->setValue(1);
    ProgressBar->setTextVisible(false);
    MemoZwischenablage = new QPlainTextEdit(this);
    MemoZwischenablage->setObjectName(QStringLiteral("MemoZwischenablage"));
    MemoZwischenablage->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar1);
    layout->addWidget(StringGrid, 1);
    layout->addWidget(ProgressBar);
    resize(520, 380);

    connect(SpeedButtonStartSearch, &QToolButton::clicked, this, [this] { SpeedButtonStartSearchClick(); });
    connect(SpeedButtonExit, &QToolButton::clicked, this, [this] { SpeedButtonExitClick(); });
    connect(SpeedButtonConnect, &QToolButton::clicked, this, [this] { SpeedButtonConnectClick(); });
    connect(StringGrid, &QTableWidget::cellDoubleClicked, this, [this] { StringGridDblClick(); });
    StringGrid->installEventFilter(this);
    connect(PopupMenuKopieren, &QAction::triggered, this, [this] { PopupMenuKopierenClick(); });

    // Tab leaves the list (it has rows, no cells to step through) and reaches the tool bar's
    // buttons, Start search first.
    for (QToolButton* b : {SpeedButtonStartSearch, SpeedButtonConnect, SpeedButtonExit})
        b->setFocusPolicy(Qt::TabFocus);
    setTabOrder(SpeedButtonStartSearch, SpeedButtonConnect);
    setTabOrder(SpeedButtonConnect, SpeedButtonExit);
    setTabOrder(SpeedButtonExit, StringGrid);
    StringGrid->setTabKeyNavigation(false);

    // SetUp sets every text and the least column widths, then moves on to Idle itself.
    SetSearchState(SetUp); // FormCreate
}

QString TFormSlaveSuchen::cell(int gridRow, int column) const
{
    // Row 0 reads the header label, so copyText can put the column titles on its first line.
    if (gridRow == 0) {
        const QTableWidgetItem* header = StringGrid->horizontalHeaderItem(column);
        return header ? header->text() : QString();
    }
    const QTableWidgetItem* item = StringGrid->item(gridRow - 1, column);
    return item ? item->text() : QString();
}

void TFormSlaveSuchen::setCell(int gridRow, int column, const QString& text)
{
    // Grid rows are shifted down by one: grid row 1 is written to table row 0.
    StringGrid->setItem(gridRow - 1, column, new QTableWidgetItem(text));
}

int TFormSlaveSuchen::leastColumnWidth(int column) const
{
    // The header and a typical long value fit from the start, so nothing is clipped while
    // the rows come in; the design widths are the least.
    // The widest type text is the one of a node of unknown type.
    static const char* const samples[kColumns] = {"127", "Unknown", "-1.000 .. 600.000 bar", "999999999", "99999"};
    // Each column's width is the largest of the design width, the header text plus 16 px and the
    // sample plus 12 px. Example: if the column-0 header measures 44 px, the result is 60, which
    // beats both the design width of 50 and the width of "127".
    const int designWidths[kColumns] = {50, 50, 110, 60, 60};
    const QFontMetrics header(StringGrid->horizontalHeader()->font());
    const QFontMetrics cells(StringGrid->font());
    const QTableWidgetItem* title = StringGrid->horizontalHeaderItem(column);
    const int headerWidth = header.horizontalAdvance(title ? title->text() : QString()) + 16;
    const int sampleWidth = cells.horizontalAdvance(QString::fromLatin1(samples[column])) + 12;
    return qMax(designWidths[column], qMax(headerWidth, sampleWidth));
}

void TFormSlaveSuchen::fitColumns()
{
    // Fitting to the contents alone could make a column narrower than its header or sample, so
    // each column is raised back to at least its least width.
    StringGrid->resizeColumnsToContents();
    for (int c = 0; c < kColumns; ++c)
        StringGrid->setColumnWidth(c, qMax(leastColumnWidth(c), StringGrid->columnWidth(c)));
}

void TFormSlaveSuchen::SetSearchState(quint8 state)
{
    m_state = state;
    switch (state) {
    case SetUp: {
        SpeedButtonConnect->setEnabled(false);
        setWindowTitle(tr_id(250));
        QStringList headers;
        // Text IDs 251 to 255 are the five column titles, in column order.
        for (int id = 251; id <= 255; ++id)
            headers << tr_id(id);
        StringGrid->setHorizontalHeaderLabels(headers);
        SpeedButtonStartSearch->setText(tr_id(256));
        SpeedButtonExit->setText(tr_id(257));
        SpeedButtonConnect->setText(tr_id(260));
        PopupMenuKopieren->setText(tr_id(261));
        for (int c = 0; c < kColumns; ++c)
            StringGrid->setColumnWidth(c, leastColumnWidth(c));
        SetSearchState(Idle);
        break;
    }
    case Searching:
        StringGrid->clearContents();
        StringGrid->setCurrentCell(0, 0); // emptying the grid resets its current row
        SpeedButtonStartSearch->setEnabled(false);
        break;
    case Idle:
        // Connect is only enabled when the first grid row holds a node ID, that is, when the last
        // search found at least one node.
        SpeedButtonConnect->setEnabled(!cell(1, 0).isEmpty());
        SpeedButtonStartSearch->setText(tr_id(256));
        SpeedButtonStartSearch->setEnabled(true);
        break;
    case Closing:
        // Exit or Connect sets the result before moving to Closing, so done() returns the choice
        // made.
        done(result());
        break;
    // StopRequested only records the state; the listener's next progress call sees it and ends the
    // search.
    default:
        break;
    }
}

void TFormSlaveSuchen::prepare(tCANopenDMU& dmu)
{
    m_dmu = &dmu;
    // The NodeID is cleared before the dialog opens, so closing without a choice leaves 0.
    dmu.NodeID = 0;
}

void TFormSlaveSuchen::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Enter starts a search only when the dialog is Idle. The event is consumed in every
        // state, so it goes no further.
        if (m_state == Idle && SpeedButtonStartSearch->isEnabled())
            SpeedButtonStartSearchClick();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormSlaveSuchen::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a listed row of the grid chooses it, as a double click does; elsewhere it searches.
    if (watched == StringGrid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier
            && StringGrid->currentRow() >= 0 && !cell(StringGrid->currentRow() + 1, 0).isEmpty()) {
            StringGridDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int TFormSlaveSuchen::SearchDevice(tCANopenDMU& dmu)
{
    prepare(dmu);
    BusyCursor::Pause pause;
    // The BusyCursor::Pause object stays alive for the whole modal run, and the dialog's result
    // code is returned to the caller.
    return exec();
}

// The dialog's side of a running search: progress on the button and bar, rows into the grid.
class TFormSlaveSuchen::SearchListListener : public NodeSearchListener {
public:
    explicit SearchListListener(TFormSlaveSuchen& form) : f(form) {}
    bool progress(int node, int last) override
    {
        f.ProgressBar->setValue(node);
        f.SpeedButtonStartSearch->setText(QStringLiteral("%1 %2/%3").arg(tr_id(259)).arg(node).arg(last));
        // The state is read after processPendingMessages returns. If a handler that ran meanwhile
        // moved the state away from Searching, this call stops the search.
        f.m_prompt.processPendingMessages();
        if (f.m_state == Searching)
            return true;
        // On a stop, the Start button and progress bar are reset here; returning false tells
        // runNodeSearch to end.
        f.SpeedButtonExit->setEnabled(true);
        f.SpeedButtonStartSearch->setText(tr_id(256));
        f.SpeedButtonStartSearch->setEnabled(true);
        f.ProgressBar->setValue(f.ProgressBar->minimum());
        return false;
    }
    void found(const NodeSearchRow& row) override
    {
        f.m_prompt.processPendingMessages();
        add(row);
    }
    // Listed with what could be read; the search goes on.
    void identificationFailed(const NodeSearchRow& row, const QString&) override { add(row); }

private:
    void add(const NodeSearchRow& row)
    {
        // The counter is raised before writing, so the first node lands on grid row 1. Each search
        // uses a new listener, so every search starts again at row 1 on a grid cleared by
        // Searching.
        ++rows;
        const QStringList cells = row.cells();
        for (int c = 0; c < kColumns; ++c)
            f.setCell(rows, c, cells.value(c));
    }
    TFormSlaveSuchen& f;
    int rows = 0;
};

void TFormSlaveSuchen::SpeedButtonStartSearchClick()
{
    // Without prepare there is no object to search for, and outside Idle a search is already
    // running or the dialog is closing.
    if (!m_dmu || m_state != Idle)
        return;
    tCANopenDMU& dmu = *m_dmu;
    runGuarded(
        m_prompt,
        [&] {
            SetSearchState(Searching);
            bool corrupt = false;
            const tBench::SearchRange range = tBench::readSearchRange(corrupt);
            // A corrupt settings file is reported, but the search still runs with the range
            // readSearchRange returned.
            if (corrupt)
                m_prompt.error(tr_id(Text::SettingsFileCorrupt));
            const int first = range.first, last = range.last, timeout = range.timeoutMillis;
            // If the stored last node is below the first, the bar's range is clamped to one value
            // instead of being inverted.
            ProgressBar->setRange(first, qMax(first, last));

            NodeSearchOptions options;
            options.first = first;
            options.last = last;
            options.timeoutMillis = timeout;
            options.oneByOne = Settings::readSearchOneByOne();
            options.bitrateIndex = dmu.BitrateIndex;
            options.codes = dmu.Codes;
            SearchListListener listener(*this);
            const NodeSearchOutcome outcome = runNodeSearch(options, listener);
            if (outcome.refusedStatus != 0)
                m_prompt.error(SearchRefusedText(outcome.refusedStatus));
            if (outcome.lostStatus != 0)
                m_prompt.error(SearchLostText(outcome.lostStatus));
        },
        [&] {
            // The second callable restores the dialog once the search is over, whether it
            // finished, was stopped or ended with an error.
            ProgressBar->setValue(ProgressBar->minimum());
            if (m_state == Closing)
                return; // chosen by a double click while searching
            SetSearchState(Idle);
            fitColumns();
            // A close requested during the search (see reject) is carried out only now, after the
            // search loop has returned, and without a node.
            if (m_closeAfterSearch) {
                m_closeAfterSearch = false;
                dmu.NodeID = 0;
                QDialog::reject();
            }
        });
}

void TFormSlaveSuchen::SpeedButtonExitClick()
{
    // While a search runs, Exit only asks it to stop; the dialog stays open.
    if (m_state == Searching) {
        SetSearchState(StopRequested);
        return;
    }
    if (m_dmu)
        m_dmu->NodeID = 0;
    setResult(QDialog::Rejected);
    SetSearchState(Closing);
}

void TFormSlaveSuchen::SpeedButtonConnectClick()
{
    // Like the grid the operator knows, there is always a current row: the first one
    // unless another was picked.
    const int row = qMax(StringGrid->currentRow(), 0);
    const QString id = cell(row + 1, 0);
    if (id.isEmpty()) {
        m_prompt.information(tr_id(Text::NoTransmitterSelected));
        return;
    }
    if (m_dmu)
        m_dmu->NodeID = quint8(id.toUInt());
    setResult(QDialog::Accepted);
    SetSearchState(Closing);
}

void TFormSlaveSuchen::StringGridDblClick()
{
    // Exit comes first so that a running search is asked to stop; Connect then stores the row's
    // node and moves to Closing, which the search's cleanup respects.
    SpeedButtonExitClick();
    SpeedButtonConnectClick();
}

QString TFormSlaveSuchen::copyText() const
{
    QString text;
    // The loop covers the header row 0 and all 127 node rows. Rows without a node ID are skipped,
    // so the text holds only the header and the nodes found.
    for (int gridRow = 0; gridRow <= kRows; ++gridRow) {
        if (cell(gridRow, 0).isEmpty())
            continue;
        QStringList cells;
        for (int c = 0; c < kColumns; ++c)
            cells << cell(gridRow, c);
        text += SearchListLine(cells) + QStringLiteral("\r\n");
    }
    return text;
}

void TFormSlaveSuchen::PopupMenuKopierenClick()
{
    MemoZwischenablage->clear();
    const QString text = copyText();
    MemoZwischenablage->setPlainText(text);
    // The memo keeps lines with LF only; the clipboard gets the CR LF lines.
    QApplication::clipboard()->setText(text);
}

void TFormSlaveSuchen::reject()
{
    // The window's close control or Escape: no node chosen. While searching, stop first.
    if (m_state == Searching || m_state == StopRequested) {
        m_closeAfterSearch = true;
        SetSearchState(StopRequested);
        return;
    }
    if (m_dmu)
        m_dmu->NodeID = 0;
    QDialog::reject();
}
