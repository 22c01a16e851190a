/*
 * Builds the LSS commissioning group box and runs its button actions, each through a fresh
 * lss::Master made at the main window's bus bitrate. Long actions go through runLong, which turns
 * off the action buttons, turns on Stop, clears the stop flag, runs the work, and afterwards
 * re-enables the buttons and clears the status label. Fastscan and assignment get keepGoing as
 * their step callback. keepGoing shows the step, lets pending messages run so a Stop click sets
 * m_stopRequested, and reports whether to go on. Results are lines in the read-only memo, which
 * resultLines reads back for the assignment's in-place row rewrites and for Copy.
 */
#include "ui/LssCommissioningGroup.h"

#include "common/UserPrompt.h"
#include "tools/LssAssignment.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindowContext.h"
#include "ui/NamedWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// One spin box kind for both the start node ID and the target node ID, limited to 1..127. The
// value therefore always fits the quint8 that btnLSSSetNodeIDClick casts it to.
QSpinBox* nodeSpin(QWidget* parent, const char* name)
{
    auto* spin = makeNamed<QSpinBox>(parent, name);
    spin->setRange(1, 127);
    return spin;
}

} // namespace

// The identity callback is stored, not called here. Set node ID and Set bitrate call it on each
// click, so they see the edits' text at click time.
LssCommissioningGroup::LssCommissioningGroup(MainWindowContext& context,
                                             std::function<std::optional<lss::Identity>()> identity, QWidget* parent)
    : QGroupBox(QStringLiteral("Commissioning"), parent), m_ctx(context), m_identity(std::move(identity))
{
    setObjectName(QStringLiteral("GroupBoxLSSCommissioning"));
    SpinEditLSSStartID = nodeSpin(this, "SpinEditLSSStartID");
    cbLSSStore = makeNamed<QCheckBox>(this, "cbLSSStore");
    cbLSSStore->setText(QStringLiteral("Store"));
    // Store starts checked, so node ID, bitrate and assignment changes are stored unless the
    // operator unticks it.
    cbLSSStore->setChecked(true);
    SpinEditLSSNodeID = nodeSpin(this, "SpinEditLSSNodeID");
    cbLSSBitrate = makeNamed<QComboBox>(this, "cbLSSBitrate");
    cbLSSBitrate->addItems({QStringLiteral("1 Mbit/s"), QStringLiteral("800 kbit/s"), QStringLiteral("500 kbit/s"),
                            QStringLiteral("250 kbit/s"), QStringLiteral("125 kbit/s"), QStringLiteral("100 kbit/s"),
                            QStringLiteral("50 kbit/s"), QStringLiteral("20 kbit/s")});
    // Set bitrate sends the row index, not the text. Row 3 is "250 kbit/s", so reordering these
    // items changes the value sent for each entry.
    cbLSSBitrate->setCurrentIndex(3);
    btnLSSScan = namedButton(this, "btnLSSScan", QStringLiteral("Scan"));
    btnLSSAssign = namedButton(this, "btnLSSAssign", QStringLiteral("Assign"));
    btnLSSStop = namedButton(this, "btnLSSStop", QStringLiteral("Stop"));
    // Stop stays off except while runLong's work runs.
    btnLSSStop->setEnabled(false);
    btnLSSSetNodeID = namedButton(this, "btnLSSSetNodeID", QStringLiteral("Set node ID"));
    btnLSSSetBitrate = namedButton(this, "btnLSSSetBitrate", QStringLiteral("Set bitrate"));
    btnLSSInquire = namedButton(this, "btnLSSInquire", QStringLiteral("Inquire"));
    btnLSSCopy = namedButton(this, "btnLSSCopy", QStringLiteral("Copy"));
    PanelLSSStatus = makeNamed<QLabel>(this, "PanelLSSStatus");
    MemoLSSResults = makeNamed<QPlainTextEdit>(this, "MemoLSSResults");
    MemoLSSResults->setReadOnly(true);
    MemoLSSResults->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLSSResults->setMinimumHeight(120);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("New transmitters from node ID"), this), 0, 0);
    grid->addWidget(SpinEditLSSStartID, 0, 1);
    grid->addWidget(btnLSSScan, 0, 2);
    grid->addWidget(btnLSSAssign, 0, 3);
    grid->addWidget(btnLSSStop, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("By identity: node ID"), this), 1, 0);
    grid->addWidget(SpinEditLSSNodeID, 1, 1);
    grid->addWidget(btnLSSSetNodeID, 1, 2);
    grid->addWidget(cbLSSBitrate, 1, 3);
    grid->addWidget(btnLSSSetBitrate, 1, 4);
    grid->addWidget(cbLSSStore, 2, 0);
    grid->addWidget(btnLSSInquire, 2, 2);
    grid->addWidget(btnLSSCopy, 2, 4);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(PanelLSSStatus);
    layout->addWidget(MemoLSSResults);

    // Every button goes through a lambda to its public handler, which can also be called directly.
    connect(btnLSSScan, &QPushButton::clicked, this, [this] { btnLSSScanClick(); });
    connect(btnLSSAssign, &QPushButton::clicked, this, [this] { btnLSSAssignClick(); });
    connect(btnLSSStop, &QPushButton::clicked, this, [this] { btnLSSStopClick(); });
    connect(btnLSSSetNodeID, &QPushButton::clicked, this, [this] { btnLSSSetNodeIDClick(); });
    connect(btnLSSSetBitrate, &QPushButton::clicked, this, [this] { btnLSSSetBitrateClick(); });
    connect(btnLSSInquire, &QPushButton::clicked, this, [this] { btnLSSInquireClick(); });
    connect(btnLSSCopy, &QPushButton::clicked, this, [this] { btnLSSCopyClick(); });
}

// The master's bitrate index comes from the main window's bus field, not from cbLSSBitrate. That
// combo only names the bitrate to configure on a transmitter.
lss::Master LssCommissioningGroup::master() const
{
    return lss::Master(m_ctx.busBitrateIndex());
}

void LssCommissioningGroup::addLine(const QString& line)
{
    MemoLSSResults->appendPlainText(line);
}

QStringList LssCommissioningGroup::resultLines() const
{
    const QString text = MemoLSSResults->toPlainText();
    // Empty text gives an empty list rather than one empty string. So Copy writes nothing and the
    // assignment listener starts at row 0. For example, "a\nb" gives ["a","b"], while "" gives []
    // instead of [""].
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

bool LssCommissioningGroup::keepGoing(const QString& step)
{
    // The label shows the step in progress while the window stays responsive.
    PanelLSSStatus->setText(step);
    // Processing pending messages here is what delivers a Stop click (setting m_stopRequested) or
    // a CAN close in the middle of a run.
    m_ctx.prompt().processPendingMessages();
    // Closing the bus from the main window also ends the run at its next step, as Stop does.
    return !m_stopRequested && m_ctx.connectionState() != ConnectionState::BusClosed;
}

void LssCommissioningGroup::runLong(const std::function<void()>& work)
{
    // Stop and Copy are not in this list. Stop must stay usable during the work, and Copy only
    // reads the memo.
    QPushButton* buttons[] = {btnLSSScan, btnLSSAssign, btnLSSSetNodeID, btnLSSSetBitrate, btnLSSInquire};
    runGuarded(
        m_ctx.prompt(),
        [&] {
            // Pending messages are processed during the work: no second one inside it.
            for (QPushButton* b : buttons)
                b->setEnabled(false);
            btnLSSStop->setEnabled(true);
            // The flag is reset at the start of each run, so a Stop pressed after the previous run
            // ended does not end this one at its first step.
            m_stopRequested = false;
            work();
        },
        [&] {
            // All five are re-enabled whatever their state was before the run.
            for (QPushButton* b : buttons)
                b->setEnabled(true);
            btnLSSStop->setEnabled(false);
            PanelLSSStatus->clear();
        });
}

void LssCommissioningGroup::btnLSSScanClick()
{
    runLong([this] {
        // Each scan starts with an empty list.
        MemoLSSResults->clear();
        lss::Master m = master();
        // Each Fastscan step updates the status label and asks keepGoing whether to continue.
        m.setKeepGoing([this] { return keepGoing(QStringLiteral("Fastscan ...")); });
        const lss::ScanOutcome outcome = lss::scanNonConfigured(m);
        // Identities found are listed first, so they stay visible even when the scan then reports
        // Stopped or an error.
        for (const lss::Identity& id : outcome.found)
            addLine(lss::identityText(id));
        // Stopped takes precedence over an error, and an error takes precedence over the
        // empty-result line, so at most one of the three appears.
        if (outcome.reply.result == lss::Result::Stopped)
            addLine(QStringLiteral("Stopped."));
        else if (!outcome.error.isEmpty())
            m_ctx.prompt().error(outcome.error);
        else if (outcome.found.empty())
            addLine(QStringLiteral("No transmitter without a node ID answers."));
    });
}

void LssCommissioningGroup::btnLSSAssignClick()
{
    runLong([this] {
        MemoLSSResults->clear();
        // Adapts the assignment callbacks to this group: progress goes through keepGoing, and each
        // row replaces the memo line at its index.
        struct Listener : lss::AssignmentListener {
            LssCommissioningGroup& group;
            explicit Listener(LssCommissioningGroup& g) : group(g) { }
            bool progress(const QString& step) override { return group.keepGoing(step); }
            void row(int index, const lss::AssignmentRow& row) override
            {
                // The check at the end rewrites the rows it looked at.
                QStringList lines = group.resultLines();
                while (lines.size() <= index)
                    lines.append(QString());
                lines[index] = row.text();
                // The whole text is rewritten, because a single line of a QPlainTextEdit cannot be
                // replaced through appendPlainText.
                group.MemoLSSResults->setPlainText(lines.join(QLatin1Char('\n')));
            }
        } listener(*this);
        // The start ID and Store come from this group; the bitrate index comes from the main
        // window's bus field.
        lss::AssignmentOptions options;
        options.startNodeId = SpinEditLSSStartID->value();
        options.store = cbLSSStore->isChecked();
        options.bitrateIndex = m_ctx.busBitrateIndex();
        const lss::AssignmentOutcome outcome = lss::assignNodeIds(options, listener);
        // The same precedence as the scan: stopped first, then error, then the line for no answer.
        if (outcome.stopped)
            addLine(QStringLiteral("Stopped: the transmitters listed are at the node ID shown, the others unchanged."));
        else if (!outcome.error.isEmpty())
            m_ctx.prompt().error(outcome.error);
        else if (outcome.rows.empty())
            addLine(QStringLiteral("No transmitter without a node ID answers."));
    });
}

void LssCommissioningGroup::btnLSSSetNodeIDClick()
{
    runLong([this] {
        // A nullopt identity ends the action with nothing added to the list.
        const std::optional<lss::Identity> identity = m_identity();
        if (!identity)
            return;
        lss::Master m = master();
        // The row text is listed even when the service failed, and its error is then also shown in
        // a box.
        const lss::AssignmentRow row =
            lss::setNodeIdByIdentity(m, *identity, quint8(SpinEditLSSNodeID->value()), cbLSSStore->isChecked());
        addLine(row.text());
        if (!row.error.isEmpty())
            m_ctx.prompt().error(row.error);
    });
}

void LssCommissioningGroup::btnLSSSetBitrateClick()
{
    runLong([this] {
        const std::optional<lss::Identity> identity = m_identity();
        if (!identity)
            return;
        lss::Master m = master();
        const int index = cbLSSBitrate->currentIndex();
        // failedService follows the service in flight, so the error text names the step that
        // failed. The sequence is switch selective, then configure bit timing, then, when Store is
        // checked, store configuration. Each step runs only if the one before it succeeded.
        quint8 failedService = lss::cs::kSwitchSelectiveVendor;
        lss::Reply reply = m.switchSelective(*identity);
        if (reply.ok()) {
            failedService = lss::cs::kConfigureBitTiming;
            reply = m.configureBitTiming(quint8(index));
        }
        if (reply.ok() && cbLSSStore->isChecked()) {
            failedService = lss::cs::kStoreConfiguration;
            reply = m.storeConfiguration();
        }
        // Sent after every outcome, including a failure, and before the error box.
        m.switchGlobal(false);
        // reply holds the last service sent, which is the one that failed when it is not ok.
        if (!reply.ok()) {
            m_ctx.prompt().error(lss::replyText(failedService, reply));
            return;
        }
        // For example, with Store unchecked this gives "<identity text> -> 250 kbit/s, not
        // stored".
        addLine(QStringLiteral("%1 -> %2%3")
                    .arg(lss::identityText(*identity), cbLSSBitrate->currentText(),
                         cbLSSStore->isChecked() ? QStringLiteral(", stored: in effect after its next power-on")
                                                 : QStringLiteral(", not stored")));
    });
}

void LssCommissioningGroup::btnLSSInquireClick()
{
    runLong([this] {
        lss::Master m = master();
        // The names must follow the order of the five consecutive inquire specifiers from
        // kInquireVendor. For example, i = 4 sends kInquireVendor + 4 and labels its reply "Node
        // ID".
        static const char* const names[5] = {"Vendor ID", "Product Code", "Revision Number", "Serial Number", "Node ID"};
        QStringList parts;
        for (int i = 0; i < 5; ++i) {
            const quint8 cs = quint8(lss::cs::kInquireVendor + i);
            const lss::Reply reply = m.inquire(cs);
            // The first failed inquiry ends the action: its error is shown, and the values already
            // read are dropped without a line.
            if (!reply.ok()) {
                m_ctx.prompt().error(lss::replyText(cs, reply));
                return;
            }
            parts.append(QStringLiteral("%1 %2").arg(QLatin1String(names[i])).arg(reply.value));
        }
        // All five values go on one comma-separated line.
        addLine(parts.join(QStringLiteral(", ")));
    });
}

void LssCommissioningGroup::btnLSSCopyClick()
{
    // Lines with CR LF, as the search list's Copy writes them.
    QString text;
    // Every line, including the last, ends in CR LF. An empty memo puts an empty string on the
    // clipboard.
    for (const QString& line : resultLines())
        text += line + QStringLiteral("\r\n");
    QApplication::clipboard()->setText(text);
}
