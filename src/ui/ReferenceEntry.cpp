/*
 * A numeric reference field and a pressure-unit list, laid out in one row. Key presses in the
 * field pass through FilterReferenceKey before the line edit sees them: each key is either let
 * through unchanged, swallowed, or replaced by the separator, which is inserted here. Text changes
 * and unit picks are re-emitted as the widget's own signals, and value() parses the text only when
 * asked.
 */
#include "ui/ReferenceEntry.h"

#include "common/NumberFormat.h"
#include "transmitter/CANopenDMU.h"
#include "ui/KeyFilterAdapter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

QChar FilterReferenceKey(const QString& text, int caret, int selectionStart, int selectionLength, QChar key,
                         QChar decimalSeparator)
{
    // Backspace (character 8) and digits always pass; what they delete or overwrite is left to the
    // line edit.
    if (key == QChar(8) || (key >= QLatin1Char('0') && key <= QLatin1Char('9')))
        return key;
    // A sign is only taken at the start. Example: text "-3" at caret 0 drops '+' when nothing is
    // selected, but accepts it when "-3" is selected (length 2), because the typed sign replaces
    // the old one.
    if (key == QLatin1Char('+') || key == QLatin1Char('-')) {
        if (caret != 0)
            return QChar();
        if (selectionLength > 0 || (!text.contains(QLatin1Char('+')) && !text.contains(QLatin1Char('-'))))
            return key;
        return QChar();
    }
    // Either separator key becomes the given separator, and the text may hold only one. Example
    // with ',': "12,5" with no selection drops '.', while "12,5" with "2,5" selected returns ','.
    if (key == QLatin1Char(',') || key == QLatin1Char('.')) {
        const QString selected = text.mid(selectionStart, selectionLength);
        if (selected.contains(decimalSeparator) || !text.contains(decimalSeparator))
            return decimalSeparator;
        return QChar();
    }
    return QChar();
}

ReferenceEntry::ReferenceEntry(Options options, QWidget* parent)
    : QWidget(parent), m_options(options), edReferenzValue(new QLineEdit(this)), ComboBoxUnit(new QComboBox(this))
{
    edReferenzValue->setObjectName(QStringLiteral("edReferenzValue"));
    ComboBoxUnit->setObjectName(QStringLiteral("ComboBoxUnit"));
    ComboBoxUnit->addItems(tCANopenDMU::PressureUnitNames());
    if (!options.fieldFillsRow)
        edReferenzValue->setMinimumWidth(140);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edReferenzValue, options.fieldFillsRow ? 1 : 0);
    row->addWidget(ComboBoxUnit);

    edReferenzValue->installEventFilter(this);
    connect(edReferenzValue, &QLineEdit::textChanged, this, &ReferenceEntry::textChanged);
    connect(ComboBoxUnit, &QComboBox::activated, this, &ReferenceEntry::unitChosen);
}

QString ReferenceEntry::text() const
{
    return edReferenzValue->text();
}

void ReferenceEntry::setText(const QString& text)
{
    edReferenzValue->setText(text);
}

std::optional<double> ReferenceEntry::value() const
{
    return parseTypedNumber(edReferenzValue->text());
}

quint8 ReferenceEntry::unit() const
{
    // With no item current (index -1), this reports item 0 rather than wrapping to 255.
    return quint8(qMax(0, ComboBoxUnit->currentIndex()));
}

void ReferenceEntry::selectOwnUnit(quint8 unit)
{
    ComboBoxUnit->setCurrentIndex(unit < ComboBoxUnit->count() ? unit : 1);
}

void ReferenceEntry::setEntryVisible(bool visible)
{
    edReferenzValue->setVisible(visible);
    ComboBoxUnit->setVisible(visible);
    setVisible(visible);
}

void ReferenceEntry::focusField()
{
    if (edReferenzValue->isVisible())
        edReferenzValue->setFocus();
}

bool ReferenceEntry::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edReferenzValue || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (m_options.enterConfirms && (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)) {
        emit confirmRequested();
        return true;
    }
    // Escape is the dialog's Cancel, not a character to filter.
    if (!isTypedKey(keyEvent) || keyEvent->key() == Qt::Key_Escape)
        return false;
    const QChar key = keyEvent->text().at(0);
    const bool selected = edReferenzValue->hasSelectedText();
    // With a selection, the caret is ignored and the selection's start is passed as both caret and
    // start. So '-' over a selection beginning at 0 is allowed.
    const int start = selected ? edReferenzValue->selectionStart() : edReferenzValue->cursorPosition();
    const QChar out =
        FilterReferenceKey(edReferenzValue->text(), start, start,
                           selected ? int(edReferenzValue->selectedText().size()) : 0, key, decimalSeparator());
    if (out.isNull())
        return true;
    // An unchanged key goes on to the line edit, which does its own insertion and replaces the
    // selection.
    if (out == key)
        return false;
    // A substituted separator is inserted here, replacing any selection, and the original key is
    // consumed.
    edReferenzValue->insert(QString(out));
    return true;
}
