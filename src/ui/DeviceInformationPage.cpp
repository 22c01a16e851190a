/*
 * Builds the device information page: a text box for the transmitter's identity lines and a black
 * panel that shows the pressure value in green, with a unit box, a cyclic check box and a Read
 * button. Every read goes through readOnce, which asks the node for its value in bar and formats
 * it in the chosen unit, or clears the panel and reports the failure. The cyclic box runs a 500 ms
 * timer whose ticks call readOnce, and it disables Read meanwhile; any connection-state change
 * stops it. An event filter on the panel refits the value's font at each resize.
 */
#include "ui/DeviceInformationPage.h"

#include "app/ResourceHandler.h"
#include "common/UserPrompt.h"
#include "tools/DevicePresentation.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

DeviceInformationPage::DeviceInformationPage(MainWindowContext& context, QWidget* parent)
    : DevicePage(context, parent),
      m_groupDevice(new QGroupBox(this)),
      m_deviceInformation(new QTextEdit(m_groupDevice)),
      m_groupPressure(new QGroupBox(this)),
      m_panel(new QLabel(m_groupPressure)),
      m_unit(new QComboBox(m_groupPressure)),
      m_cyclic(new QCheckBox(m_groupPressure)),
      m_read(new QPushButton(m_groupPressure)),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("tabDeviceInformation"));
    m_groupDevice->setObjectName(QStringLiteral("GroupBoxDevice"));
    m_deviceInformation->setObjectName(QStringLiteral("reDeviceInformation"));
    m_groupPressure->setObjectName(QStringLiteral("GroupBoxPressureValue"));
    m_panel->setObjectName(QStringLiteral("PanelPressureValue"));
    m_unit->setObjectName(QStringLiteral("ComboBoxUnitPressureValue"));
    m_cyclic->setObjectName(QStringLiteral("CheckBoxCyclicPressureValue"));
    m_read->setObjectName(QStringLiteral("btnReadPressureValue"));
    m_timer->setObjectName(QStringLiteral("TimerCyclicPressureValue"));

    m_deviceInformation->setReadOnly(true);
    m_deviceInformation->setAcceptRichText(false);
    m_deviceInformation->setLineWrapMode(QTextEdit::NoWrap);

    m_panel->setAutoFillBackground(true);
    m_panel->setAlignment(Qt::AlignCenter);
    m_panel->setMinimumHeight(48);
    QPalette panelColours = m_panel->palette();
    panelColours.setColor(QPalette::Window, Qt::black);
    panelColours.setColor(QPalette::WindowText, QColor(0, 255, 0));
    m_panel->setPalette(panelColours);
    QFont panelFont(QStringLiteral("Arial"));
    panelFont.setBold(true);
    panelFont.setPixelSize(23);
    m_panel->setFont(panelFont);
    m_panel->setText(QString::fromLatin1(kNoPressureValue));

    m_unit->addItems(tCANopenDMU::PressureUnitNames());
    // Index 1 is only a start value; nodeConnected switches to the node's own unit when the list
    // has it.
    m_unit->setCurrentIndex(1);
    m_unit->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    m_timer->setInterval(500);

    auto* deviceLayout = new QVBoxLayout(m_groupDevice);
    deviceLayout->addWidget(m_deviceInformation);

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_unit);
    controls->addSpacing(12);
    controls->addWidget(m_cyclic);
    controls->addStretch(1);
    controls->addWidget(m_read);
    auto* pressureLayout = new QVBoxLayout(m_groupPressure);
    pressureLayout->addWidget(m_panel);
    pressureLayout->addLayout(controls);

    // The identity has a handful of lines: what a large (maximised) window has beyond room for
    // sixteen of them goes to the pressure value.
    const int textHeight =
        m_deviceInformation->fontMetrics().lineSpacing() * 16 + 2 * m_deviceInformation->frameWidth() + 8;
    const int groupFrame = m_groupDevice->sizeHint().height() - m_deviceInformation->sizeHint().height();
    m_groupDevice->setMaximumHeight(textHeight + qMax(groupFrame, 0));
    m_panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_panel->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    // The stretch lets the device group grow only up to that cap; the remaining height goes to the
    // panel, whose policy is Expanding.
    layout->addWidget(m_groupDevice, 1);
    layout->addWidget(m_groupPressure);

    connect(m_read, &QPushButton::clicked, this, [this] { btnReadPressureValueClick(); });
    connect(m_cyclic, &QCheckBox::toggled, this, [this](bool on) { CheckBoxCyclicPressureValueClick(on); });
    connect(m_timer, &QTimer::timeout, this, [this] { TimerCyclicPressureValueTimer(); });
    connect(m_unit, &QComboBox::currentIndexChanged, this, [this] { ComboBoxUnitPressureValueChange(); });
}

bool DeviceInformationPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::Resize)
        fitPanelFont();
    return DevicePage::eventFilter(watched, event);
}

void DeviceInformationPage::fitPanelFont()
{
    // The design's 23 pixels in its 48 high panel, in proportion when the panel is taller, as long
    // as a value of the widest kind ("-12345.678") fits nine tenths of the width.
    constexpr int kDesignPixels = 23, kDesignHeight = 48;
    // Measuring at 100 pixels makes the width scale by pixel size / 100. For example, with a
    // sample 500 wide, a panel 300 wide gives byWidth 300*90/500 = 54, and a panel 96 high gives
    // byHeight 46. The smaller of the two, 46, wins, and it never goes under 23.
    QFont font = m_panel->font();
    font.setPixelSize(100);
    const int sampleWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("-12345.678"));
    const int byWidth = sampleWidth > 0 ? m_panel->width() * 90 / sampleWidth : kDesignPixels;
    const int byHeight = m_panel->height() * kDesignPixels / kDesignHeight;
    font.setPixelSize(qMax(kDesignPixels, qMin(byWidth, byHeight)));
    // An unchanged size is not applied again on every resize.
    if (font.pixelSize() != m_panel->font().pixelSize())
        m_panel->setFont(font);
}

void DeviceInformationPage::connectionStateChanged(ConnectionState)
{
    // Cyclic reading stops on any state change, so no tick keeps reading after the bus closes or
    // the node changes.
    stopCyclic();
}

void DeviceInformationPage::nodeConnected()
{
    const quint8 unit = m_ctx.dmu().UnitIndex;
    // The node's unit index only selects an entry that exists in the list.
    if (unit < m_unit->count())
        m_unit->setCurrentIndex(unit);
    clearPressureValue();
}

void DeviceInformationPage::applyTexts()
{
    m_groupDevice->setTitle(tr_id(21));
    m_groupPressure->setTitle(tr_id(22));
    m_cyclic->setText(tr_id(23));
    m_read->setText(tr_id(24));
}

void DeviceInformationPage::clearDeviceInformation()
{
    m_deviceInformation->clear();
}

void DeviceInformationPage::addDeviceInformationLine(const QString& line)
{
    m_deviceInformation->append(line);
}

QString DeviceInformationPage::deviceInformationText() const
{
    return m_deviceInformation->toPlainText();
}

void DeviceInformationPage::clearPressureValue()
{
    m_panel->setText(QString::fromLatin1(kNoPressureValue));
}

void DeviceInformationPage::stopCyclic()
{
    m_cyclic->setChecked(false);
    // setChecked does not signal when the box was clear already; the timer must stop regardless.
    CheckBoxCyclicPressureValueClick(false);
}

void DeviceInformationPage::CheckBoxCyclicPressureValueClick(bool checked)
{
    if (checked)
        m_timer->start();
    else
        m_timer->stop();
    // Read is off while the timer reads, so a click cannot add a read between ticks.
    m_read->setEnabled(!checked);
}

void DeviceInformationPage::btnReadPressureValueClick()
{
    m_read->setEnabled(false);
    runGuarded(
        m_ctx.prompt(), [this] { readOnce([] {}); },
        [this] { m_read->setEnabled(!m_cyclic->isChecked()); });
}

void DeviceInformationPage::TimerCyclicPressureValueTimer()
{
    // A failing tick leaves cyclic mode before its one message box; so does an
    // error thrown by the read, which would otherwise come back every 500 ms.
    bool done = false;
    runGuarded(
        m_ctx.prompt(),
        [this, &done] {
            readOnce([this] { stopCyclic(); });
            // This stays false only when readOnce threw; a read that merely failed has already
            // stopped cyclic mode through onFailure.
            done = true;
        },
        [this, &done] {
            if (!done)
                stopCyclic();
        });
}

void DeviceInformationPage::ComboBoxUnitPressureValueChange()
{
    // A value shown in the old unit would be wrong, so the panel waits for the next read.
    clearPressureValue();
}

bool DeviceInformationPage::readOnce(const std::function<void()>& onFailure)
{
    double bar = 0.0;
    quint32 status = 0;
    // A result of 0 means success; otherwise the result and status feed the failure text.
    const quint8 result = m_ctx.dmu().ReadPressureValueBar(bar, status);
    if (result == 0) {
        const int unit = m_unit->currentIndex();
        // The combo box reports -1 when no unit is selected.
        if (unit < 0) {
            clearPressureValue();
            return true;
        }
        m_panel->setText(PressureValueText(m_ctx.dmu(), quint8(unit), bar));
        return true;
    }
    onFailure();
    clearPressureValue();
    // The panel is cleared before the box appears, so the old value does not stay on view behind
    // it.
    showFailure(result, status);
    return false;
}

void DeviceInformationPage::showFailure(quint8 result, quint32 status)
{
    // The message is built from the result code, the node's last transfer data and the status
    // word.
    m_ctx.prompt().error(PressureFailureText(result, m_ctx.dmu().LastTransferData(), status));
}
