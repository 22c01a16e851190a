#pragma once

#include "ui/DevicePage.h"

#include <array>
#include <optional>

class QGroupBox;
class QLineEdit;
class QPushButton;

// Page `tabKord` of the main window: the four limit counters, read and reset.
class LimitCounterPage : public DevicePage {
    Q_OBJECT
public:
    enum Counter { OverPressure, UnderPressure, OverTemp, UnderTemp };

    explicit LimitCounterPage(MainWindowContext& context, QWidget* parent = nullptr);

    void connectionStateChanged(ConnectionState state) override;
    void nodeConnected() override;
    void applyTexts() override;

    // btnReadOverPressureCntClick and its twins
    void readCounter(Counter counter);
    // btnWriteOverPressureCntClick and its twins
    void resetCounter(Counter counter);

private:
    struct Row {
        QGroupBox* group;
        QPushButton* read;
        QPushButton* reset;
        QLineEdit* edit;
    };
    void showValue(Counter counter, std::optional<quint32> value);
    void setButtons(Counter counter, bool enabled);
    QString quotedCaption(Counter counter) const;

    QGroupBox* grpKord;
    std::array<Row, 4> m_rows{};
};
