#pragma once

#include "tools/OdScan.h"
#include "ui/DevicePage.h"

#include <QDateTime>
#include <QList>

#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Development page, tab "OD Scan": reads every entry of the chosen index ranges into a
// tab-separated report that can be saved, and the entries read as an electronic data sheet.
// While a scan runs, Start is disabled and Stop ends it after the current index.
class OdScanTab : public DevicePage {
    Q_OBJECT
public:
    explicit OdScanTab(MainWindowContext& context, QWidget* parent = nullptr);

    void btnODScanStartClick();
    void btnODScanStopClick();
    void btnSaveODScanClick();
    void btnSaveODScanEdsClick();
    QStringList reportLines() const;

private:
    QList<QCheckBox*> m_rangeBoxes; // cbOD1xxx .. cbODBxxx in scan order
    QCheckBox* cbODSDOAbortCodes;
    QLabel* PanelODScanStatus;
    QPushButton* btnODScanStart;
    QPushButton* btnODScanStop;
    QPushButton* btnSaveODScan;
    QPushButton* btnSaveODScanEDS;
    QPlainTextEdit* MemoODScan;
    bool m_stopRequested = false;
    // What the last scan read, for the data sheet.
    std::vector<OdScanEntry> m_entries;
    bool m_scanComplete = false; // the last scan ran through every checked range
    QDateTime m_scanStarted;
    int m_scanNode = 0;
};
