#include "ui/LiveReadingBar.h"

#include "app/ResourceHandler.h"
#include "common/KestrelError.h"
#include "factory/LiveReading.h"
#include "transmitter/CANopenDMU.h"
#include "ui/SimulatedBenchDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

LiveReadingBar::LiveReadingBar(QWidget* parent)
    : QWidget(parent),
      lblLiveReading(new QLabel(this)),
      btnSimulatedBench(new QPushButton(this)),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("LiveReadingBar"));
    lblLiveReading->setObjectName(QStringLiteral("lblLiveReading"));
    btnSimulatedBench->setObjectName(QStringLiteral("btnSimulatedBench"));
    btnSimulatedBench->setText(localText("Simulierter Prüfstand...", "Simulated bench..."));
    btnSimulatedBench->setAutoDefault(false);
    btnSimulatedBench->setVisible(false);
    lblLiveReading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblLiveReading, 1);
    layout->addWidget(btnSimulatedBench);
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, [this] { refresh(); });
    connect(btnSimulatedBench, &QPushButton::clicked, this, [this] { openBench(); });
}

void LiveReadingBar::start(tCANopenDMU& dmu, std::function<quint8()> unit)
{
    m_dmu = &dmu;
    m_unit = std::move(unit);
    btnSimulatedBench->setVisible(SimulatedBenchDialog::simulatorBound());
    updateTimer();
}

void LiveReadingBar::setInterval(int milliseconds)
{
    m_interval = milliseconds;
    m_timer->setInterval(milliseconds);
}

void LiveReadingBar::setActive(bool active)
{
    // The last reading stays from one measuring step to the next: the pressure did not change.
    if (active != m_active || lblLiveReading->text().isEmpty())
        lblLiveReading->setText(active ? localText("Aktuell:", "Now:") : QString());
    m_active = active;
    updateTimer();
}

void LiveReadingBar::refresh()
{
    if (!m_dmu || !m_active || m_paused > 0)
        return;
    try {
        const LiveReading reading = ReadLiveReading(*m_dmu, m_unit ? m_unit() : m_dmu->UnitIndex);
        lblLiveReading->setText(reading.text);
        // A silent transmitter costs a time-out per reading, on the window's thread: ask it
        // less often until it answers again.
        m_timer->setInterval(reading.answered ? m_interval : 4 * m_interval);
    } catch (const eKestrel& e) {
        // A type the readings do not serve: say so once and read no more.
        lblLiveReading->setText(e.message());
        m_dmu = nullptr;
        updateTimer();
    }
}

void LiveReadingBar::updateTimer()
{
    if (m_dmu && m_active && m_paused == 0 && isVisible())
        m_timer->start();
    else
        m_timer->stop();
}

void LiveReadingBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void LiveReadingBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void LiveReadingBar::openBench()
{
    // The bench belongs to the main window, whose menu opens it too; the dialog is modal to that
    // window only, so the bench stays usable.
    QWidget* dialog = window();
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
    SimulatedBenchDialog::showFor(owner, m_dmu ? m_dmu->NodeID : 0);
}

LiveReadingBar::Pause::Pause(LiveReadingBar& bar) : m_bar(bar)
{
    ++m_bar.m_paused;
    m_bar.updateTimer();
}

LiveReadingBar::Pause::~Pause()
{
    --m_bar.m_paused;
    m_bar.updateTimer();
}
