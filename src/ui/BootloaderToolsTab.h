#pragma once

#include "ui/DevicePage.h"

class FirmwareImages;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;

// Development page, tab "Bootloader": the bootloader's frames by hand, loading HEX files,
// programming and verifying, the start flag, and the result pane every firmware action
// writes to (also those started on the simple firmware tab).
class BootloaderToolsTab : public DevicePage {
    Q_OBJECT
public:
    explicit BootloaderToolsTab(MainWindowContext& context, QWidget* parent = nullptr);

    void ButtonGetControlByteClick();
    void ButtonSetControlBytesClick();
    void ButtonSetDataBytesClick();
    void ButtonGetDataBytesClick();
    void ButtonLoadHexFileClick();
    void ButtonLoadHexfileAltClick();
    void ButtonProgrammierenClick();
    void ButtonDisableBootloaderClick();
    void ButtonEnableBootloaderClick();

    // The open dialog's filter of both load buttons, the firmware files first.
    static QString hexFileFilter();

private:
    void writeStartFlag(bool enable);
    void appendLines(const QStringList& lines);

    FirmwareImages& m_images;

    QGroupBox* GroupBoxManualTransmission;
    QGroupBox* GroupBoxControlBits;
    QCheckBox* CheckBox_WRITE_UNLOCK;
    QCheckBox* CheckBox_ERASE_ONLY;
    QCheckBox* CheckBox_AUTO_ERASE;
    QCheckBox* CheckBox_AUTO_INC;
    QCheckBox* CheckBox_ACK;
    QLineEdit* LabeledEditAddress;
    QComboBox* ComboBoxCommand;
    QLineEdit* LabeledEditData;
    QPushButton* ButtonGetControlByte;
    QPushButton* ButtonSetControlBytes;
    QPushButton* ButtonSetDataBytes;
    QPushButton* ButtonGetDataBytes;

    QGroupBox* GroupBoxHexfile;
    QPushButton* ButtonLoadHexFile;
    QPushButton* ButtonLoadHexfileAlt;
    QGroupBox* GroupBoxProgrammieren;
    QCheckBox* CheckBoxProgProgrammMemory;
    QCheckBox* CheckBoxProgConfigMemory;
    QCheckBox* CheckBoxProgEepromMemory;
    QProgressBar* ProgressBar;
    QPushButton* ButtonProgrammieren;
    QGroupBox* GroupBoxBootloader;
    QPushButton* ButtonDisableBootloader;
    QPushButton* ButtonEnableBootloader;

    QSplitter* Splitter;
    QPlainTextEdit* MemoResult;
};
