#pragma once

#include "ui/DevicePage.h"

class FirmwareImages;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The simple firmware tab: load a HEX file, then update the connected transmitter in one
// go (bootloader request, reset, program and verify, bootloader off) while the bar moves.
// It shows the outcome and the result lines of the firmware actions.
class FirmwarePage : public DevicePage {
    Q_OBJECT
public:
    explicit FirmwarePage(MainWindowContext& context, QWidget* parent = nullptr);

    void btnLoadHexFileClick();
    void btnProgrammierenClick();

private:
    void clearVerdict();

    FirmwareImages& m_images;
    QPushButton* btnLoadHexFile;
    QLabel* LabelHexFilePfad;
    QPushButton* btnProgrammieren;
    QProgressBar* ProgressBarProgrammieren;
    QLabel* LabelUpdateResult;
    QPlainTextEdit* MemoUpdateResult;
};
