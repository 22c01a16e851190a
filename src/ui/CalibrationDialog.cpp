#include "ui/CalibrationDialog.h"
#include "ui/BusyCursor.h"

#include "app/ResourceHandler.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "tools/Adjustment.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/KeyFilterAdapter.h"
#include "ui/LiveReadingBar.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

QChar FilterReferenceKey(const QString& text, int caret, int selectionStart, int selectionLength, QChar key,
                         QChar decimalSeparator)
{
    if (key == QChar(8) || (key >= QLatin1Char('0') && key <= QLatin1Char('9')))
        return key;
    if (key == QLatin1Char('+') || key == QLatin1Char('-')) {
        if (caret != 0)
            return QChar();
        if (selectionLength > 0 || (!text.contains(QLatin1Char('+')) && !text.contains(QLatin1Char('-'))))
            return key;
        return QChar();
    }
    if (key == QLatin1Char(',') || key == QLatin1Char('.')) {
        const QString selected = text.mid(selectionStart, selectionLength);
        if (selected.contains(decimalSeparator) || !text.contains(decimalSeparator))
            return decimalSeparator;
        return QChar();
    }
    return QChar();
}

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
    edReferenzValue = static_cast<QLineEdit*>(named(new QLineEdit(this), "edReferenzValue"));
    ComboBoxUnit = static_cast<QComboBox*>(named(new QComboBox(this), "ComboBoxUnit"));
    btnConfirm = static_cast<QPushButton*>(named(new QPushButton(this), "btnConfirm"));
    btnCancel = static_cast<QPushButton*>(named(new QPushButton(this), "btnCancel"));
    btnConfirm->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    PanelCaliCycle = static_cast<QFrame*>(named(new QFrame(this), "PanelCaliCycle"));
    LabelKaliZyklus1 = static_cast<QLabel*>(named(new QLabel(PanelCaliCycle), "LabelKaliZyklus1"));
    SpinEditCaliCycle = static_cast<QSpinBox*>(named(new QSpinBox(PanelCaliCycle), "SpinEditCaliCycle"));
    LabelKaliZyklus2 = static_cast<QLabel*>(named(new QLabel(PanelCaliCycle), "LabelKaliZyklus2"));
    DateTimePickerCaliDate = static_cast<QDateEdit*>(named(new QDateEdit(PanelCaliCycle), "DateTimePickerCaliDate"));
    DateTimePickerCaliDate->setCalendarPopup(true);
    DateTimePickerCaliDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    SpinEditCaliCycle->setRange(1, 60);
    SpinEditCaliCycle->setValue(12);

    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(edReferenzValue, 1);
    valueRow->addWidget(ComboBoxUnit);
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
    layout->addLayout(valueRow);
    layout->addWidget(PanelCaliCycle);
    layout->addLayout(buttons);
    resize(480, 300);

    // FormCreate
    LabelKaliZyklus1->setText(tr_id(501));
    LabelKaliZyklus2->setText(tr_id(502));
    const QDate today = QDate::currentDate();
    DateTimePickerCaliDate->setMinimumDate(today);
    DateTimePickerCaliDate->setDate(today.addDays(365));
    ComboBoxUnit->addItems(tCANopenDMU::PressureUnitNames());

    edReferenzValue->installEventFilter(this);
    connect(edReferenzValue, &QLineEdit::textChanged, this, [this] { edReferenzValueChange(); });
    connect(ComboBoxUnit, &QComboBox::activated, this, [this] { ComboBoxUnitChange(); });
    connect(SpinEditCaliCycle, &QSpinBox::valueChanged, this, [this] { SpinEditCaliCycleChange(); });
    connect(btnConfirm, &QPushButton::clicked, this, [this] { btnConfirmClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TCalibrationForm::prepare(tCANopenDMU& dmu)
{
    m_dmu = &dmu;
    const bool cycle = dmu.Type == DmuType::NA1X || dmu.Type == DmuType::NA1XV1 || dmu.Type == DmuType::K6X;
    PanelCaliCycle->setVisible(cycle);
    ComboBoxUnit->setCurrentIndex(dmu.UnitIndex < ComboBoxUnit->count() ? dmu.UnitIndex : 1);
    m_live->start(dmu, [this] { return quint8(qMax(0, ComboBoxUnit->currentIndex())); });
}

int TCalibrationForm::Execute(tCANopenDMU& dmu)
{
    prepare(dmu);
    BusyCursor::Pause pause;
    return exec();
}

void TCalibrationForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_activated) {
        m_activated = true;
        FormActivate();
    }
}

void TCalibrationForm::FormActivate()
{
    btnConfirm->setEnabled(false);
    runGuarded(m_prompt, [&] { SetComponentState(0); });
}

double TCalibrationForm::rangeInUnit(quint8 unit) const
{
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
        const int first = step == 0 ? 103 : 110;
        for (int id = first; id <= first + 5; ++id)
            hint << tr_id(id);
        const quint8 unit = m_dmu->UnitIndex;
        ComboBoxUnit->setCurrentIndex(unit);
        edReferenzValue->setText(numberLocale().toString(rangeInUnit(unit), 'f', m_dmu->DisplayDecimals(unit)));
        edReferenzValue->setVisible(true);
        ComboBoxUnit->setVisible(true);
    } else {
        btnConfirm->setText(tr_id(116));
        for (int id = 117; id <= 119; ++id)
            hint << tr_id(id);
        edReferenzValue->setVisible(false);
        ComboBoxUnit->setVisible(false);
    }
    MemoHint->setPlainText(hint.join(QLatin1Char('\n')));
}

void TCalibrationForm::edReferenzValueChange()
{
    bool ok = false;
    numberLocale().toDouble(edReferenzValue->text(), &ok);
    btnConfirm->setEnabled(ok);
}

void TCalibrationForm::ComboBoxUnitChange()
{
    if (m_step > 1 || !m_dmu)
        return;
    runGuarded(m_prompt, [&] {
        edReferenzValue->setText(generalNumber(rangeInUnit(quint8(ComboBoxUnit->currentIndex()))));
    });
}

void TCalibrationForm::SpinEditCaliCycleChange()
{
    DateTimePickerCaliDate->setDate(QDate::currentDate().addMonths(SpinEditCaliCycle->value()));
}

void TCalibrationForm::confirmPoint(bool second)
{
    bool ok = false;
    const double typed = numberLocale().toDouble(edReferenzValue->text(), &ok);
    if (!ok)
        throw eRange(QStringLiteral("'%1' is not a valid floating point value").arg(edReferenzValue->text()));
    const double bar = tCANopenDMU::ToBar(quint8(ComboBoxUnit->currentIndex()), typed);
    m_changed = true;
    if (AdjustmentProcedures(*m_dmu, m_prompt).writeScalingPoint(second ? 2 : 1, bar))
        SetComponentState(second ? 2 : 1);
}

void TCalibrationForm::btnConfirmClick()
{
    if (!m_dmu)
        return;
    LiveReadingBar::Pause live(*m_live);
    runGuarded(m_prompt, [&] {
        if (m_step < 2) {
            confirmPoint(m_step == 1);
            return;
        }
        AdjustmentProcedures(*m_dmu, m_prompt).completeScaling(QDate::currentDate(), DateTimePickerCaliDate->date());
        accept();
    });
}

void TCalibrationForm::btnCancelClick()
{
    LiveReadingBar::Pause live(*m_live);
    runGuarded(m_prompt, [&] {
        if (m_dmu)
            AdjustmentProcedures(*m_dmu, m_prompt).cancelScaling();
        else
            m_prompt.information(tr_id(126));
    });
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

bool TCalibrationForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edReferenzValue && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (!isTypedKey(keyEvent))
            return false;
        const QString typed = keyEvent->text();
        const QChar key = typed.at(0);
        const bool selected = edReferenzValue->hasSelectedText();
        const int start = selected ? edReferenzValue->selectionStart() : edReferenzValue->cursorPosition();
        const QChar out = FilterReferenceKey(edReferenzValue->text(), start, start,
                                             selected ? int(edReferenzValue->selectedText().size()) : 0, key,
                                             decimalSeparator());
        if (out.isNull())
            return true;
        if (out == key)
            return false;
        edReferenzValue->insert(QString(out));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
