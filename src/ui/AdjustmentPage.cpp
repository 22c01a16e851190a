/*
 * The calibration tab of the main window: the user picks zero-offset or input-scaling adjustment,
 * reads, writes or auto-zeroes the offset in a chosen pressure unit, opens the calibration dialog,
 * and reads or writes the transmitter's calibration dates. Every device action runs inside
 * runGuarded with the context's prompt, and goes through AdjustmentProcedures, TCalibrationForm or
 * ReadCalibrationDates/WriteCalibrationDates on the context's tCANopenDMU. nodeConnected selects
 * the transmitter's unit and enables the buttons unless the type lacks calibration functions;
 * showing the tab with a node connected sets up the date widgets for the type and reads the dates.
 * m_datesBusy keeps a date read or write from starting inside another while its BusLoop runs.
 */
#include "ui/AdjustmentPage.h"

#include "ui/NamedWidget.h"
#include "app/KeyFilter.h"
#include "app/CaptionTexts.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "tools/Adjustment.h"
#include "tools/DevicePresentation.h"
#include "tools/CalibrationDates.h"
#include "transmitter/CANopenDMU.h"
#include "ui/BusLoop.h"
#include "ui/CalibrationDialog.h"
#include "ui/HandlerGuard.h"
#include "ui/KeyFilterAdapter.h"
#include "ui/WindowStatusBar.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// A date editor with a calendar popup in day-month-year form; tabCalibrationShow may switch the
// format to month-year for the connected type.
QDateEdit* makeDate(QWidget* parent, const char* name)
{
    auto* d = makeNamed<QDateEdit>(parent, name);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return d;
}

} // namespace

AdjustmentPage::AdjustmentPage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabCalibration"));

    RadioGroupCaliMethod = makeNamed<QGroupBox>(this, "RadioGroupCaliMethod");
    RadioGroupCaliMethodItem0 = makeNamed<QRadioButton>(RadioGroupCaliMethod, "RadioGroupCaliMethodItem0");
    RadioGroupCaliMethodItem1 = makeNamed<QRadioButton>(RadioGroupCaliMethod, "RadioGroupCaliMethodItem1");
    auto* methodLayout = new QVBoxLayout(RadioGroupCaliMethod);
    methodLayout->addWidget(RadioGroupCaliMethodItem0);
    methodLayout->addWidget(RadioGroupCaliMethodItem1);

    GroupBoxZeroOffset = makeNamed<QGroupBox>(this, "GroupBoxZeroOffset");
    EditBoxZeroOffset = makeNamed<QLineEdit>(GroupBoxZeroOffset, "EditBoxZeroOffset");
    ComboBoxUnitCalibration = makeNamed<QComboBox>(GroupBoxZeroOffset, "ComboBoxUnitCalibration");
    ComboBoxUnitCalibration->addItems(tCANopenDMU::PressureUnitNames());
    // Index 1 is bar in the PressureUnitNames order; it stays selected until nodeConnected picks
    // the transmitter's own unit.
    ComboBoxUnitCalibration->setCurrentIndex(1);
    btnReadZeroOffset = makeNamed<QPushButton>(GroupBoxZeroOffset, "btnReadZeroOffset");
    btnWriteZeroOffset = makeNamed<QPushButton>(GroupBoxZeroOffset, "btnWriteZeroOffset");
    btnAutoZero = makeNamed<QPushButton>(GroupBoxZeroOffset, "btnAutoZero");
    // Stays disabled until EditBoxZeroOffsetChange finds a number in the edit box.
    btnWriteZeroOffset->setEnabled(false);
    auto* offsetLayout = new QGridLayout(GroupBoxZeroOffset);
    offsetLayout->addWidget(EditBoxZeroOffset, 0, 0);
    offsetLayout->addWidget(ComboBoxUnitCalibration, 0, 1);
    offsetLayout->addWidget(btnReadZeroOffset, 1, 0);
    offsetLayout->addWidget(btnWriteZeroOffset, 1, 1);
    offsetLayout->addWidget(btnAutoZero, 2, 0);
    // Hidden at start because input scaling is the method checked below.
    GroupBoxZeroOffset->setVisible(false);

    GroupBoxInputScaling = makeNamed<QGroupBox>(this, "GroupBoxInputScaling");
    btnStartCalibration = makeNamed<QPushButton>(GroupBoxInputScaling, "btnStartCalibration");
    auto* scalingLayout = new QVBoxLayout(GroupBoxInputScaling);
    scalingLayout->addWidget(btnStartCalibration);
    scalingLayout->addStretch(1);

    GroupBoxCalibrationDate = makeNamed<QGroupBox>(this, "GroupBoxCalibrationDate");
    GroupBoxOldCalDate = makeNamed<QGroupBox>(GroupBoxCalibrationDate, "GroupBoxOldCalDate");
    GroupBoxNewCalDate = makeNamed<QGroupBox>(GroupBoxCalibrationDate, "GroupBoxNewCalDate");
    lblLastCalibrationDate = makeNamed<QLabel>(GroupBoxOldCalDate, "lblLastCalibrationDate");
    lblNextCalibrationDate = makeNamed<QLabel>(GroupBoxOldCalDate, "lblNextCalibrationDate");
    dtpLastCalibrationDateDMU = makeDate(GroupBoxOldCalDate, "dtpLastCalibrationDateDMU");
    dtpNextCalibrationDateDMU = makeDate(GroupBoxOldCalDate, "dtpNextCalibrationDateDMU");
    // These two only show the dates read from the transmitter.
    dtpLastCalibrationDateDMU->setEnabled(false);
    dtpNextCalibrationDateDMU->setEnabled(false);
    // Not for editing, but the dates read from the transmitter must stay readable.
    for (QWidget* stored : {static_cast<QWidget*>(dtpLastCalibrationDateDMU), static_cast<QWidget*>(dtpNextCalibrationDateDMU)}) {
        QPalette palette = stored->palette();
        // Copies the active text colour into the disabled state, so the disabled editors do not
        // grey their dates out.
        palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
        stored->setPalette(palette);
    }
    btnReadCalibrationDate = makeNamed<QPushButton>(GroupBoxOldCalDate, "btnReadCalibrationDate");
    lblLastCalDateNew = makeNamed<QLabel>(GroupBoxNewCalDate, "lblLastCalDateNew");
    lblNextCalDateNew = makeNamed<QLabel>(GroupBoxNewCalDate, "lblNextCalDateNew");
    dtpLastCalDate = makeDate(GroupBoxNewCalDate, "dtpLastCalDate");
    dtpNextCalDate = makeDate(GroupBoxNewCalDate, "dtpNextCalDate");
    btnWriteCalibrationDate = makeNamed<QPushButton>(GroupBoxNewCalDate, "btnWriteCalibrationDate");
    const QDate today = QDate::currentDate();
    dtpLastCalDate->setDate(today);
    // The last calibration date may be at most tomorrow, the next one at least tomorrow, and the
    // next one defaults to 365 days after today.
    dtpLastCalDate->setMaximumDate(today.addDays(1));
    dtpNextCalDate->setMinimumDate(today.addDays(1));
    dtpNextCalDate->setDate(today.addDays(365));

    auto* oldLayout = new QGridLayout(GroupBoxOldCalDate);
    oldLayout->addWidget(lblLastCalibrationDate, 0, 0);
    oldLayout->addWidget(dtpLastCalibrationDateDMU, 0, 1);
    oldLayout->addWidget(lblNextCalibrationDate, 1, 0);
    oldLayout->addWidget(dtpNextCalibrationDateDMU, 1, 1);
    oldLayout->addWidget(btnReadCalibrationDate, 2, 0, 1, 2);
    auto* newLayout = new QGridLayout(GroupBoxNewCalDate);
    newLayout->addWidget(lblLastCalDateNew, 0, 0);
    newLayout->addWidget(dtpLastCalDate, 0, 1);
    newLayout->addWidget(lblNextCalDateNew, 1, 0);
    newLayout->addWidget(dtpNextCalDate, 1, 1);
    newLayout->addWidget(btnWriteCalibrationDate, 2, 0, 1, 2);
    // Tight margins: both halves must fit beside each other in the main window's page.
    for (QGridLayout* l : {oldLayout, newLayout}) {
        l->setContentsMargins(6, 6, 6, 6);
        l->setHorizontalSpacing(4);
    }
    auto* dateLayout = new QHBoxLayout(GroupBoxCalibrationDate);
    dateLayout->setContentsMargins(6, 6, 6, 6);
    dateLayout->addWidget(GroupBoxOldCalDate);
    dateLayout->addWidget(GroupBoxNewCalDate);

    auto* top = new QHBoxLayout;
    top->addWidget(RadioGroupCaliMethod);
    top->addWidget(GroupBoxZeroOffset, 1);
    top->addWidget(GroupBoxInputScaling, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(GroupBoxCalibrationDate);
    layout->addStretch(1);

    // The offset field accepts a minus sign and a decimal separator besides digits.
    KeyFilterAdapter::install(EditBoxZeroOffset, KeyFilterOption::Minus | KeyFilterOption::Decimal);

    // Checked before the toggled signals are connected, so the handler does not run now; the
    // groups keep the visibility set above.
    RadioGroupCaliMethodItem1->setChecked(true);
    // A change of method toggles both buttons and runs the handler twice; it reads both check
    // states, so each run gives the same result.
    connect(RadioGroupCaliMethodItem0, &QRadioButton::toggled, this, [this] { RadioGroupCaliMethodClick(); });
    connect(RadioGroupCaliMethodItem1, &QRadioButton::toggled, this, [this] { RadioGroupCaliMethodClick(); });
    connect(btnReadZeroOffset, &QPushButton::clicked, this, [this] { btnReadZeroOffsetClick(); });
    connect(btnWriteZeroOffset, &QPushButton::clicked, this, [this] { btnWriteZeroOffsetClick(); });
    connect(btnAutoZero, &QPushButton::clicked, this, [this] { btnAutoZeroClick(); });
    connect(EditBoxZeroOffset, &QLineEdit::textChanged, this, [this] { EditBoxZeroOffsetChange(); });
    connect(btnStartCalibration, &QPushButton::clicked, this, [this] { btnCalibrationClick(); });
    connect(btnReadCalibrationDate, &QPushButton::clicked, this, [this] { btnReadCalibrationDateClick(); });
    connect(btnWriteCalibrationDate, &QPushButton::clicked, this, [this] { btnWriteCalibrationDateClick(); });

    // Runs last because applyTexts sizes the method groups from their size hints, which need every
    // widget in place.
    applyTexts();
}

void AdjustmentPage::applyTexts()
{
    RadioGroupCaliMethod->setTitle(tr_id(25));
    RadioGroupCaliMethodItem0->setText(tr_id(27));
    RadioGroupCaliMethodItem1->setText(tr_id(28));
    GroupBoxInputScaling->setTitle(tr_id(26));
    btnStartCalibration->setText(tr_id(29));
    GroupBoxZeroOffset->setTitle(tr_id(30));
    btnReadZeroOffset->setText(tr_id(31));
    btnWriteZeroOffset->setText(tr_id(32));
    btnAutoZero->setText(tr_id(33));
    GroupBoxCalibrationDate->setTitle(tr_id(63));
    lblLastCalibrationDate->setText(tr_id(64));
    lblLastCalDateNew->setText(tr_id(64));
    lblNextCalibrationDate->setText(tr_id(65));
    lblNextCalDateNew->setText(tr_id(65));
    btnReadCalibrationDate->setText(tr_id(66));
    btnWriteCalibrationDate->setText(tr_id(67));
    GroupBoxNewCalDate->setTitle(tr_id(68));
    GroupBoxOldCalDate->setTitle(tr_id(69));
    // Both method groups take the height of the taller, so the date group below stays put
    // when the method changes.
    GroupBoxZeroOffset->setMinimumHeight(0);
    GroupBoxInputScaling->setMinimumHeight(0);
    // The minimums were reset above so the hints measure the contents rather than a height forced
    // earlier; hints of 120 and 90 give both groups 120.
    const int height = qMax(GroupBoxZeroOffset->sizeHint().height(), GroupBoxInputScaling->sizeHint().height());
    GroupBoxZeroOffset->setMinimumHeight(height);
    GroupBoxInputScaling->setMinimumHeight(height);
}

// Locked for a measuring type that has no adjustment objects.
bool AdjustmentPage::calibrationLocked() const { return DmuLacksCalibrationFunctions(m_ctx.dmu().Type); }

void AdjustmentPage::connectionStateChanged(ConnectionState state)
{
    // A newly opened bus empties the field, so an offset from an earlier node is not shown as
    // current.
    if (state == ConnectionState::BusOpen)
        EditBoxZeroOffset->clear();
}

void AdjustmentPage::nodeConnected()
{
    const tCANopenDMU& dmu = m_ctx.dmu();
    // An index beyond the unit list leaves the current selection unchanged.
    if (dmu.UnitIndex < ComboBoxUnitCalibration->count())
        ComboBoxUnitCalibration->setCurrentIndex(dmu.UnitIndex);
    const bool enabled = !calibrationLocked();
    btnReadZeroOffset->setEnabled(enabled);
    btnAutoZero->setEnabled(enabled);
    btnStartCalibration->setEnabled(enabled);
    // Re-checks the write button, since the lock may have changed with the type.
    EditBoxZeroOffsetChange();
}

void AdjustmentPage::RadioGroupCaliMethodClick()
{
    // Each group's visibility follows its own button, so exactly the checked method's group shows.
    GroupBoxInputScaling->setVisible(RadioGroupCaliMethodItem1->isChecked());
    GroupBoxZeroOffset->setVisible(RadioGroupCaliMethodItem0->isChecked());
}

void AdjustmentPage::EditBoxZeroOffsetChange()
{
    // Enabled only when the text parses as a number and the type is not locked.
    btnWriteZeroOffset->setEnabled(parseTypedNumber(EditBoxZeroOffset->text()) && !calibrationLocked());
}

void AdjustmentPage::btnReadZeroOffsetClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        tCANopenDMU& dmu = m_ctx.dmu();
        // An empty result shows the no-value placeholder instead of a number.
        const std::optional<double> bar = AdjustmentProcedures(dmu, m_ctx.prompt()).readZeroOffset();
        if (!bar) {
            EditBoxZeroOffset->setText(QString::fromLatin1(kNoPressureValue));
            return;
        }
        const quint8 unit = quint8(ComboBoxUnitCalibration->currentIndex());
        // The offset comes in bar and is shown in the selected unit, with the decimals that unit
        // takes on this transmitter.
        EditBoxZeroOffset->setText(
            numberLocale().toString(tCANopenDMU::FromBar(unit, *bar), 'f', dmu.DisplayDecimals(unit)));
    });
}

void AdjustmentPage::btnWriteZeroOffsetClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        const std::optional<double> typed = parseTypedNumber(EditBoxZeroOffset->text());
        // The eRange thrown here leaves the lambda into runGuarded, and nothing is written.
        if (!typed)
            throw eRange(typedNumberRefusal(EditBoxZeroOffset->text()));
        // The typed value counts in the unit selected in the combo box and is converted to bar
        // before it is written.
        const double bar = tCANopenDMU::ToBar(quint8(ComboBoxUnitCalibration->currentIndex()), *typed);
        AdjustmentProcedures(m_ctx.dmu(), m_ctx.prompt()).writeZeroOffset(bar);
    });
}

void AdjustmentPage::btnAutoZeroClick()
{
    runGuarded(m_ctx.prompt(), [&] { AdjustmentProcedures(m_ctx.dmu(), m_ctx.prompt()).autoZero(); });
}

void AdjustmentPage::btnCalibrationClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // The note is shown first, and the calibration dialog opens only after it.
        m_ctx.prompt().information(tr_id(Text::SeeOperatingManual));
        TCalibrationForm form(m_ctx.prompt(), this);
        form.Execute(m_ctx.dmu());
    });
}

void AdjustmentPage::showEvent(QShowEvent* event)
{
    // The base class handles the event before the tab's own reaction.
    DevicePage::showEvent(event);
    // A window coming back from the task bar is no new look at the tab.
    if (!event->spontaneous() && m_ctx.connectionState() == ConnectionState::NodeConnected)
        tabCalibrationShow();
}

void AdjustmentPage::tabCalibrationShow()
{
    runGuarded(m_ctx.prompt(), [&] {
        // All date widgets are made visible first, because an earlier type may have hidden some of
        // them.
        for (QWidget* w : {static_cast<QWidget*>(GroupBoxCalibrationDate), static_cast<QWidget*>(dtpNextCalDate),
                           static_cast<QWidget*>(lblNextCalDateNew), static_cast<QWidget*>(lblNextCalibrationDate),
                           static_cast<QWidget*>(dtpNextCalibrationDateDMU)})
            w->setVisible(true);
        const DmuType type = m_ctx.dmu().Type;
        // A type without calibration dates hides the whole date group and reads nothing.
        if (!HasCalibrationDates(type)) {
            GroupBoxCalibrationDate->setVisible(false);
            return;
        }
        // Types that keep a day show day-month-year; the others show month-year.
        const QString format = CalibrationDatesWithDay(type) ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("MM.yyyy");
        for (QDateEdit* d : {dtpLastCalibrationDateDMU, dtpNextCalibrationDateDMU, dtpLastCalDate, dtpNextCalDate})
            d->setDisplayFormat(format);
        // For a type with only a last calibration date, both next-date fields and their labels are
        // hidden.
        if (!HasNextCalibrationDate(type)) {
            for (QWidget* w : {static_cast<QWidget*>(dtpNextCalDate), static_cast<QWidget*>(lblNextCalDateNew),
                               static_cast<QWidget*>(lblNextCalibrationDate),
                               static_cast<QWidget*>(dtpNextCalibrationDateDMU)})
                w->setVisible(false);
        }
        // Reads the dates at once; while a date operation is busy, readCalibrationDates returns
        // without starting another.
        btnReadCalibrationDateClick();
    });
}

void AdjustmentPage::btnReadCalibrationDateClick()
{
    runGuarded(m_ctx.prompt(), [&] { readCalibrationDates(); });
}

bool AdjustmentPage::readCalibrationDates()
{
    // Showing the tab again while a read waits must not start a second one inside it.
    if (m_datesBusy)
        return false;
    // The rollback clears the flag on every return and on an exception.
    QScopedValueRollback busy(m_datesBusy, true);
    QDate last, next;
    BusLoop loop(m_ctx, localStatusText("Kalibrierdatum lesen", "Calibration date read"));
    // loop.step() tracks how far the read got; on failure the status line names the step at which
    // it stopped.
    if (!ReadCalibrationDates(m_ctx.dmu(), m_ctx.prompt(), last, next, loop.step())) {
        loop.reportStopAtStep(localStatusText("Datumswerte", "date values"));
        return false;
    }
    // The displayed dates change only after a successful read; a failed one leaves the earlier
    // dates in place.
    dtpLastCalibrationDateDMU->setDate(last);
    dtpNextCalibrationDateDMU->setDate(next);
    return true;
}

void AdjustmentPage::btnWriteCalibrationDateClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // No write starts while a date read or write is busy.
        if (m_datesBusy)
            return;
        {
            // The inner scope ends the busy flag before the read-back below, which would otherwise
            // find m_datesBusy set and return without reading.
            QScopedValueRollback busy(m_datesBusy, true);
            BusLoop loop(m_ctx, localStatusText("Kalibrierdatum schreiben", "Calibration date write"));
            // A write cut short leaves the dates part old, part new: the line says after how many.
            if (!WriteCalibrationDates(m_ctx.dmu(), m_ctx.prompt(), dtpLastCalDate->date(), dtpNextCalDate->date(),
                                       loop.step())) {
                loop.reportStopAtStep(localStatusText("Datumswerte", "date values"));
                return;
            }
        }
        // The dates are read back only after a complete write, so the page shows what the
        // transmitter now holds.
        readCalibrationDates();
    });
}
