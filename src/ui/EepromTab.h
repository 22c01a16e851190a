#pragma once

#include "ui/DevicePage.h"

#include <QStringList>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
struct EepromLayout;

// Development page, tab "EEPROM": the EEPROM editor. The grid's texts are the only copy of
// the memory contents the program keeps; Read, Write, Load, Save, Fill FF and Calc CS work on them.
class EepromTab : public DevicePage {
    Q_OBJECT
public:
    explicit EepromTab(MainWindowContext& context, QWidget* parent = nullptr);

    QString cellText(int address) const;
    void setCellText(int address, const QString& text);
    QStringList cellTexts() const;

    // handlers
    void btnEEReadClick();
    void btnEEWriteClick();
    void btnLoadValuesClick();
    void btnSaveValuesClick();
    void btnFillFFClick();
    void btnCalcCSClick();
    void ComboBoxKundeChange();
    void StringGridEEPROMSelectCell(int row, int column);

    static QColor highlightColour();

private:
    void setCellTexts(const QStringList& cells);
    void showRows(int rows);
    bool iseChosen() const;

    QTableWidget* StringGridEEPROM;
    QPushButton* btnEERead;
    QPushButton* btnEEWrite;
    QPushButton* btnLoadValues;
    QPushButton* btnSaveValues;
    QPushButton* btnFillFF;
    QPushButton* btnCalcCS;
    QRadioButton* RadioButtonAWE_EEPROM;
    QRadioButton* RadioButtonISE_EEPROM;
    QComboBox* ComboBoxKunde;
    QPlainTextEdit* MemoEEText;
};
