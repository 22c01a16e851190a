#pragma once

#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;

// What the reference value field makes of a typed character: the character that goes
// on (a "," or "." becomes `decimalSeparator`) or QChar(0) when it is dropped.
QChar FilterReferenceKey(const QString& text, int caret, int selectionStart, int selectionLength, QChar key,
                         QChar decimalSeparator);

// The reference pressure of the calibration dialogs: the value the operator applies, typed as a
// signed decimal number, and the pressure unit it is in. The dialogs decide what is proposed and
// what a confirmed value does.
class ReferenceEntry : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool fieldFillsRow = false; // else the field keeps its own width and the row goes on after the panel
        bool enterConfirms = false; // Enter in the field asks for the step to be confirmed
    };

    explicit ReferenceEntry(Options options, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The typed value in the program's number format; none when it is no number.
    std::optional<double> value() const;

    quint8 unit() const;
    // The transmitter's own unit, or bar when the list lacks it.
    void selectOwnUnit(quint8 unit);

    // Field and unit list together: hidden, they take no room in the dialog.
    void setEntryVisible(bool visible);
    void focusField();

signals:
    void textChanged();
    // The operator picked a unit from the list.
    void unitChosen();
    void confirmRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Options m_options;
    QLineEdit* edReferenzValue;
    QComboBox* ComboBoxUnit;
};
