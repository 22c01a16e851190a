#pragma once

#include "ui/DevicePage.h"

class CustomerTestGroup;
class EeWriteMultipleGroup;
class J1939ServiceModeGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// Development page, tab "Diverses": read and write any object, float/hex conversion, type and
// node ID overrides, one raw frame, the adapter status; holds the J1939 service mode, the
// "Ostel" customer test and "EE Write Multiple".
class DiversesTab : public DevicePage {
    Q_OBJECT
public:
    explicit DiversesTab(MainWindowContext& context, QWidget* parent = nullptr);

    void nodeConnected() override;

    void btnSDOreadClick();
    void btnSDOwriteDezClick();
    void ButtonSDOWriteFloatClick();
    void btnConvertToDezClick();
    void btnConvertToFloatHexClick();
    void ComboBoxDMUTypeChange();
    void SpinEditDivNIDChange();
    void ComboBoxDLCChange();
    void ButtonCANSendClick();
    void ButtonCANStatusClick();

    // The value of a read (also of the service mode): decimal field and the five views.
    void showReadValue(quint32 value);

    CustomerTestGroup* customerTest() const { return m_customerTest; }

private:
    quint16 index() const;
    quint8 subindex() const;

    QGroupBox* GroupBoxSDO;
    QComboBox* ComboBoxIndex;
    QSpinBox* SpinEditSubindex;
    QPushButton* btnSDOread;
    QLineEdit* edDataDez;
    QPushButton* btnSDOwriteDez;
    QLineEdit* EditDataFloat;
    QPushButton* ButtonSDOWriteFloat;
    QPlainTextEdit* MemoDivData;

    QGroupBox* GroupBoxDivers;
    QComboBox* ComboBoxDMUType;
    QSpinBox* SpinEditDivNID;

    QGroupBox* GroupBoxUmrechnung;
    QLineEdit* edConvertFloatHex;
    QPushButton* btnConvertToDez;
    QPushButton* btnConvertToFloatHex;
    QLineEdit* edConvertDez;

    QGroupBox* GroupBoxCANMsg;
    QLineEdit* edIdentifier;
    QComboBox* ComboBoxDLC;
    QLineEdit* edByte[8];
    QLabel* labelByte[8];
    QPushButton* ButtonCANSend;

    QPushButton* ButtonCANStatus;
    QLabel* PanelCANStatus;

    J1939ServiceModeGroup* m_serviceMode;
    CustomerTestGroup* m_customerTest;
    EeWriteMultipleGroup* m_eeWriteMultiple;
};
