#include "ui/DevelopmentPage.h"

#include "ui/BootloaderToolsTab.h"
#include "ui/DiversesTab.h"
#include "ui/Eeprom2Tab.h"
#include "ui/EepromTab.h"
#include "ui/LssTab.h"
#include "ui/OdScanTab.h"
#include "ui/RecorderTab.h"

#include <QTabWidget>
#include <QVBoxLayout>

DevelopmentPage::DevelopmentPage(MainWindowContext& context, QWidget* parent)
    : DevicePage(context, parent),
      m_pageControl(new QTabWidget(this)),
      m_diverses(new DiversesTab(context)),
      m_eeprom(new EepromTab(context)),
      m_recorder(new RecorderTab(context)),
      m_odScan(new OdScanTab(context)),
      m_bootloader(new BootloaderToolsTab(context)),
      m_eeprom2(new Eeprom2Tab(context)),
      m_lss(new LssTab(context))
{
    setObjectName(QStringLiteral("tabEntwicklung"));
    m_pageControl->setObjectName(QStringLiteral("PageControlEntwicklung"));
    m_pageControl->setTabPosition(QTabWidget::West);
    // Every tool's tab in sight: the page is as tall as its tab column.
    m_pageControl->setUsesScrollButtons(false);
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pageControl);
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
