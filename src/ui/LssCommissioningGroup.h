#pragma once

#include "tools/LayerSettingServices.h"

#include <QGroupBox>

#include <functional>
#include <optional>

class MainWindowContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// Group "Commissioning" on the "LSS" tab: finds the transmitters without a node ID (Fastscan),
// gives them node IDs from a start ID, or sets one transmitter's node ID or bitrate by the
// identity in the tab's edits; results in a list that Copy puts on the clipboard.
class LssCommissioningGroup : public QGroupBox {
    Q_OBJECT
public:
    // `identity` reads the tab's identity edits (nullopt, after its error box, when one is unreadable).
    LssCommissioningGroup(MainWindowContext& context, std::function<std::optional<lss::Identity>()> identity,
                          QWidget* parent = nullptr);

    void btnLSSScanClick();
    void btnLSSAssignClick();
    void btnLSSStopClick() { m_stopRequested = true; }
    void btnLSSSetNodeIDClick();
    void btnLSSSetBitrateClick();
    void btnLSSInquireClick();
    void btnLSSCopyClick();
    QStringList resultLines() const;

private:
    // Runs `work` with the buttons off (Stop on) and the window kept responsive.
    void runLong(const std::function<void()>& work);
    lss::Master master() const;
    void addLine(const QString& line);
    // Between steps: pending messages, and false once Stop was pressed or the bus went away.
    bool keepGoing(const QString& step);

    MainWindowContext& m_ctx;
    std::function<std::optional<lss::Identity>()> m_identity;
    bool m_stopRequested = false;
    QSpinBox* SpinEditLSSStartID;
    QCheckBox* cbLSSStore;
    QSpinBox* SpinEditLSSNodeID;
    QComboBox* cbLSSBitrate;
    QPushButton* btnLSSScan;
    QPushButton* btnLSSAssign;
    QPushButton* btnLSSStop;
    QPushButton* btnLSSSetNodeID;
    QPushButton* btnLSSSetBitrate;
    QPushButton* btnLSSInquire;
    QPushButton* btnLSSCopy;
    QLabel* PanelLSSStatus;
    QPlainTextEdit* MemoLSSResults;
};
