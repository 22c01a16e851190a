#pragma once

#include "common/NumberFormat.h"

#include <QObject>
#include <bitset>

class QLineEdit;
class QKeyEvent;
class QWidget;

// Whether a key press types a character that a key filter judges; Tab, Backtab and
// Delete do not, so focus moves and deleting keep working in filtered fields.
bool isTypedKey(const QKeyEvent* event);

// Runs FilterKeyPress for every character typed into a control: a one-line edit, an
// editable combo box, or an item view (for its cell editors). The character goes on
// changed (for example to the decimal separator) or is dropped.
class KeyFilterAdapter : public QObject {
    Q_OBJECT
public:
    // Throws eUtils "Der Sender ist nicht mit der Funktion kompatibel!" for any other control.
    static KeyFilterAdapter* install(QWidget* control, quint16 options, const std::bitset<256>& characterSet = {},
                                     int maxLength = 0);

    // One key event for `edit`: true when it was dropped or inserted changed.
    bool filterKey(QLineEdit* edit, QKeyEvent* event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyFilterAdapter(QObject* parent, quint16 options, const std::bitset<256>& characterSet, int maxLength);

    quint16 m_options;
    std::bitset<256> m_set;
    int m_maxLength;
};
