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

// The development edition's page: its tools on tabs at the left, one class per tab. The tabs
// (and the recorder's chart) cost more to make than the rest of the window, so they are made
// when the page is first shown, or first asked for.
class DevelopmentPage : public DevicePage {
    Q_OBJECT
public:
    explicit DevelopmentPage(MainWindowContext& context, QWidget* parent = nullptr);

    void connectionStateChanged(ConnectionState state) override;
    void nodeConnected() override;
    void applyTexts() override;

    bool built() const { return m_pageControl != nullptr; }
    // Makes the tabs now and brings them to the window's state.
    void ensureBuilt();

    QTabWidget* pageControl() { return built(m_pageControl); }
    DiversesTab* diverses() { return built(m_diverses); }
    EepromTab* eeprom() { return built(m_eeprom); }
    RecorderTab* recorder() { return built(m_recorder); }
    OdScanTab* odScan() { return built(m_odScan); }
    BootloaderToolsTab* bootloader() { return built(m_bootloader); }
    Eeprom2Tab* eeprom2() { return built(m_eeprom2); }
    LssTab* lss() { return built(m_lss); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    template <typename T>
    T* built(T* const& member)
    {
        ensureBuilt();
        return member;
    }

    QTabWidget* m_pageControl = nullptr;
    DiversesTab* m_diverses = nullptr;
    EepromTab* m_eeprom = nullptr;
    RecorderTab* m_recorder = nullptr;
    OdScanTab* m_odScan = nullptr;
    BootloaderToolsTab* m_bootloader = nullptr;
    Eeprom2Tab* m_eeprom2 = nullptr;
    LssTab* m_lss = nullptr;
    QList<DevicePage*> m_tabs;
};
