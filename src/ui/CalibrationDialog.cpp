/*
 * Builds and drives the two-point adjustment dialog. The constructor lays out a hint pane, the
 * live reading, the reference entry, the calibration-cycle row and two buttons, and wires their
 * signals to the handlers. Execute calls prepare to bind the transmitter and start the live
 * reading, then shows the dialog modally. The first show calls SetComponentState(0), and each
 * accepted point moves m_step from 0 to 1 to 2; at step 2 Confirm stores the scaling with the
 * chosen next calibration date. Handler bodies run inside runGuarded, and the live reading is
 * paused while a button's bus exchange runs.
 */
#include "ui/CalibrationDialog.h"
#include "ui/BusyCursor.h"

#include "app/CaptionTexts.h"
#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/UserPrompt.h"
#include "tools/Adjustment.h"
#include "tools/CalibrationDates.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/LiveReadingBar.h"
#include "ui/ReferenceEntry.h"

#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TCalibrationForm::TCalibrationForm(UserPrompt& prompt, QWidget* parent) : QDialog(parent), m_prompt(prompt)
{
    setObjectName(QStringLiteral("TCalibrationForm"));
    setWindowModality(Qt::WindowModal);
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    MemoHint = static_cast<QPlainTextEdit*>(named(new QPlainTextEdit(this), "MemoHint"));
    MemoHint->setReadOnly(true);
    MemoHint->setMinimumSize(420, 130);
    m_live = new LiveReadingBar(this);
    m_reference = new ReferenceEntry({.fieldFillsRow = true}, this);
    btnConfirm = static_cast<QPushButton*>(named(new QPushButton(this), "btnConfirm"));
    btnCancel = static_cast<QPushButton*>(named(new QPushButton(this), "btnCancel"));
    // With auto-default off, neither button becomes the dialog's default, so Enter typed in the
    // reference field does not press Confirm or Cancel.
    btnConfirm->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    PanelCaliCycle = static_cast<QFrame*>(named(new QFrame(this), "PanelCaliCycle"));
    LabelKaliZyklus1 = static_cast<QLabel*>(named(new QLabel(PanelCaliCycle), "LabelKaliZyklus1"));
    SpinEditCaliCycle = static_cast<QSpinBox*>(named(new QSpinBox(PanelCaliCycle), "SpinEditCaliCycle"));
    LabelKaliZyklus2 = static_cast<QLabel*>(named(new QLabel(PanelCaliCycle), "LabelKaliZyklus2"));
    DateTimePickerCaliDate = static_cast<QDateEdit*>(named(new QDateEdit(PanelCaliCycle), "DateTimePickerCaliDate"));
    DateTimePickerCaliDate->setCalendarPopup(true);
    DateTimePickerCaliDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The cycle is in months, because SpinEditCaliCycleChange adds it to today. It ranges from 1
    // to 60 and starts at 12.
    SpinEditCaliCycle->setRange(1, 60);
    SpinEditCaliCycle->setValue(12);

    auto* cycleRow = new QHBoxLayout(PanelCaliCycle);
    cycleRow->setContentsMargins(0, 0, 0, 0);
    cycleRow->addWidget(LabelKaliZyklus1);
    cycleRow->addWidget(SpinEditCaliCycle);
    cycleRow->addWidget(LabelKaliZyklus2);
    cycleRow->addWidget(DateTimePickerCaliDate);
    cycleRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnConfirm);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoHint);
    layout->addWidget(m_live);
    layout->addWidget(m_reference);
    layout->addWidget(PanelCaliCycle);
    layout->addLayout(buttons);
    resize(480, 300);

    // FormCreate
    LabelKaliZyklus1->setText(tr_id(501));
    LabelKaliZyklus2->setText(tr_id(502));
    const QDate today = QDate::currentDate();
    // A next calibration date can never lie before today. The start value of a year ahead uses
    // days, so it can differ by a day from today plus the spin box's 12 months when a 29 February
    // falls in between.
    DateTimePickerCaliDate->setMinimumDate(today);
    DateTimePickerCaliDate->setDate(today.addDays(365));

    connect(m_reference, &ReferenceEntry::textChanged, this, [this] { edReferenzValueChange(); });
    connect(m_reference, &ReferenceEntry::unitChosen, this, [this] { ComboBoxUnitChange(); });
    // The spin box got its 12 before this connection, so that start value does not recompute the
    // date; only the operator's changes do.
    connect(SpinEditCaliCycle, &QSpinBox::valueChanged, this, [this] { SpinEditCaliCycleChange(); });
    connect(btnConfirm, &QPushButton::clicked, this, [this] { btnConfirmClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TCalibrationForm::prepare(tCANopenDMU& dmu)
{
    m_dmu = &dmu;
    // The calibration cycle gives the next calibration date: shown where the type keeps one.
    PanelCaliCycle->setVisible(HasNextCalibrationDate(dmu.Type));
    // The live reading asks the lambda at each reading, so it always shows the unit that the
    // reference entry currently has chosen.
    m_reference->selectOwnUnit(dmu.UnitIndex);
    m_live->start(dmu, [this] { return m_reference->unit(); });
}

int TCalibrationForm::Execute(tCANopenDMU& dmu)
{
    prepare(dmu);
    // While the operator works the modal dialog, a caller's wait cursor gives way to the normal
    // arrow.
    BusyCursor::Pause pause;
    return exec();
}

void TCalibrationForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show. Running FormActivate again would throw the dialog back to step
    // 0 in the middle of an adjustment.
    if (!m_activated) {
        m_activated = true;
        FormActivate();
    }
}

void TCalibrationForm::FormActivate()
{
    // Confirm starts disabled; edReferenzValueChange enables it whenever the entry parses as a
    // number.
    btnConfirm->setEnabled(false);
    runGuarded(m_prompt, [&] { SetComponentState(0); });
}

double TCalibrationForm::rangeInUnit(quint8 unit) const
{
    // Step 0 uses the range start, and steps 1 and 2 use the range end, converted from bar into
    // `unit`.
    return tCANopenDMU::FromBar(unit, m_step == 0 ? m_dmu->RangeStartBar : m_dmu->RangeEndBar);
}

void TCalibrationForm::SetComponentState(quint8 step)
{
    m_step = step;
    m_live->setActive(step <= 1); // the two points; step 2 only asks to store
    setWindowTitle(tr_id(100));
    btnCancel->setText(tr_id(102));
    MemoHint->clear();
    QStringList hint;
    if (step <= 1) {
        btnConfirm->setText(tr_id(step == 0 ? 101 : 109));
        // Each point has six hint lines: ids 103 to 108 for step 0 and 110 to 115 for step 1. The
        // store step has three, ids 117 to 119.
        const int first = step == 0 ? 103 : 110;
        for (int id = first; id <= first + 5; ++id)
            hint << tr_id(id);
        const quint8 unit = m_dmu->UnitIndex;
        m_reference->selectOwnUnit(unit);
        // The entry is prefilled with the range point in the node's own unit and that unit's
        // display decimals, for the operator to overwrite with the reference reading.
        m_reference->setText(numberLocale().toString(rangeInUnit(unit), 'f', m_dmu->DisplayDecimals(unit)));
        m_reference->setEntryVisible(true);
    } else {
        btnConfirm->setText(tr_id(116));
        for (int id = 117; id <= 119; ++id)
            hint << tr_id(id);
        m_reference->setEntryVisible(false);
    }
    MemoHint->setPlainText(hint.join(QLatin1Char('\n')));
}

void TCalibrationForm::edReferenzValueChange()
{
    btnConfirm->setEnabled(m_reference->value().has_value());
}

void TCalibrationForm::ComboBoxUnitChange()
{
    // The store step has no entry to refill, and before prepare there is no node.
    if (m_step > 1 || !m_dmu)
        return;
    // A unit change refills the entry with the range point in the new unit, so a typed value is
    // discarded.
    runGuarded(m_prompt, [&] { m_reference->setText(generalNumber(rangeInUnit(m_reference->unit()))); });
}

void TCalibrationForm::SpinEditCaliCycleChange()
{
    // A cycle of 24 gives a date two years from today. Any date picked by hand is replaced.
    DateTimePickerCaliDate->setDate(QDate::currentDate().addMonths(SpinEditCaliCycle->value()));
}

void TCalibrationForm::confirmPoint(bool second)
{
    const std::optional<double> typed = m_reference->value();
    if (!typed)
        throw eRange(typedNumberRefusal(m_reference->text()));
    const double bar = tCANopenDMU::ToBar(m_reference->unit(), *typed);
    // This is set before the write, so even a failed write makes Escape or the close control reset
    // the node.
    m_changed = true;
    // The point number is 1 or 2 and the pressure is in bar; the transmitter's held value lands in
    // slot 0 or 1. Only a successful write advances the step, otherwise the same point is asked
    // again.
    if (AdjustmentProcedures(*m_dmu, m_prompt).writeScalingPoint(second ? 2 : 1, bar, &m_heldPoint[second ? 1 : 0]))
        SetComponentState(second ? 2 : 1);
}

void TCalibrationForm::btnConfirmClick()
{
    if (!m_dmu)
        return;
    // Live reads are held off for the whole handler, so they do not interleave with the adjustment
    // exchanges.
    LiveReadingBar::Pause live(*m_live);
    runGuarded(m_prompt, [&] {
        if (m_step < 2) {
            confirmPoint(m_step == 1);
            return;
        }
        const bool held = AdjustmentProcedures(*m_dmu, m_prompt)
                              .completeScaling(QDate::currentDate(), DateTimePickerCaliDate->date(), m_heldPoint[0],
                                               m_heldPoint[1]);
        // The result of completeScaling decides whether the dialog ends Accepted or Rejected.
        done(held ? Accepted : Rejected);
    });
}

void TCalibrationForm::btnCancelClick()
{
    LiveReadingBar::Pause live(*m_live);
    runGuarded(m_prompt, [&] {
        if (m_dmu)
            AdjustmentProcedures(*m_dmu, m_prompt).cancelScaling();
        else
            m_prompt.information(tr_id(Text::ResetToDiscardChanges));
    });
    // This runs outside the guard, so the dialog closes even when the reset fails.
    done(Rejected);
}

void TCalibrationForm::reject()
{
    // Escape and the window's own close control: once a point was sent they are Cancel, so the
    // reset drops what the dialog changed; before that the dialog just closes.
    if (m_changed)
        btnCancelClick();
    else
        QDialog::reject();
}
