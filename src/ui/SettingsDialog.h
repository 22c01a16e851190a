#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UserPrompt;

// The settings dialog: CAN adapter hardware with address and interrupt, the
// driver library behind the bus (simulator, a QtSerialBus adapter or a serial-line
// slcan adapter on a port), and the
// language. A language change takes effect when the dialog closes; a hardware
// or driver change asks for a restart.
class TFormSettings : public QDialog {
    Q_OBJECT
public:
    enum DriverKind { DriverSimulator = 0, DriverQtSerialBus = 1, DriverSlcan = 2, DriverOther = 3 };

    explicit TFormSettings(UserPrompt& prompt, QWidget* parent = nullptr);

    void cbHWTypeClick();
    void btnSettingsOKClick();
    void btnSettingsCancelClick();

    static QString qtcanLibrary() { return QStringLiteral("libkestrel_qtcan.so"); }
    static QString slcanLibrary() { return QStringLiteral("libkestrel_slcan.so"); }

private:
    void FormCreate();
    void applyTexts();
    void cbDriverChange();
    void fillInterfaces();
    QString driverInUseText() const;

    UserPrompt& m_prompt;

    QGroupBox* m_groupHardware;
    QLabel* m_labelHwType;
    QComboBox* m_hwType;
    QLabel* m_labelIo;
    QComboBox* m_ioAddress;
    QLabel* m_labelIrq;
    QComboBox* m_interrupt;

    QGroupBox* m_groupDriver;
    QLabel* m_driverInUse;
    QComboBox* m_driver;
    QLabel* m_labelPlugin;
    QComboBox* m_plugin;
    QLabel* m_labelInterface;
    QComboBox* m_interface;
    QLabel* m_labelPort;
    QLineEdit* m_port;

    QGroupBox* m_groupLanguage;
    QComboBox* m_language;

    QPushButton* m_ok;
    QPushButton* m_cancel;

    // The [Driver] choice as the dialog found it, to tell a change.
    int m_storedDriverKind = DriverSimulator;
    QString m_storedPlugin;
    QString m_storedInterface;
    QString m_storedPort;
    QString m_otherLibrary;
};
