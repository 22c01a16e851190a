/*
 * Leads the user through a factory calibration of one transmitter in steps 0 to 4. The work itself
 * is done by a FactoryCalibration object that prepare creates and opens. Confirm moves on: step 0
 * only shows the cycle and date. Steps 1 to 3 pass the entered reference and unit to
 * ConfirmPoint1, ConfirmSpan and ConfirmZero through runStep, and step 4 calls Complete, writes a
 * record and accepts. While the calibration talks to the transmitter, m_running is set and the
 * live reading bar is paused; Confirm, Cancel, Restore, Record, Escape and the close control then
 * do nothing. Restore takes two clicks: the first lists the backups and shows a chooser, the
 * second restores the chosen one.
 */
#include "ui/FactoryCalibrationDialog.h"
#include "ui/BusyCursor.h"

#include "app/CaptionTexts.h"
#include "app/Pathes.h"
#include "common/NumberFormat.h"
#include "common/UserPrompt.h"
#include "factory/FactoryCalibration.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/LiveReadingBar.h"
#include "ui/ReferenceEntry.h"
#include "ui/WindowStatusBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same widget, so creation and naming fit in one expression.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFont memoFont()
{
    // The monospace style hint makes Qt fall back to a fixed-width font where Courier New is
    // missing, so the label and result columns stay aligned.
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(15);
    return font;
}

} // namespace

TFactoryCalibrationForm::TFactoryCalibrationForm(UserPrompt& prompt, QWidget* parent)
    : QDialog(parent), m_prompt(prompt)
{
    setObjectName(QStringLiteral("TFactoryCalibrationForm"));
    GroupBoxLabel = named(new QGroupBox(QStringLiteral("Typenschild "), this), "GroupBoxLabel");
    MemoLabel = named(new QPlainTextEdit(GroupBoxLabel), "MemoLabel");
    GroupBoxKalibrierung = named(new QGroupBox(QStringLiteral("Kalibrierung "), this), "GroupBoxKalibrierung");
    MemoHint = named(new QPlainTextEdit(GroupBoxKalibrierung), "MemoHint");
    MemoResult = named(new QPlainTextEdit(GroupBoxKalibrierung), "MemoResult");
    m_live = new LiveReadingBar(GroupBoxKalibrierung);
    // With enterConfirms set, Enter in the field emits confirmRequested, which is connected below
    // to the same handler as the Confirm button.
    m_reference = new ReferenceEntry({.enterConfirms = true}, GroupBoxKalibrierung);
    btnConfirm = named(new QPushButton(GroupBoxKalibrierung), "btnConfirm");
    btnCancel = named(new QPushButton(GroupBoxKalibrierung), "btnCancel");
    PanelCaliCycle = named(new QFrame(GroupBoxKalibrierung), "PanelCaliCycle");
    LabelKaliZyklus1 = named(new QLabel(PanelCaliCycle), "LabelKaliZyklus1");
    SpinEditCaliCycle = named(new QSpinBox(PanelCaliCycle), "SpinEditCaliCycle");
    LabelKaliZyklus2 = named(new QLabel(PanelCaliCycle), "LabelKaliZyklus2");
    DateTimePickerCaliDate = named(new QDateEdit(PanelCaliCycle), "DateTimePickerCaliDate");
    ButtonRestore = named(new QPushButton(this), "ButtonRestore");
    ButtonRecord = named(new QPushButton(this), "ButtonRecord");
    SpinEditIniIndex = named(new QSpinBox(this), "SpinEditIniIndex");
    LabelRestore1 = named(new QLabel(this), "LabelRestore1");

    setWindowModality(Qt::WindowModal);
    for (QPlainTextEdit* memo : {MemoLabel, MemoHint, MemoResult}) {
        memo->setReadOnly(true);
        memo->setFont(memoFont());
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    MemoLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The nameplate pane is exactly four lines high, with its scroll bar off.
    MemoLabel->setFixedHeight(MemoLabel->fontMetrics().lineSpacing() * 4 + 12);
    MemoHint->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoHint->setLineWrapMode(QPlainTextEdit::WidgetWidth); // the restore list's long lines
    MemoHint->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The result pane stays hidden until step 4 shows it through showResult.
    MemoResult->setVisible(false);
    // Turning autoDefault off keeps Enter from pressing whichever button has focus; Enter confirms
    // only through the reference entry.
    for (QPushButton* b : {btnConfirm, btnCancel, ButtonRestore, ButtonRecord})
        b->setAutoDefault(false);
    // The cycle runs from 1 to 60 and starts at 12; SpinEditCaliCycleChange derives the proposed
    // date from it.
    SpinEditCaliCycle->setRange(1, 60);
    SpinEditCaliCycle->setValue(12);
    DateTimePickerCaliDate->setCalendarPopup(true);
    DateTimePickerCaliDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    SpinEditIniIndex->setRange(1, 60);

    auto* labelLayout = new QVBoxLayout(GroupBoxLabel);
    labelLayout->addWidget(MemoLabel);

    auto* cycleRow = new QHBoxLayout(PanelCaliCycle);
    cycleRow->setContentsMargins(0, 0, 0, 0);
    cycleRow->addWidget(LabelKaliZyklus1);
    cycleRow->addWidget(SpinEditCaliCycle);
    cycleRow->addWidget(LabelKaliZyklus2);
    cycleRow->addWidget(DateTimePickerCaliDate);
    cycleRow->addStretch(1);

    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(m_reference);
    valueRow->addStretch(1);
    valueRow->addWidget(btnConfirm);
    valueRow->addWidget(btnCancel);

    auto* calLayout = new QVBoxLayout(GroupBoxKalibrierung);
    calLayout->addWidget(MemoHint, 1);
    calLayout->addWidget(MemoResult, 2);
    calLayout->addWidget(m_live);
    calLayout->addLayout(valueRow);
    calLayout->addWidget(PanelCaliCycle);

    auto* restoreRow = new QHBoxLayout;
    restoreRow->addWidget(ButtonRestore);
    restoreRow->addSpacing(12);
    restoreRow->addWidget(LabelRestore1);
    restoreRow->addWidget(SpinEditIniIndex);
    restoreRow->addWidget(ButtonRecord);
    restoreRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBoxLabel);
    layout->addWidget(GroupBoxKalibrierung, 1);
    layout->addLayout(restoreRow);

    // FormCreate
    setWindowTitle(tr_id(100));
    LabelKaliZyklus1->setText(tr_id(501));
    LabelKaliZyklus2->setText(tr_id(502));
    LabelRestore1->setText(tr_id(504));
    ButtonRestore->setText(tr_id(503));
    ButtonRecord->setText(localText("Protokoll...", "Record..."));
    // The chooser, its label and the record button appear only after the first Restore click.
    ButtonRecord->setVisible(false);
    SpinEditIniIndex->setVisible(false);
    LabelRestore1->setVisible(false);
    // The reference field is hidden until step 1.
    m_reference->setEntryVisible(false);

    // The filter catches the date picker's FocusOut, which checks that the date is not in the
    // past.
    DateTimePickerCaliDate->installEventFilter(this);
    // Any change of the cycle recomputes the date from today, overwriting a date picked by hand.
    connect(SpinEditCaliCycle, &QSpinBox::valueChanged, this, [this] { SpinEditCaliCycleChange(); });
    connect(btnConfirm, &QPushButton::clicked, this, [this] { btnConfirmClick(); });
    connect(m_reference, &ReferenceEntry::confirmRequested, this, [this] { btnConfirmClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(ButtonRestore, &QPushButton::clicked, this, [this] { ButtonRestoreClick(); });
    connect(ButtonRecord, &QPushButton::clicked, this, [this] { ButtonRecordClick(); });
}

TFactoryCalibrationForm::~TFactoryCalibrationForm() = default;

// Stores the transmitter and creates the calibration object. If the calibration cannot be opened
// from the given or default data directory, prepare returns false. Otherwise it fills the
// nameplate, selects the transmitter's own unit and starts the live bar. The bar reads the unit
// through a callback, so the reading follows the unit chosen later.
bool TFactoryCalibrationForm::prepare(tCANopenDMU& dmu, const QString& dataDirectory)
{
    m_dmu = &dmu;
    m_calibration = std::make_unique<FactoryCalibration>(dmu, m_prompt);
    const QString directory = dataDirectory.isEmpty() ? tPathes::instance().GetDataDirectory() : dataDirectory;
    if (!m_calibration->Open(directory))
        return false;
    MemoLabel->setPlainText(m_calibration->NameplateLines().join(QLatin1Char('\n')));
    m_reference->selectOwnUnit(dmu.UnitIndex);
    m_live->start(dmu, [this] { return m_reference->unit(); });
    // A fixed dialog, as large as its texts need in either language.
    setFixedSize(QSize(488, 502).expandedTo(sizeHint()));
    return true;
}

int TFactoryCalibrationForm::Execute(tCANopenDMU& dmu)
{
    // A failed prepare ends Execute as Rejected without the dialog ever being shown.
    if (!prepare(dmu))
        return Rejected;
    // The pause object is held for the whole exec() and released when Execute returns.
    BusyCursor::Pause pause;
    return exec();
}

void TFactoryCalibrationForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_activated limits FormActivate to the first show; showing the dialog again does not restart
    // at step 0.
    if (!m_activated) {
        m_activated = true;
        FormActivate();
    }
}

void TFactoryCalibrationForm::FormActivate()
{
    runGuarded(m_prompt, [&] { ShowStep(0); });
}

void TFactoryCalibrationForm::setHint(const QStringList& lines)
{
    MemoHint->setPlainText(lines.join(QLatin1Char('\n')));
}

void TFactoryCalibrationForm::ShowStep(quint8 step)
{
    m_step = step;
    // The unit is read before the switch: steps 2 and 3 use whatever unit is selected, while step
    // 1 first selects the transmitter's own unit again.
    const bool cycle = m_calibration && m_calibration->hasCalibrationCycle();
    const quint8 unit = m_reference->unit();
    // The result pane is shown only at step 4 and only when a calibration exists.
    showResult(step == 4 && m_calibration);
    // Steps 0 and 4 send nothing until Confirm; the points are where a pressure settles.
    m_live->setActive(step >= 1 && step <= 3);
    switch (step) {
    case 0:
        btnConfirm->setText(tr_id(101));
        setHint(cycle ? QStringList{tr_id(505), tr_id(506)} : QStringList{tr_id(506)});
        m_reference->setEntryVisible(false);
        btnCancel->setText(tr_id(102));
        PanelCaliCycle->setVisible(cycle);
        SpinEditCaliCycle->setEnabled(true);
        DateTimePickerCaliDate->setEnabled(true);
        SpinEditCaliCycleChange();
        break;
    case 1: {
        setHint({tr_id(103), tr_id(104), tr_id(105), tr_id(106), tr_id(506)});
        // Each new calibration starts from the transmitter's own unit, so the reference proposal
        // is in that unit.
        m_reference->selectOwnUnit(m_dmu->UnitIndex);
        m_reference->setText(m_calibration->ReferenceProposal(false, m_reference->unit()));
        m_reference->setEntryVisible(true);
        // Once the points begin, Restore is disabled until step 4 re-enables it, and the cycle and
        // date are frozen.
        ButtonRestore->setEnabled(false);
        SpinEditCaliCycle->setEnabled(false);
        DateTimePickerCaliDate->setEnabled(false);
        break;
    }
    case 2:
        btnConfirm->setText(tr_id(109));
        setHint({tr_id(110), tr_id(111), tr_id(112), tr_id(113), tr_id(506)});
        m_reference->setText(m_calibration->ReferenceProposal(true, unit));
        m_reference->setEntryVisible(true);
        break;
    case 3:
        setHint({tr_id(103), tr_id(104), tr_id(105), tr_id(106), tr_id(506)});
        m_reference->setText(m_calibration->ReferenceProposal(false, unit));
        m_reference->setEntryVisible(true);
        break;
    // Step 4 and any higher step show the result and the closing text.
    default:
        btnConfirm->setText(tr_id(509));
        setHint({tr_id(507), tr_id(508)});
        if (m_calibration)
            showResultLines(m_calibration->ResultLines());
        m_reference->setEntryVisible(false);
        ButtonRestore->setEnabled(true);
        break;
    }
    // Every step puts the focus on the reference field, so a value can be typed at once.
    m_reference->focusField();
}

// The minimum width is the longest line plus the frames and document margins; the minimum height
// is the line count times the line spacing plus the same. For example, 10 lines at 18 pixels need
// 180 pixels plus the frame. expandedTo only ever grows the fixed size. The layout is activated
// before the size is taken and again after it changes.
void TFactoryCalibrationForm::showResultLines(const QStringList& lines)
{
    // Every line whole, in either language: the memo and the fixed dialog grow to the text.
    MemoResult->setPlainText(lines.join(QLatin1Char('\n')));
    const QFontMetrics metrics(MemoResult->font());
    int width = 0;
    for (const QString& line : lines)
        width = qMax(width, metrics.horizontalAdvance(line));
    const int frame = 2 * MemoResult->frameWidth() + 2 * int(MemoResult->document()->documentMargin()) + 4;
    MemoResult->setMinimumSize(width + frame, metrics.lineSpacing() * int(lines.size()) + frame);
    layout()->activate();
    setFixedSize(size().expandedTo(sizeHint()));
    layout()->activate();
}

void TFactoryCalibrationForm::showResult(bool shown)
{
    // The hint is two lines then, and the result takes the room.
    MemoResult->setVisible(shown);
    // With the result shown, the hint is capped at two lines plus frame and 8 pixels; otherwise it
    // has no limit.
    MemoHint->setMaximumHeight(shown ? MemoHint->fontMetrics().lineSpacing() * 2 + 2 * MemoHint->frameWidth() + 8
                                     : QWIDGETSIZE_MAX);
}

// step is a FactoryCalibration member called with the parsed reference and the selected unit. Only
// a true result moves to next; false or an exception keeps the current step.
void TFactoryCalibrationForm::runStep(quint8 next, bool (FactoryCalibration::*step)(double, quint8))
{
    // The dialog's state is consistent only between steps: Enter and Cancel wait for the end.
    LiveReadingBar::Pause live(*m_live);
    m_running = true;
    // The step's own hint is saved so it can be put back if the step does not succeed.
    const QString stepHint = MemoHint->toPlainText();
    // While the step works the hint says so, and through the wait after the reset how long it lasts.
    setHint({localStatusText("Schritt läuft: der Transmitter wird gelesen und beschrieben …",
                             "Step in progress: reading and writing the transmitter …")});
    // left is in milliseconds and shown to one decimal in the user's locale: 2500 gives 2.5 s, or
    // 2,5 s. The callback is cleared in the cleanup so nothing calls it after the step.
    m_calibration->link.waiting = [this](int left) {
        if (left > 0)
            setHint({localStatusText("Warte, bis der Transmitter nach dem Reset wieder misst: noch %1 s",
                                     "Waiting for the transmitter to measure again after its reset: %1 s left")
                         .arg(QLocale().toString(left / 1000.0, 'f', 1))});
        else
            setHint({localStatusText("Schritt läuft: der Transmitter wird gelesen …",
                                     "Step in progress: reading the transmitter …")});
    };
    setCursor(Qt::WaitCursor);
    btnConfirm->setEnabled(false);
    bool done = false;
    runGuarded(
        m_prompt,
        [&] {
            double reference = 0.0;
            // A reference that does not parse ends the step early; done stays false and the hint
            // is restored.
            if (!m_calibration->ParseReference(m_reference->text(), reference))
                return;
            if (((*m_calibration).*step)(reference, m_reference->unit())) {
                ShowStep(next);
                done = true;
            }
        },
        [&] {
            m_calibration->link.waiting = nullptr;
            if (!done)
                MemoHint->setPlainText(stepHint); // the step stays to be done
            unsetCursor();
            btnConfirm->setEnabled(true);
            m_running = false;
        });
    // The beep comes after the cleanup, and only when the step succeeded.
    if (done)
        QApplication::beep();
}

void TFactoryCalibrationForm::btnConfirmClick()
{
    // This guards against re-entry, for example from Enter pressed while a step is still
    // processing events.
    if (m_running || !m_calibration)
        return;
    switch (m_step) {
    // Step 0 sends nothing; it only moves on to step 1.
    case 0: runGuarded(m_prompt, [&] { ShowStep(1); }); break;
    case 1: runStep(2, &FactoryCalibration::ConfirmPoint1); break;
    case 2: runStep(3, &FactoryCalibration::ConfirmSpan); break;
    case 3: runStep(4, &FactoryCalibration::ConfirmZero); break;
    default: {
        LiveReadingBar::Pause live(*m_live);
        m_running = true;
        bool completed = false;
        runGuarded(
            m_prompt,
            [&] {
                // A failed closing write keeps the dialog at step 4: Close again, or Cancel.
                if (!m_calibration->Complete(DateTimePickerCaliDate->date()))
                    return;
                // The record is written under the calibration's BackupNumber, and its path is kept
                // in m_recordPath.
                m_recordPath = m_calibration->WriteRecord(m_calibration->BackupNumber);
                completed = true;
            },
            [&] { m_running = false; });
        // finish runs after runGuarded has cleared m_running.
        if (completed)
            finish(Accepted);
        break;
    }
    }
}

void TFactoryCalibrationForm::btnCancelClick()
{
    if (m_running)
        return;
    // Without a calibration object there is nothing to undo, so Cancel simply rejects.
    if (!m_calibration) {
        finish(Rejected);
        return;
    }
    LiveReadingBar::Pause live(*m_live);
    m_running = true;
    bool close = false;
    // Cancel on the calibration decides whether the dialog closes; false leaves it open at its
    // current step.
    runGuarded(m_prompt, [&] { close = m_calibration->Cancel(); }, [&] { m_running = false; });
    if (close)
        finish(Rejected);
}

void TFactoryCalibrationForm::finish(int result)
{
    // m_running is cleared before the dialog ends, so a run that ends here does not leave the
    // guard set.
    m_running = false;
    QDialog::done(result);
}

void TFactoryCalibrationForm::reject()
{
    // Escape and the window's own close control: not mid-step; once something was written they
    // are Cancel, so no half-calibrated transmitter is left behind without a word.
    if (m_running)
        return;
    // Without changes, Escape and the close control are a plain reject.
    if (m_calibration && m_calibration->Modified)
        btnCancelClick();
    else
        QDialog::reject();
}

void TFactoryCalibrationForm::closeEvent(QCloseEvent* event)
{
    // Closing mid-step is ignored; the step must finish first.
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TFactoryCalibrationForm::SpinEditCaliCycleChange()
{
    // The date is computed from the current time and the cycle value, and only its date part is
    // used.
    DateTimePickerCaliDate->setDate(
        FactoryCalibration::NextCalibration(QDateTime::currentDateTime(), SpinEditCaliCycle->value()).date());
}

void TFactoryCalibrationForm::DateTimePickerCaliDateExit()
{
    // Today is accepted. An earlier date shows an error and is replaced by the date computed from
    // the cycle.
    if (DateTimePickerCaliDate->date() < QDate::currentDate()) {
        m_prompt.error(QStringLiteral("@Vergangenheitsdatum für die Zukunft ist unzulässig!"));
        SpinEditCaliCycleChange();
    }
}

void TFactoryCalibrationForm::ButtonRestoreClick()
{
    if (m_running || !m_calibration)
        return;
    runGuarded(m_prompt, [&] {
        // The first click, while the chooser is hidden, only lists the backups; the second click
        // restores the chosen one.
        if (!SpinEditIniIndex->isVisible()) {
            // Confirm stays disabled while the chooser is shown. It is enabled again when there
            // are no backups, or after the restore attempt.
            btnConfirm->setEnabled(false);
            const QList<int> numbers = m_calibration->BackupNumbers();
            const int count = int(numbers.size());
            if (count == 0) {
                m_prompt.information(QStringLiteral("Für diesen Transmitter sind keine Daten vorhanden!"));
                btnConfirm->setEnabled(true);
                return;
            }
            QStringList lines{QStringLiteral("Vorhandene Kalibrierdaten:"), QString()};
            for (int i : numbers)
                lines << QString::number(i) + QStringLiteral(" : ") + m_calibration->BackupDate(i)
                             + (m_calibration->BackupIncomplete(i) ? QStringLiteral("  (abgebrochen)") : QString());
            lines << QString();
            if (count == 1)
                lines << QStringLiteral("Erneut \"Wiederherstellen\" betätigen!");
            else
                lines << QStringLiteral("Bitte gewünschtes Backup auswählen und erneut \"Wiederherstellen\" betätigen!");
            lines << QStringLiteral("Es werden die Parameter vor der jeweiligen Kalibrierung wieder hergestellt");
            showResult(false);
            setHint(lines);
            // Numbers run to the highest record: a file edited by hand may have gaps.
            const int highest = numbers.last();
            // With a single backup the chooser is disabled and already holds that backup's number.
            SpinEditIniIndex->setEnabled(count > 1);
            // The range is widened first so that setValue is not clamped by an earlier, narrower
            // range. For example, from 1..3 with highest 7, the value would stick at 3. Then the
            // range is narrowed to 1..highest.
            SpinEditIniIndex->setRange(1, 60);
            SpinEditIniIndex->setValue(qBound(1, highest, 60));
            SpinEditIniIndex->setRange(1, highest);
            SpinEditIniIndex->setVisible(true);
            LabelRestore1->setVisible(true);
            ButtonRecord->setVisible(true);
            return;
        }
        SpinEditIniIndex->setVisible(false);
        LabelRestore1->setVisible(false);
        ButtonRecord->setVisible(false);
        const int number = SpinEditIniIndex->value();
        LiveReadingBar::Pause live(*m_live);
        m_running = true;
        setCursor(Qt::WaitCursor);
        // outcome starts as Failed and changes only if RestoreBackup returns. Anything but Refused
        // ends the dialog as Accepted.
        auto outcome = FactoryCalibration::Restore::Failed;
        runGuarded(
            m_prompt, [&] { outcome = m_calibration->RestoreBackup(number); },
            [&] {
                unsetCursor();
                m_running = false;
            });
        btnConfirm->setEnabled(true);
        // A refused record sent nothing: the dialog stays where it was.
        if (outcome != FactoryCalibration::Restore::Refused)
            finish(Accepted);
    });
}

void TFactoryCalibrationForm::ButtonRecordClick()
{
    // Record works only while the backup chooser is shown, and for the number chosen in it.
    if (m_running || !m_calibration || !SpinEditIniIndex->isVisible())
        return;
    runGuarded(m_prompt, [&] {
        // An empty path means no record was written, so nothing is opened.
        const QString path = m_calibration->WriteRecord(SpinEditIniIndex->value());
        if (path.isEmpty())
            return;
        const QUrl url = QUrl::fromLocalFile(path);
        // The openDocument hook, when set, replaces QDesktopServices. When neither can open the
        // file, the user is told its native path.
        if (!(openDocument ? openDocument(url) : QDesktopServices::openUrl(url)))
            m_prompt.information(localText("Das Protokoll steht in \"%1\"; es fand sich kein Programm, um es anzuzeigen.",
                                         "The record is in \"%1\"; no program was found to show it.")
                                     .arg(QDir::toNativeSeparators(path)));
    });
}

bool TFactoryCalibrationForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DateTimePickerCaliDate && event->type() == QEvent::FocusOut) {
        // Returning false lets the focus-out event go on to the date picker as usual.
        runGuarded(m_prompt, [&] { DateTimePickerCaliDateExit(); });
        return false;
    }
    return QDialog::eventFilter(watched, event);
}
