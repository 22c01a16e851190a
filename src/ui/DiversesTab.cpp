/*
 * Builds the miscellaneous service tab. It offers a raw SDO read and write by hexadecimal index
 * and subindex, float/hex conversion, overrides for the transmitter object's type and node ID,
 * sending one raw CAN frame, and an adapter status query. It also hosts the J1939 service mode,
 * customer test and EE write-multiple groups. kTypeByItem maps each ComboBoxDMUType item position
 * to a DmuType, so the two lists must keep the same order. nodeConnected copies the identified
 * type and node ID into the override widgets, and the override handlers write the operator's
 * choice back onto the shared transmitter object. Each action handler runs its body through
 * runGuarded with the page's prompt.
 */
#include "ui/DiversesTab.h"

#include "ui/NamedWidget.h"
#include "can/CANopenPEAK.h"
#include "can/KCanDriverAbi.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "tools/AdapterStatus.h"
#include "tools/ValueViews.h"
#include "transmitter/CANopenDMU.h"
#include "ui/CustomerTestGroup.h"
#include "ui/EeWriteMultipleGroup.h"
#include "ui/HandlerGuard.h"
#include "ui/J1939ServiceModeGroup.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <bit>

namespace {

// Item index of the type list to transmitter type.
constexpr DmuType kTypeByItem[] = {DmuType::NA1X,   DmuType::NA2X,  DmuType::Unknown,   DmuType::NoDMU,
                                   DmuType::NA1XV1, DmuType::K5110, DmuType::K5120,     DmuType::K6X,
                                   DmuType::RTX_J1939, DmuType::RTX1, DmuType::K5140, DmuType::K5140_J1939};

} // namespace

// The SDO group takes the left column and the three hosted groups the right column, both
// stretched. The middle column keeps its natural width.
DiversesTab::DiversesTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("TabSheetDiverses"));

    // --- "SDO" ---
    GroupBoxSDO = makeNamed<QGroupBox>(this, "GroupBoxSDO");
    GroupBoxSDO->setTitle(QStringLiteral("SDO"));
    ComboBoxIndex = makeNamed<QComboBox>(GroupBoxSDO, "ComboBoxIndex");
    ComboBoxIndex->setEditable(true);
    // The list holds common indices. Because the box is editable with NoInsert, typed indices are
    // used as entered without being added to the list. The start text "1000" is not one of the
    // items.
    ComboBoxIndex->addItems({QStringLiteral("1008"), QStringLiteral("1018"), QStringLiteral("2080"),
                             QStringLiteral("2090"), QStringLiteral("20FF"), QStringLiteral("61A0"),
                             QStringLiteral("61A1")});
    ComboBoxIndex->setEditText(QStringLiteral("1000"));
    ComboBoxIndex->setInsertPolicy(QComboBox::NoInsert);
    SpinEditSubindex = makeNamed<QSpinBox>(GroupBoxSDO, "SpinEditSubindex");
    // Hexadecimal, so 0A..FF can be entered; 100 stays possible and is refused when used.
    SpinEditSubindex->setDisplayIntegerBase(16);
    SpinEditSubindex->setRange(0, 0x100);
    SpinEditSubindex->setValue(0);
    btnSDOread = namedButton(GroupBoxSDO, "btnSDOread", QStringLiteral("Lesen"));
    edDataDez = makeNamed<QLineEdit>(GroupBoxSDO, "edDataDez");
    btnSDOwriteDez = namedButton(GroupBoxSDO, "btnSDOwriteDez", QStringLiteral("Schreiben"));
    EditDataFloat = makeNamed<QLineEdit>(GroupBoxSDO, "EditDataFloat");
    ButtonSDOWriteFloat = namedButton(GroupBoxSDO, "ButtonSDOWriteFloat", QStringLiteral("Schreiben"));
    // The memo only displays results of reads, conversions and frame sends. It uses a fixed-width
    // font and no line wrapping.
    MemoDivData = makeNamed<QPlainTextEdit>(GroupBoxSDO, "MemoDivData");
    MemoDivData->setReadOnly(true);
    MemoDivData->setBackgroundRole(QPalette::Button);
    MemoDivData->setLineWrapMode(QPlainTextEdit::NoWrap);
    {
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::TypeWriter);
        MemoDivData->setFont(mono);
    }
    auto* sdo = new QGridLayout(GroupBoxSDO);
    sdo->addWidget(new QLabel(QStringLiteral("Index/hex"), GroupBoxSDO), 0, 0);
    sdo->addWidget(ComboBoxIndex, 0, 1);
    sdo->addWidget(new QLabel(QStringLiteral("Subindex/hex"), GroupBoxSDO), 1, 0);
    sdo->addWidget(SpinEditSubindex, 1, 1);
    sdo->addWidget(btnSDOread, 1, 2);
    sdo->addWidget(new QLabel(QStringLiteral("Data/dez"), GroupBoxSDO), 2, 0);
    sdo->addWidget(edDataDez, 2, 1);
    sdo->addWidget(btnSDOwriteDez, 2, 2);
    sdo->addWidget(new QLabel(QStringLiteral("Data/float"), GroupBoxSDO), 3, 0);
    sdo->addWidget(EditDataFloat, 3, 1);
    sdo->addWidget(ButtonSDOWriteFloat, 3, 2);
    sdo->addWidget(MemoDivData, 4, 0, 1, 3);
    sdo->setRowStretch(4, 1);

    // --- "diverses": overrides ---
    GroupBoxDivers = makeNamed<QGroupBox>(this, "GroupBoxDivers");
    GroupBoxDivers->setTitle(QStringLiteral("diverses"));
    ComboBoxDMUType = makeNamed<QComboBox>(GroupBoxDivers, "ComboBoxDMUType");
    // Item positions must match kTypeByItem. For example, item 7 "K-6*" maps to DmuType::K6X.
    ComboBoxDMUType->addItems({QStringLiteral("NA1X"), QStringLiteral("NA2X"), QStringLiteral("Unknown"),
                               QStringLiteral("NoDMU"), QStringLiteral("NA1XV1"), QStringLiteral("5110"),
                               QStringLiteral("5120"), QStringLiteral("K-6*"), QStringLiteral("RTX/J1939"),
                               QStringLiteral("RTX-1"), QStringLiteral("5140/CAN"), QStringLiteral("5140/J1939")});
    // No type is shown until nodeConnected selects the identified one.
    ComboBoxDMUType->setCurrentIndex(-1);
    SpinEditDivNID = makeNamed<QSpinBox>(GroupBoxDivers, "SpinEditDivNID");
    // These initial values are set before the connects at the end of the constructor, so setting
    // them cannot reach SpinEditDivNIDChange or touch the transmitter object.
    SpinEditDivNID->setRange(0, 127);
    SpinEditDivNID->setValue(1);
    auto* divers = new QFormLayout(GroupBoxDivers);
    divers->addRow(QStringLiteral("DMU-Typ"), ComboBoxDMUType);
    divers->addRow(QStringLiteral("Node-ID"), SpinEditDivNID);

    // --- "Umrechnung" ---
    GroupBoxUmrechnung = makeNamed<QGroupBox>(this, "GroupBoxUmrechnung");
    GroupBoxUmrechnung->setTitle(QStringLiteral("Umrechnung"));
    edConvertFloatHex = makeNamed<QLineEdit>(GroupBoxUmrechnung, "edConvertFloatHex");
    btnConvertToDez = namedButton(GroupBoxUmrechnung, "btnConvertToDez", QStringLiteral(">>"));
    btnConvertToFloatHex = namedButton(GroupBoxUmrechnung, "btnConvertToFloatHex", QStringLiteral("<<"));
    edConvertDez = makeNamed<QLineEdit>(GroupBoxUmrechnung, "edConvertDez");
    for (QPushButton* b : {btnConvertToDez, btnConvertToFloatHex})
        b->setFixedWidth(36);
    edConvertFloatHex->setMinimumWidth(80);
    edConvertDez->setMinimumWidth(130); // 3.14159274101257 in full
    auto* convert = new QGridLayout(GroupBoxUmrechnung);
    convert->addWidget(new QLabel(QStringLiteral("Float/Hex"), GroupBoxUmrechnung), 0, 0);
    convert->addWidget(new QLabel(QStringLiteral("Dez"), GroupBoxUmrechnung), 0, 2);
    // The hex and decimal edits each span two rows, with the ">>" and "<<" buttons stacked between
    // them.
    convert->addWidget(edConvertFloatHex, 1, 0, 2, 1);
    convert->addWidget(btnConvertToDez, 1, 1);
    convert->addWidget(btnConvertToFloatHex, 2, 1);
    convert->addWidget(edConvertDez, 1, 2, 2, 1);

    // --- "CANMsg": one raw frame ---
    GroupBoxCANMsg = makeNamed<QGroupBox>(this, "GroupBoxCANMsg");
    GroupBoxCANMsg->setTitle(QStringLiteral("CANMsg"));
    edIdentifier = makeNamed<QLineEdit>(GroupBoxCANMsg, "edIdentifier");
    edIdentifier->setMaximumWidth(60);
    ComboBoxDLC = makeNamed<QComboBox>(GroupBoxCANMsg, "ComboBoxDLC");
    // Items 0..8, so the item index equals the data length code.
    for (int i = 0; i <= 8; ++i)
        ComboBoxDLC->addItem(QString::number(i));
    // No length is chosen at the start: all byte edits are hidden and ButtonCANSendClick refuses
    // to send.
    ComboBoxDLC->setCurrentIndex(-1);
    ButtonCANSend = namedButton(GroupBoxCANMsg, "ButtonCANSend", QStringLiteral("Send"));
    auto* msg = new QGridLayout(GroupBoxCANMsg);
    msg->addWidget(new QLabel(QStringLiteral("ID"), GroupBoxCANMsg), 0, 0);
    msg->addWidget(edIdentifier, 1, 0);
    msg->addWidget(new QLabel(QStringLiteral("DLC"), GroupBoxCANMsg), 0, 1);
    msg->addWidget(ComboBoxDLC, 1, 1);
    auto* bytes = new QGridLayout;
    bytes->setHorizontalSpacing(4);
    for (int i = 0; i < 8; ++i) {
        // The byte edits are named edByte0..edByte7 and start at "00", with at most two hex digits
        // each.
        const QByteArray name = "edByte" + QByteArray::number(i);
        edByte[i] = makeNamed<QLineEdit>(GroupBoxCANMsg, name.constData());
        edByte[i]->setText(QStringLiteral("00"));
        edByte[i]->setMaxLength(2);
        edByte[i]->setFixedWidth(30);
        labelByte[i] = new QLabel(QString::number(i), GroupBoxCANMsg);
        // two rows of four: labels above their edits
        const int row = i < 4 ? 2 : 4, column = i % 4;
        bytes->addWidget(labelByte[i], row, column, Qt::AlignHCenter);
        bytes->addWidget(edByte[i], row + 1, column);
    }
    bytes->setColumnStretch(4, 1);
    msg->addLayout(bytes, 2, 0, 1, 4);
    msg->addWidget(ButtonCANSend, 1, 2, 1, 2);
    // Called directly because the DLC connect comes later. With index -1 it hides all eight bytes.
    ComboBoxDLCChange();

    // --- adapter status ---
    ButtonCANStatus = namedButton(this, "ButtonCANStatus", QStringLiteral("CAN_Status"));
    PanelCANStatus = makeNamed<QLabel>(this, "PanelCANStatus");
    PanelCANStatus->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    PanelCANStatus->setMinimumWidth(120);
    PanelCANStatus->setWordWrap(true);
    auto* status = new QHBoxLayout;
    status->addWidget(ButtonCANStatus);
    status->addWidget(PanelCANStatus, 1);

    // The service mode group reports its read values through showReadValue, so they appear in the
    // same edit and memo as an SDO read.
    m_serviceMode = new J1939ServiceModeGroup(context, [this](quint32 value) { showReadValue(value); }, this);
    m_customerTest = new CustomerTestGroup(context, this);
    // The EE write-multiple group writes into the customer test group's memo, so the customer test
    // group must be created first.
    m_eeWriteMultiple = new EeWriteMultipleGroup(context, m_customerTest->memoTest(), this);

    auto* middle = new QVBoxLayout;
    middle->addWidget(GroupBoxDivers);
    middle->addWidget(GroupBoxUmrechnung);
    middle->addWidget(GroupBoxCANMsg);
    middle->addLayout(status);
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(m_serviceMode);
    right->addWidget(m_customerTest, 1);
    right->addWidget(m_eeWriteMultiple);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(GroupBoxSDO, 1);
    layout->addLayout(middle, 0);
    layout->addLayout(right, 1);

    connect(btnSDOread, &QPushButton::clicked, this, [this] { btnSDOreadClick(); });
    connect(btnSDOwriteDez, &QPushButton::clicked, this, [this] { btnSDOwriteDezClick(); });
    connect(ButtonSDOWriteFloat, &QPushButton::clicked, this, [this] { ButtonSDOWriteFloatClick(); });
    connect(btnConvertToDez, &QPushButton::clicked, this, [this] { btnConvertToDezClick(); });
    connect(btnConvertToFloatHex, &QPushButton::clicked, this, [this] { btnConvertToFloatHexClick(); });
    // activated fires only on a user choice, so a programmatic index change never overrides the
    // type.
    connect(ComboBoxDMUType, &QComboBox::activated, this, [this] { ComboBoxDMUTypeChange(); });
    connect(SpinEditDivNID, &QSpinBox::valueChanged, this, [this] { SpinEditDivNIDChange(); });
    connect(ComboBoxDLC, &QComboBox::currentIndexChanged, this, [this] { ComboBoxDLCChange(); });
    connect(ButtonCANSend, &QPushButton::clicked, this, [this] { ButtonCANSendClick(); });
    connect(ButtonCANStatus, &QPushButton::clicked, this, [this] { ButtonCANStatusClick(); });
}

void DiversesTab::nodeConnected()
{
    // The overrides show what the transmitter object uses after identification.
    const QSignalBlocker blockType(ComboBoxDMUType);
    const QSignalBlocker blockNode(SpinEditDivNID);
    const DmuType type = m_ctx.dmu().Type;
    // Reset first so a type missing from kTypeByItem shows no item. The entries are distinct, so
    // at most one index matches.
    ComboBoxDMUType->setCurrentIndex(-1);
    for (int i = 0; i < int(std::size(kTypeByItem)); ++i)
        if (kTypeByItem[i] == type)
            ComboBoxDMUType->setCurrentIndex(i);
    SpinEditDivNID->setValue(m_ctx.dmu().NodeID);
}

quint16 DiversesTab::index() const
{
    // The edit text is taken as hexadecimal up to 0xFFFF. The field name is passed along with the
    // text to hexField.
    return quint16(hexField(ComboBoxIndex->currentText(), 0xFFFF, QStringLiteral("Index/hex")));
}

quint8 DiversesTab::subindex() const
{
    // The spin box displays base 16, so its text is hex digits. Capping at 0xFF refuses the 100
    // the spin box allows.
    return quint8(hexField(SpinEditSubindex->text(), 0xFF, QStringLiteral("Subindex/hex")));
}

void DiversesTab::showReadValue(quint32 value)
{
    edDataDez->setText(QString::number(value));
    // The decimal value goes into the edit, and the memo shows the value's views one per line.
    MemoDivData->setPlainText(valueViews(value).join(QLatin1Char('\n')));
}

void DiversesTab::btnSDOreadClick()
{
    // The read button stays disabled during the transfer, so a second click cannot start another
    // read. The second callable given to runGuarded enables it again.
    btnSDOread->setEnabled(false);
    runGuarded(
        m_ctx.prompt(),
        [this] {
            const quint16 idx = index();
            const quint8 sub = subindex();
            tCANopenDMU& dmu = m_ctx.dmu();
            quint32 data = 0, status = 0;
            const quint8 result = dmu.SDORead(idx, sub, data, status);
            // A nonzero result is a failure. The result, data and status go to ShowSDOError, and
            // the displays keep their earlier content.
            if (result != 0) {
                dmu.ShowSDOError(m_ctx.prompt(), result, data, status);
                return;
            }
            showReadValue(data);
        },
        [this] { btnSDOread->setEnabled(true); });
}

void DiversesTab::btnSDOwriteDezClick()
{
    runGuarded(m_ctx.prompt(), [this] {
        const quint16 idx = index();
        const quint8 sub = subindex();
        // The decimal text must fit in 32 bits.
        quint32 data = decimalField(edDataDez->text(), 0xFFFFFFFF, QStringLiteral("Data/dez"));
        tCANopenDMU& dmu = m_ctx.dmu();
        quint32 status = 0;
        const quint8 result = dmu.SDOWrite(idx, sub, data, status, 0);
        if (result != 0) {
            dmu.ShowSDOError(m_ctx.prompt(), result, data, status);
            return;
        }
        // After a successful write, the edit shows hex8 of the data.
        edDataDez->setText(hex8(data));
    });
}

void DiversesTab::ButtonSDOWriteFloatClick()
{
    runGuarded(m_ctx.prompt(), [this] {
        const quint16 idx = index();
        const quint8 sub = subindex();
        float value = 0.0f;
        // If the text does not parse as a float, an error is shown and nothing is sent.
        if (!parseSingle(EditDataFloat->text(), value)) {
            m_ctx.prompt().error(QStringLiteral("Convert Error!"));
            return;
        }
        tCANopenDMU& dmu = m_ctx.dmu();
        // bit_cast keeps the float's 32 bits unchanged. For example, 1.0f is sent as 0x3F800000.
        quint32 data = std::bit_cast<quint32>(value), status = 0;
        const quint8 result = dmu.SDOTransfer(tCANopenPEAK::Download, idx, sub, data, status, 0);
        if (result != 0) {
            dmu.ShowSDOError(m_ctx.prompt(), result, data, status);
            return;
        }
        EditDataFloat->setText(hex8(data));
    });
}

void DiversesTab::btnConvertToDezClick()
{
    runGuarded(m_ctx.prompt(), [this] {
        // The hex text is read as 32 raw bits and shown as the float they encode. For example,
        // 3F800000 gives 1.
        const quint32 bits = hexField(edConvertFloatHex->text(), 0xFFFFFFFF, QStringLiteral("Float/Hex"));
        edConvertDez->setText(floatViewText(bits));
    });
}

void DiversesTab::btnConvertToFloatHexClick()
{
    runGuarded(m_ctx.prompt(), [this] {
        float value = 0.0f;
        if (!parseSingle(edConvertDez->text(), value))
            throw eRange(QStringLiteral("Dez: \"%1\" ist keine Gleitkommazahl.").arg(edConvertDez->text()));
        // This is the reverse direction: the parsed float's bits are shown through hex8, so 1
        // turns into the bits 0x3F800000.
        edConvertFloatHex->setText(hex8(std::bit_cast<quint32>(value)));
    });
}

void DiversesTab::ComboBoxDMUTypeChange()
{
    const int item = ComboBoxDMUType->currentIndex();
    // No selection, an index outside the table, or the same type leaves the transmitter object and
    // its identity untouched.
    if (item >= 0 && item < int(std::size(kTypeByItem)) && m_ctx.dmu().Type != kTypeByItem[item]) {
        // Serial number, range and the rest were read for the type before.
        m_ctx.dmu().ForgetIdentity();
        m_ctx.dmu().Type = kTypeByItem[item];
    }
}

void DiversesTab::SpinEditDivNIDChange()
{
    // The spin range 0..127 fits quint8 without loss.
    const quint8 node = quint8(SpinEditDivNID->value());
    // An unchanged node ID keeps what was read from the node.
    if (m_ctx.dmu().NodeID == node)
        return;
    // What was read belongs to the node before.
    m_ctx.dmu().ForgetIdentity();
    m_ctx.dmu().NodeID = node;
}

void DiversesTab::ComboBoxDLCChange()
{
    // The item index is the length. For example, index 3 shows bytes 0..2, and -1 hides all eight.
    const int length = ComboBoxDLC->currentIndex();
    for (int i = 0; i < 8; ++i) {
        edByte[i]->setVisible(i < length);
        labelByte[i]->setVisible(i < length);
    }
}

void DiversesTab::ButtonCANSendClick()
{
    runGuarded(m_ctx.prompt(), [this] {
        // Standard frames carry 11-bit identifiers, hence the 0x7FF limit, matching
        // KCAN_MSGTYPE_STANDARD below.
        const quint32 id = hexField(edIdentifier->text(), 0x7FF, QStringLiteral("ID"));
        const int length = ComboBoxDLC->currentIndex();
        if (length < 0)
            throw eRange(QStringLiteral("DLC: keine Länge gewählt. Nichts gesendet."));
        // Only the bytes the length shows are read: a hidden edit cannot block the frame.
        quint8 data[8] = {};
        // Bytes beyond the length stay zero in data.
        for (int i = 0; i < length; ++i)
            data[i] = quint8(hexField(edByte[i]->text(), 0xFF, QStringLiteral("Byte %1").arg(i)));
        const quint32 status = tCANopenPEAK::WriteFrame(id, KCAN_MSGTYPE_STANDARD, quint8(length), data);
        // The send status is shown as text in the memo, replacing whatever was there.
        MemoDivData->setPlainText(tCANopenPEAK::CANStatusText(status));
    });
}

void DiversesTab::ButtonCANStatusClick()
{
    runGuarded(m_ctx.prompt(), [this] {
        // An empty result leaves the panel showing its previous text.
        if (const auto text = AdapterStatusText(m_ctx.channel().GetCANStatus()))
            PanelCANStatus->setText(*text);
    });
}
