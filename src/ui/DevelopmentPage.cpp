#include "ui/DevelopmentPage.h"

#include "ui/BootloaderToolsTab.h"
#include "ui/DiversesTab.h"
#include "ui/Eeprom2Tab.h"
#include "ui/EepromTab.h"
#include "ui/LssTab.h"
#include "ui/OdScanTab.h"
#include "ui/RecorderTab.h"

#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

DevelopmentPage::DevelopmentPage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabEntwicklung"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void DevelopmentPage::ensureBuilt()
{
    if (built())
        return;
    // The tools (the EEPROM grid above all) are larger than the start size leaves: they scroll
    // here, below the window's tabs, instead of the whole working area.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrEntwicklung"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    m_pageControl = new QTabWidget;
    m_pageControl->setObjectName(QStringLiteral("PageControlEntwicklung"));
    m_pageControl->setTabPosition(QTabWidget::West);
    // Every tool's tab in the column, which scrolls with the tools where the window is short.
    m_pageControl->setUsesScrollButtons(false);
    m_pageControl->tabBar()->setElideMode(Qt::ElideNone);
    m_diverses = new DiversesTab(m_ctx);
    m_eeprom = new EepromTab(m_ctx);
    m_recorder = new RecorderTab(m_ctx);
    m_odScan = new OdScanTab(m_ctx);
    m_bootloader = new BootloaderToolsTab(m_ctx);
    m_eeprom2 = new Eeprom2Tab(m_ctx);
    m_lss = new LssTab(m_ctx);
    // The tab captions are fixed German words in every language.
    const QList<QPair<DevicePage*, QString>> tabs{
        {m_diverses, QStringLiteral("Diverses")},     {m_eeprom, QStringLiteral("EEPROM")},
        {m_recorder, QStringLiteral("Schreiber")},    {m_odScan, QStringLiteral("OD Scan")},
        {m_bootloader, QStringLiteral("Bootloader")}, {m_eeprom2, QStringLiteral("EEPROM 2")},
        {m_lss, QStringLiteral("LSS")}};
    for (const auto& [tab, caption] : tabs) {
        m_pageControl->addTab(tab, caption);
        m_tabs.append(tab);
    }
    scroll->setWidget(m_pageControl);
    layout()->addWidget(scroll);
    if (isVisible()) { // made while the page is being shown: nothing else shows it now
        scroll->show();
        m_pageControl->show();
    }

    // What the tabs would have been told had they been there all along.
    const ConnectionState state = m_ctx.connectionState();
    connectionStateChanged(state);
    if (state == ConnectionState::NodeConnected)
        nodeConnected();
    applyTexts();
    m_ctx.pageBuilt(this);
}

void DevelopmentPage::showEvent(QShowEvent* event)
{
    ensureBuilt();
    DevicePage::showEvent(event);
}

void DevelopmentPage::connectionStateChanged(ConnectionState state)
{
    for (DevicePage* tab : m_tabs)
        tab->connectionStateChanged(state);
}

void DevelopmentPage::nodeConnected()
{
    for (DevicePage* tab : m_tabs)
        tab->nodeConnected();
}

void DevelopmentPage::applyTexts()
{
    for (DevicePage* tab : m_tabs)
        tab->applyTexts();
}
