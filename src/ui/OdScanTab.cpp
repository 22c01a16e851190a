/*
 * Runs an object-dictionary scan of the connected node from the OD Scan tab and keeps what it read
 * for two kinds of file. Start gathers the checked ranges into OdScanOptions and calls RunOdScan
 * with a TabObserver. The observer appends report lines to the memo, collects entries into
 * m_entries, shows the current index and lets messages through between indices. Stop only sets
 * m_stopRequested, which the observer reads by reference at its next check. Save writes the memo's
 * lines as text, and Save as EDS is enabled only when EdsRefusal accepts the last scan, which it
 * checks again before writing.
 */
#include "ui/OdScanTab.h"

#include "app/VersionInfo.h"
#include "common/KestrelError.h"
#include "common/SaveFile.h"
#include "common/UserPrompt.h"
#include "tools/EdsFile.h"
#include "tools/OdScan.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/WindowStatusBar.h"

#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Connects the scan's callbacks to the tab's widgets and state. It holds references into the tab,
// so it lives only on the stack of one Start click.
class TabObserver : public OdScanObserver {
public:
    TabObserver(MainWindowContext& ctx, QPlainTextEdit* memo, QLabel* status, const bool& stop,
                std::vector<OdScanEntry>& entries)
        : m_ctx(ctx),
          m_memo(memo),
          m_status(status),
          m_stop(stop),
          m_entries(entries),
          m_startState(ctx.connectionState())
    {
    }
    void line(const QString& text) override { m_memo->appendPlainText(text); }
    void entry(const OdScanEntry& e) override { m_entries.push_back(e); }
    void status(const QString& text) override { m_status->setText(text); }
    // Letting pending messages through here is what allows a Stop click, or a bus that was closed,
    // to be noticed during the scan.
    void betweenIndices() override { m_ctx.prompt().processPendingMessages(); }
    // The bus closed or the node left meanwhile: the rest cannot be read, and the hidden
    // page could not be stopped.
    bool stopRequested() override { return m_stop || busGone(); }
    // Decides whether the scan goes on while the node stays silent, and count and index only fill
    // in the question. With the bus gone, it answers no without asking.
    bool continueWithoutAnswer(int count, quint16 index) override
    {
        if (busGone())
            return false;
        return m_ctx.prompt().confirmYesNo(OdScanSilentQuestion(count, index)) == UserPrompt::Answer::Yes;
    }

private:
    // Any change from the state at scan start counts, for example the state becoming BusClosed.
    bool busGone() const { return m_ctx.connectionState() != m_startState; }

    MainWindowContext& m_ctx;
    QPlainTextEdit* m_memo;
    QLabel* m_status;
    const bool& m_stop;
    std::vector<OdScanEntry>& m_entries;
    const ConnectionState m_startState;
};

} // namespace

OdScanTab::OdScanTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabODScan"));

    auto* settings = new QGroupBox(QStringLiteral("Einstellungen"), this);
    settings->setObjectName(QStringLiteral("GroupBoxODScanSettings"));
    // There is one name per range box, in OdScanRanges order, and the loop below takes names[r]
    // for each range.
    const char* names[] = {"cbOD1xxx", "cbOD2xxx", "cbOD6xxx", "cbOD7xxx", "cbODAxxx", "cbODBxxx"};
    auto* boxes = new QGridLayout;
    for (size_t r = 0; r < OdScanRanges().size(); ++r) {
        auto* box = new QCheckBox(OdScanRanges()[r].caption, settings);
        box->setObjectName(QLatin1String(names[r]));
        // The boxes fill three rows per column: r=0..2 go in column 0 and r=3..5 in column 1, so
        // r=4 lands in row 1, column 1.
        boxes->addWidget(box, int(r % 3), int(r / 3));
        m_rangeBoxes.append(box);
    }
    cbODSDOAbortCodes = new QCheckBox(QStringLiteral("SDO-Abort-Codes"), settings);
    cbODSDOAbortCodes->setObjectName(QStringLiteral("cbODSDOAbortCodes"));
    boxes->addWidget(cbODSDOAbortCodes, 3, 0, 1, 2);
    PanelODScanStatus = new QLabel(settings);
    PanelODScanStatus->setObjectName(QStringLiteral("PanelODScanStatus"));
    PanelODScanStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelODScanStatus->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Lese Index $FFFF.00")) + 16);
    PanelODScanStatus->setMinimumHeight(fontMetrics().height() + 8);
    auto* settingsLayout = new QVBoxLayout(settings);
    settingsLayout->addLayout(boxes);
    settingsLayout->addStretch(1);
    settingsLayout->addWidget(PanelODScanStatus);

    btnODScanStart = new QPushButton(QStringLiteral("Start"), this);
    btnODScanStart->setObjectName(QStringLiteral("btnODScanStart"));
    btnODScanStop = new QPushButton(QStringLiteral("Stop"), this);
    btnODScanStop->setObjectName(QStringLiteral("btnODScanStop"));
    // Stop is enabled only while a scan runs, and Save as EDS only after a scan that EdsRefusal
    // accepts.
    btnODScanStop->setEnabled(false);
    btnSaveODScan = new QPushButton(QStringLiteral("Save"), this);
    btnSaveODScan->setObjectName(QStringLiteral("btnSaveODScan"));
    btnSaveODScanEDS = new QPushButton(QStringLiteral("Save as EDS…"), this);
    btnSaveODScanEDS->setObjectName(QStringLiteral("btnSaveODScanEDS"));
    btnSaveODScanEDS->setEnabled(false);

    MemoODScan = new QPlainTextEdit(this);
    MemoODScan->setObjectName(QStringLiteral("MemoODScan"));
    MemoODScan->setReadOnly(true);
    MemoODScan->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Wide enough for the longest number, so the columns line up.
    MemoODScan->setTabStopDistance(fontMetrics().horizontalAdvance(QStringLiteral("-2147483648")) + 12);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnODScanStart);
    buttons->addWidget(btnODScanStop);
    buttons->addWidget(btnSaveODScan);
    buttons->addWidget(btnSaveODScanEDS);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(settings);
    top->addLayout(buttons);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(MemoODScan, 1);

    connect(btnODScanStart, &QPushButton::clicked, this, [this] { btnODScanStartClick(); });
    connect(btnODScanStop, &QPushButton::clicked, this, [this] { btnODScanStopClick(); });
    connect(btnSaveODScan, &QPushButton::clicked, this, [this] { btnSaveODScanClick(); });
    connect(btnSaveODScanEDS, &QPushButton::clicked, this, [this] { btnSaveODScanEdsClick(); });
}

QStringList OdScanTab::reportLines() const
{
    const QString text = MemoODScan->toPlainText();
    // Splitting an empty string gives one empty item, so an empty memo returns an empty list
    // instead.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void OdScanTab::btnODScanStartClick()
{
    UserPrompt& prompt = m_ctx.prompt();
    runGuarded(
        prompt,
        [&] {
            // The scan processes messages between indices: no second scan inside this one.
            btnODScanStart->setEnabled(false);
            btnODScanStop->setEnabled(true);
            btnSaveODScanEDS->setEnabled(false);
            // The flag is reset before the observer binds to it, or else a Stop from the last scan
            // would end this one at once.
            m_stopRequested = false;
            MemoODScan->clear();
            m_entries.clear();
            // The start time and the node are kept so that the data sheet describes this scan even
            // if the node field changes later.
            m_scanStarted = QDateTime::currentDateTime();
            m_scanNode = m_ctx.dmu().NodeID;
            OdScanOptions options;
            // Box r maps to options.ranges[r], which relies on m_rangeBoxes keeping the
            // OdScanRanges order.
            for (int r = 0; r < m_rangeBoxes.size(); ++r)
                options.ranges[size_t(r)] = m_rangeBoxes[r]->isChecked();
            options.aborts = cbODSDOAbortCodes->isChecked();
            TabObserver observer(m_ctx, MemoODScan, PanelODScanStatus, m_stopRequested, m_entries);
            // The flag is cleared before the run, so a scan that throws leaves the last scan
            // marked incomplete.
            m_scanComplete = false;
            const OdScanOutcome outcome = RunOdScan(m_ctx.dmu(), options, observer);
            // The scan is complete only if it reached its end with no driver failure, so a stopped
            // scan, or one with a single failure, is not.
            m_scanComplete = outcome.end == OdScanEnd::Complete && outcome.driverFailures == 0;
        },
        [&] {
            // This function is handed to runGuarded as the cleanup and puts back the buttons the
            // body changed.
            PanelODScanStatus->clear();
            btnODScanStop->setEnabled(false);
            btnODScanStart->setEnabled(true);
            // Only a whole scan of a CANopen device makes a data sheet of it.
            btnSaveODScanEDS->setEnabled(EdsRefusal(m_entries, m_scanComplete).isEmpty());
        });
}

// This only sets the flag: the scan sees it at its next check, so the current index finishes
// first.
void OdScanTab::btnODScanStopClick() { m_stopRequested = true; }

void OdScanTab::btnSaveODScanClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        const QString path = m_ctx.chooseSaveFile(OdScanDefaultFileName(QDate::currentDate()), QStringLiteral("Text (*.txt)"));
        // An empty path means the operator cancelled, and nothing is written.
        if (path.isEmpty())
            return;
        const QByteArray content = OdScanFileContent(reportLines());
        QString reason;
        // A failed write throws an error that names the path and the reason from saveFile, and the
        // success note is skipped.
        if (!saveFile(path, content, &reason))
            throw eKestrel(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2").arg(path, reason));
        m_ctx.showFileNote(localStatusText("OD-Scan gespeichert", "OD scan written"), path);
    });
}

void OdScanTab::btnSaveODScanEdsClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // The handler is public, so it may run while the button is disabled, and the refusal is
        // checked again before any dialog opens.
        if (const QString refusal = EdsRefusal(m_entries, m_scanComplete); !refusal.isEmpty())
            throw eKestrel(QStringLiteral("Kein EDS: ") + refusal);
        const QString path = m_ctx.chooseSaveFile(EdsDefaultFileName(QDate::currentDate()),
                                                  QStringLiteral("Electronic Data Sheet (*.eds)"));
        if (path.isEmpty())
            return;
        const VersionInfo version = VersionInfo::current();
        // The header gets the chosen file name without its folder, the scan's start time, the
        // product name with its version, and the scanned node.
        const EdsFileInfo info{QFileInfo(path).fileName(), m_scanStarted,
                               QStringLiteral("%1 %2").arg(version.productName, version.version), m_scanNode};
        QString reason;
        if (!saveFile(path, EdsFromScan(m_entries, info), &reason))
            throw eKestrel(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2").arg(path, reason));
        m_ctx.showFileNote(localStatusText("EDS gespeichert", "EDS written"), path);
    });
}
