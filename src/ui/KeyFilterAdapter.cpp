/*
 * Attaches key filtering to Qt controls. `install` picks the line edit to watch and parents the
 * adapter to the control, so Qt deletes it with the control. It then routes each key press in that
 * edit through `filterKey`, which hands the edit's text, selection and the adapter's settings to
 * `FilterKeyPress`. The result decides whether the key passes, is dropped or is replaced.
 */
#include "ui/KeyFilterAdapter.h"

#include "app/KeyFilter.h"
#include "common/KestrelError.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// Puts the adapter on every cell editor the view creates.
class FilteringDelegate : public QStyledItemDelegate {
public:
    FilteringDelegate(KeyFilterAdapter* adapter, QObject* parent) : QStyledItemDelegate(parent), m_adapter(adapter) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Each cell editor is created fresh, so each one gets the filter; the adapter is parented
        // to the view, not the editor.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor)
            editor->installEventFilter(m_adapter);
        return editor;
    }

private:
    KeyFilterAdapter* m_adapter;
};

} // namespace

bool isTypedKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return false;
    default:
        return !event->text().isEmpty(); // cursor keys and the like carry no text
    }
}

KeyFilterAdapter::KeyFilterAdapter(QObject* parent, quint16 options, const std::bitset<256>& characterSet,
                                   int maxLength)
    : QObject(parent), m_options(options), m_set(characterSet), m_maxLength(maxLength)
{
}

KeyFilterAdapter* KeyFilterAdapter::install(QWidget* control, quint16 options, const std::bitset<256>& characterSet,
                                            int maxLength)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        auto* adapter = new KeyFilterAdapter(edit, options, characterSet, maxLength);
        edit->installEventFilter(adapter);
        return adapter;
    }
    // A non-editable combo box has no line edit and falls through to the throw.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable() && combo->lineEdit()) {
        auto* adapter = new KeyFilterAdapter(combo, options, characterSet, maxLength);
        combo->lineEdit()->installEventFilter(adapter);
        return adapter;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        auto* adapter = new KeyFilterAdapter(view, options, characterSet, maxLength);
        view->setItemDelegate(new FilteringDelegate(adapter, view));
        return adapter;
    }
    throw eUtils(QStringLiteral("Der Sender ist nicht mit der Funktion kompatibel!"));
}

bool KeyFilterAdapter::filterKey(QLineEdit* edit, QKeyEvent* event) const
{
    // Focus moves and Delete are no typed characters, whatever text the platform gives them.
    if (!isTypedKey(event))
        return false;
    const QString typed = event->text();

    KeyFilterInput input;
    input.text = edit->text();
    // With no selection the start is the cursor and the length 0: a cursor after "12" in "123"
    // gives start 2, length 0.
    input.selectionStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    input.selectionLength = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    input.character = typed.at(0);
    input.options = m_options;
    input.characterSet = m_set;
    input.maxLength = m_maxLength;
    input.decimalSeparator = decimalSeparator();

    // A null result drops the key (true consumes the event). The same character lets Qt insert it
    // itself (false). Any other character is inserted in its place, replacing a selection.
    const QChar out = FilterKeyPress(input);
    if (out.isNull())
        return true;
    if (out == input.character)
        return false;
    edit->insert(QString(out));
    return true;
}

bool KeyFilterAdapter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Key presses on watched objects that are not line edits go to the base filter unchanged.
        if (auto* edit = qobject_cast<QLineEdit*>(watched))
            return filterKey(edit, static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}
