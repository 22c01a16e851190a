#pragma once

#include "ui/DevicePage.h"

#include <QList>

class QTabWidget;
class DiversesTab;
class EepromTab;
class RecorderTab;
class OdScanTab;
class BootloaderToolsTab;
class Eeprom2Tab;
class LssTab;

// The development edition's page: its tools on tabs at the left, one class per tab.
class DevelopmentPage : public DevicePage {
    Q_OBJECT
public:
    explicit DevelopmentPage(MainWindowContext& context, QWidget* parent = nullptr);

    void connectionStateChanged(ConnectionState state) override;
    void nodeConnected() override;
    void applyTexts() override;

    QTabWidget* pageControl() const { return m_pageControl; }
    DiversesTab* diverses() const { return m_diverses; }
    EepromTab* eeprom() const { return m_eeprom; }
    RecorderTab* recorder() const { return m_recorder; }
    OdScanTab* odScan() const { return m_odScan; }
    BootloaderToolsTab* bootloader() const { return m_bootloader; }
    Eeprom2Tab* eeprom2() const { return m_eeprom2; }
    LssTab* lss() const { return m_lss; }

private:
    QTabWidget* m_pageControl;
    DiversesTab* m_diverses;
    EepromTab* m_eeprom;
    RecorderTab* m_recorder;
    OdScanTab* m_odScan;
    BootloaderToolsTab* m_bootloader;
    Eeprom2Tab* m_eeprom2;
    LssTab* m_lss;
    QList<DevicePage*> m_tabs;
};
