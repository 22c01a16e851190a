/*
 * Builds the bootloader development tab. On the left is a manual-transmission group with
 * control-bit boxes, address, command and data fields, and four buttons. On the right is a
 * hex-file group with load buttons, memory choices, a progress bar and start-flag buttons. Both
 * sit above a read-only result pane in a vertical splitter. Each handler runs its work through
 * runGuarded with the context's prompt, and most build a temporary FirmwareProgrammer over the
 * shared FirmwareImages. That images object is the shared state: the memory boxes write its
 * choice, and its signals drive the pane, the progress bar and the enabling of programming after a
 * load.
 */
#include "ui/BootloaderToolsTab.h"

#include "ui/NamedWidget.h"
#include "firmware/FirmwareImages.h"
#include "firmware/FirmwareProgrammer.h"
#include "ui/HandlerGuard.h"
#include "ui/ProgrammingGate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Creates a checkbox owned by parent, with a Latin-1 caption, an object name and an initial check
// state.
QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption, bool checked)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    return box;
}

} // namespace

// Three entries separated by ";;", Qt's file-dialog filter syntax, so the HEX firmware entry comes
// first in the dialog's list.
QString BootloaderToolsTab::hexFileFilter()
{
    return QStringLiteral("Firmware (*.hex);;EDS-Dateien (*.eds);;EEPROM-Inhalt (*.mch)");
}

// m_images is a reference to the context's image store, so loaded images and the programming
// choice are shared with every other user of that context.
BootloaderToolsTab::BootloaderToolsTab(MainWindowContext& context, QWidget* parent)
    : DevicePage(context, parent), m_images(context.firmwareImages())
{
    setObjectName(QStringLiteral("TabSheetBootloader"));

    // The development tools' captions are fixed texts in every language.
    auto* top = new QWidget(this);
    GroupBoxManualTransmission = new QGroupBox(QStringLiteral("Manual Transmission"), top);
    GroupBoxManualTransmission->setObjectName(QStringLiteral("GroupBoxManualTransmission"));
    GroupBoxControlBits = new QGroupBox(QStringLiteral("Control Bits"), GroupBoxManualTransmission);
    GroupBoxControlBits->setObjectName(QStringLiteral("GroupBoxControlBits"));
    // WRITE_UNLOCK and ERASE_ONLY start clear while AUTO_ERASE, AUTO_INC and ACK start checked, so
    // an untouched SetControlByte sends only those three bits.
    CheckBox_WRITE_UNLOCK = checkBox(GroupBoxControlBits, "CheckBox_WRITE_UNLOCK", "WRITE_UNLOCK", false);
    CheckBox_ERASE_ONLY = checkBox(GroupBoxControlBits, "CheckBox_ERASE_ONLY", "ERASE_ONLY", false);
    CheckBox_AUTO_ERASE = checkBox(GroupBoxControlBits, "CheckBox_AUTO_ERASE", "AUTO_ERASE", true);
    CheckBox_AUTO_INC = checkBox(GroupBoxControlBits, "CheckBox_AUTO_INC", "AUTO_INC", true);
    CheckBox_ACK = checkBox(GroupBoxControlBits, "CheckBox_ACK", "ACK", true);
    auto* bitsLayout = new QVBoxLayout(GroupBoxControlBits);
    for (QCheckBox* b : {CheckBox_WRITE_UNLOCK, CheckBox_ERASE_ONLY, CheckBox_AUTO_ERASE, CheckBox_AUTO_INC, CheckBox_ACK})
        bitsLayout->addWidget(b);
    bitsLayout->addStretch(1);

    // The address and data texts are read only when a button is clicked, going through
    // AddressFromText and DataFromText respectively.
    LabeledEditAddress = new QLineEdit(QStringLiteral("000000"), GroupBoxManualTransmission);
    LabeledEditAddress->setObjectName(QStringLiteral("LabeledEditAddress"));
    ComboBoxCommand = new QComboBox(GroupBoxManualTransmission);
    ComboBoxCommand->setObjectName(QStringLiteral("ComboBoxCommand"));
    // Item positions double as command codes: NOP is 0, RESET 1, RST_CHKSM 2, CHK_RUN 3.
    ComboBoxCommand->addItems({QStringLiteral("NOP"), QStringLiteral("RESET"), QStringLiteral("RST_CHKSM"), QStringLiteral("CHK_RUN")});
    // Index -1 leaves the list empty-looking; the SetControlByte handler clamps it to 0 and sends
    // NOP.
    ComboBoxCommand->setCurrentIndex(-1);
    LabeledEditData = new QLineEdit(QStringLiteral("FFFFFFFF"), GroupBoxManualTransmission);
    LabeledEditData->setObjectName(QStringLiteral("LabeledEditData"));
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Address (hex)"), LabeledEditAddress);
    fields->addRow(QStringLiteral("Command"), ComboBoxCommand);
    fields->addRow(QStringLiteral("Data (hex)"), LabeledEditData);

    ButtonGetControlByte = namedButton(GroupBoxManualTransmission, "ButtonGetControlByte", QStringLiteral("GetControlByte"));
    ButtonSetControlBytes = namedButton(GroupBoxManualTransmission, "ButtonSetControlBytes", QStringLiteral("SetControlByte"));
    ButtonSetDataBytes = namedButton(GroupBoxManualTransmission, "ButtonSetDataBytes", QStringLiteral("SetDataBytes"));
    ButtonGetDataBytes = namedButton(GroupBoxManualTransmission, "ButtonGetDataBytes", QStringLiteral("GetDataBytes"));
    // Get buttons fill column 0 and Set buttons column 1, with control-byte actions in row 0 and
    // data actions in row 1.
    auto* manualButtons = new QGridLayout;
    manualButtons->addWidget(ButtonGetControlByte, 0, 0);
    manualButtons->addWidget(ButtonSetControlBytes, 0, 1);
    manualButtons->addWidget(ButtonGetDataBytes, 1, 0);
    manualButtons->addWidget(ButtonSetDataBytes, 1, 1);
    auto* manualRight = new QVBoxLayout;
    manualRight->addLayout(fields);
    manualRight->addLayout(manualButtons);
    manualRight->addStretch(1);
    auto* manualLayout = new QHBoxLayout(GroupBoxManualTransmission);
    manualLayout->addWidget(GroupBoxControlBits);
    // Stretch 1 gives the fields and buttons the width left over after the control-bit group.
    manualLayout->addLayout(manualRight, 1);

    GroupBoxHexfile = new QGroupBox(QStringLiteral("Hexfile"), top);
    GroupBoxHexfile->setObjectName(QStringLiteral("GroupBoxHexfile"));
    ButtonLoadHexFile = namedButton(GroupBoxHexfile, "ButtonLoadHexFile", QStringLiteral("Load Hexfile"));
    ButtonLoadHexfileAlt = namedButton(GroupBoxHexfile, "ButtonLoadHexfileAlt", QStringLiteral("Load Hexfile"));
    // The alternative load button is created hidden, so its handler is reachable only once the
    // button is shown.
    ButtonLoadHexfileAlt->setVisible(false);
    GroupBoxProgrammieren = new QGroupBox(QStringLiteral("Programmieren"), GroupBoxHexfile);
    GroupBoxProgrammieren->setObjectName(QStringLiteral("GroupBoxProgrammieren"));
    CheckBoxProgProgrammMemory = checkBox(GroupBoxProgrammieren, "CheckBoxProgProgrammMemory", "Prog ProgrammMemory", true);
    CheckBoxProgConfigMemory = checkBox(GroupBoxProgrammieren, "CheckBoxProgConfigMemory", "Prog ConfigMemory", false);
    // The config box is disabled but still connected below, so only a programmatic change can
    // alter choice.configMemory.
    CheckBoxProgConfigMemory->setEnabled(false);
    CheckBoxProgEepromMemory = checkBox(GroupBoxProgrammieren, "CheckBoxProgEepromMemory", "Prog EepromMemory", false);
    // The EEPROM box has no connection at all, so its state never reaches the programming choice.
    CheckBoxProgEepromMemory->setEnabled(false);
    ProgressBar = new QProgressBar(GroupBoxProgrammieren);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    // This 0..100 range is only the start; progressRangeChanged replaces it when the images report
    // a range.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ButtonProgrammieren = namedButton(GroupBoxProgrammieren, "ButtonProgrammieren", QStringLiteral("Programmieren"));
    // Programming stays disabled until the images emit loadFinished; nothing in this file disables
    // it again afterwards.
    ButtonProgrammieren->setEnabled(false);
    auto* progLayout = new QVBoxLayout(GroupBoxProgrammieren);
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBoxProgProgrammMemory, CheckBoxProgConfigMemory,
                                                      CheckBoxProgEepromMemory, ProgressBar, ButtonProgrammieren})
        progLayout->addWidget(w);
    GroupBoxBootloader = new QGroupBox(QStringLiteral("Bootloader"), GroupBoxHexfile);
    GroupBoxBootloader->setObjectName(QStringLiteral("GroupBoxBootloader"));
    ButtonDisableBootloader = namedButton(GroupBoxBootloader, "ButtonDisableBootloader", QStringLiteral("Disable"));
    ButtonEnableBootloader = namedButton(GroupBoxBootloader, "ButtonEnableBootloader", QStringLiteral("Enable"));
    auto* flagLayout = new QHBoxLayout(GroupBoxBootloader);
    flagLayout->addWidget(ButtonDisableBootloader);
    flagLayout->addWidget(ButtonEnableBootloader);
    auto* loadLayout = new QHBoxLayout;
    loadLayout->addWidget(ButtonLoadHexFile);
    loadLayout->addWidget(ButtonLoadHexfileAlt);
    auto* hexLayout = new QVBoxLayout(GroupBoxHexfile);
    hexLayout->addLayout(loadLayout);
    hexLayout->addWidget(GroupBoxProgrammieren);
    hexLayout->addWidget(GroupBoxBootloader);
    hexLayout->addStretch(1);

    auto* topLayout = new QHBoxLayout(top);
    // Zero margins keep the two groups flush with the splitter's edge.
    topLayout->setContentsMargins(0, 0, 0, 0);
    // The manual group and the hex-file group share extra width in a 3 to 2 ratio.
    topLayout->addWidget(GroupBoxManualTransmission, 3);
    topLayout->addWidget(GroupBoxHexfile, 2);

    MemoResult = new QPlainTextEdit(this);
    MemoResult->setObjectName(QStringLiteral("MemoResult"));
    MemoResult->setReadOnly(true);
    // Lines are never wrapped and the vertical bar is always shown, so long listing lines stay one
    // per row and the width does not jump.
    MemoResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(top);
    Splitter->addWidget(MemoResult);
    // The upper pane keeps its size while the result pane takes any extra height, and neither pane
    // can be dragged shut.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Splitter);

    // Passing this as the context object ends each connection when the tab is destroyed; the
    // lambdas are needed because the handlers are plain member functions.
    connect(ButtonGetControlByte, &QPushButton::clicked, this, [this] { ButtonGetControlByteClick(); });
    connect(ButtonSetControlBytes, &QPushButton::clicked, this, [this] { ButtonSetControlBytesClick(); });
    connect(ButtonSetDataBytes, &QPushButton::clicked, this, [this] { ButtonSetDataBytesClick(); });
    connect(ButtonGetDataBytes, &QPushButton::clicked, this, [this] { ButtonGetDataBytesClick(); });
    connect(ButtonLoadHexFile, &QPushButton::clicked, this, [this] { ButtonLoadHexFileClick(); });
    connect(ButtonLoadHexfileAlt, &QPushButton::clicked, this, [this] { ButtonLoadHexfileAltClick(); });
    connect(ButtonProgrammieren, &QPushButton::clicked, this, [this] { ButtonProgrammierenClick(); });
    connect(ButtonDisableBootloader, &QPushButton::clicked, this, [this] { ButtonDisableBootloaderClick(); });
    connect(ButtonEnableBootloader, &QPushButton::clicked, this, [this] { ButtonEnableBootloaderClick(); });
    // toggled fires only on later changes, which is why the next line copies the boxes' current
    // states into choice once.
    connect(CheckBoxProgProgrammMemory, &QCheckBox::toggled, this, [this](bool on) { m_images.choice.programMemory = on; });
    connect(CheckBoxProgConfigMemory, &QCheckBox::toggled, this, [this](bool on) { m_images.choice.configMemory = on; });
    m_images.choice = ProgrammingChoice{CheckBoxProgProgrammMemory->isChecked(), CheckBoxProgConfigMemory->isChecked()};

    // Both firmware tabs show what the shared images report.
    connect(&m_images, &FirmwareImages::resultLinesAdded, this, [this](const QStringList& lines) { appendLines(lines); });
    // A replacement swaps the whole pane's text for the joined lines, unlike appendLines, which
    // keeps what is already there.
    connect(&m_images, &FirmwareImages::resultPaneReplaced, this, [this](const QStringList& lines) {
        MemoResult->setPlainText(lines.join(QLatin1Char('\n')));
    });
    // Range and value go straight into the bar's own slots, with the bar as receiver.
    connect(&m_images, &FirmwareImages::progressRangeChanged, ProgressBar, &QProgressBar::setRange);
    connect(&m_images, &FirmwareImages::progressChanged, ProgressBar, &QProgressBar::setValue);
    // Any finished load enables programming, including a load started from the other firmware tab.
    connect(&m_images, &FirmwareImages::loadFinished, this, [this] { ButtonProgrammieren->setEnabled(true); });
}

// Joins the lines into one block and appends it as new text at the end, then moves the scroll bar
// to its maximum so the view follows the newest lines.
void BootloaderToolsTab::appendLines(const QStringList& lines)
{
    // A listing of up to 32768 lines goes in at once, with the pane's painting held back.
    MemoResult->setUpdatesEnabled(false);
    MemoResult->appendPlainText(lines.join(QLatin1Char('\n')));
    MemoResult->verticalScrollBar()->setValue(MemoResult->verticalScrollBar()->maximum());
    MemoResult->setUpdatesEnabled(true);
}

void BootloaderToolsTab::ButtonGetControlByteClick()
{
    // The FirmwareProgrammer is a temporary that lives only for this call; the shared images
    // outlive it.
    runGuarded(m_ctx.prompt(), [&] { FirmwareProgrammer(m_images).ManualGetControlByte(); });
}

void BootloaderToolsTab::ButtonSetControlBytesClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        const quint32 address = FirmwareProgrammer::AddressFromText(LabeledEditAddress->text());
        // The byte starts at 0, so each unchecked box adds no bit, and each checked box ORs in its
        // bit from the table.
        quint8 control = 0;
        const std::pair<QCheckBox*, quint8> bits[] = {{CheckBox_WRITE_UNLOCK, bootloader::WRITE_UNLOCK},
                                                      {CheckBox_ERASE_ONLY, bootloader::ERASE_ONLY},
                                                      {CheckBox_AUTO_ERASE, bootloader::AUTO_ERASE},
                                                      {CheckBox_AUTO_INC, bootloader::AUTO_INC},
                                                      {CheckBox_ACK, bootloader::ACK}};
        for (const auto& [box, bit] : bits)
            if (box->isChecked())
                control |= bit;
        // The list's entries are the special command codes 0..3; nothing chosen sends NOP.
        const quint8 command = quint8(qMax(0, ComboBoxCommand->currentIndex()));
        // Address, control bits and command go out together in one manual control-byte call.
        FirmwareProgrammer(m_images).ManualSetControlByte(address, control, command);
    });
}

void BootloaderToolsTab::ButtonSetDataBytesClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // The data text is converted only at click time and handed over in a single call.
        FirmwareProgrammer(m_images).ManualSetDataBytes(FirmwareProgrammer::DataFromText(LabeledEditData->text()));
    });
}

void BootloaderToolsTab::ButtonGetDataBytesClick()
{
    runGuarded(m_ctx.prompt(), [&] { FirmwareProgrammer(m_images).ManualGetDataBytes(); });
}

void BootloaderToolsTab::ButtonLoadHexFileClick()
{
    // The button is disabled before the dialog opens, and the second lambda given to runGuarded
    // re-enables it.
    ButtonLoadHexFile->setEnabled(false);
    runGuarded(
        m_ctx.prompt(), [&] { m_images.ReadImageFile(m_ctx.chooseOpenFile(hexFileFilter())); },
        [&] { ButtonLoadHexFile->setEnabled(true); });
}

void BootloaderToolsTab::ButtonLoadHexfileAltClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // The pane is cleared before the dialog opens, so even a cancelled choice empties it; an
        // empty path then skips ReadAreaFile.
        MemoResult->clear();
        const QString file = m_ctx.chooseOpenFile(hexFileFilter());
        if (!file.isEmpty())
            m_images.ReadAreaFile(file);
    });
}

void BootloaderToolsTab::ButtonProgrammierenClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // The gate is built from the top-level window and the images, and it lives until the
        // lambda returns. Because it is declared first, it covers the whole Program call and is
        // destroyed after the temporary programmer.
        ProgrammingGate gate(window(), m_images);
        // Programming uses both loaded images and the choice kept in step with the memory
        // checkboxes.
        FirmwareProgrammer(m_images).Program(m_images.ProgramImage, m_images.ConfigImage, m_images.choice);
    });
}

// Both start-flag buttons share this body, which holds the same gate around the write as
// programming does.
void BootloaderToolsTab::writeStartFlag(bool enable)
{
    runGuarded(m_ctx.prompt(), [&] {
        ProgrammingGate gate(window(), m_images);
        FirmwareProgrammer(m_images).WriteStartFlag(enable);
    });
}

// false is passed to clear the start flag, and the enable button passes true.
void BootloaderToolsTab::ButtonDisableBootloaderClick() { writeStartFlag(false); }

void BootloaderToolsTab::ButtonEnableBootloaderClick() { writeStartFlag(true); }
