#pragma once

#include "ui/DevicePage.h"

#include <QList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Development page, tab "OD Scan": reads every entry of the chosen index ranges into a
// tab-separated report that can be saved. While a scan runs, Start is disabled and Stop
// ends it after the current index.
class OdScanTab : public DevicePage {
    Q_OBJECT
public:
    explicit OdScanTab(MainWindowContext& context, QWidget* parent = nullptr);

    void btnODScanStartClick();
    void btnODScanStopClick();
    void btnSaveODScanClick();
    QStringList reportLines() const;

private:
    QList<QCheckBox*> m_rangeBoxes; // cbOD1xxx .. cbODBxxx in scan order
    QCheckBox* cbODSDOAbortCodes;
    QLabel* PanelODScanStatus;
    QPushButton* btnODScanStart;
    QPushButton* btnODScanStop;
    QPushButton* btnSaveODScan;
    QPlainTextEdit* MemoODScan;
    bool m_stopRequested = false;
};
