#pragma once

#include <QGroupBox>

#include <functional>

class MainWindowContext;
class QPushButton;

// Group "J1939" on the "Diverses" tab: switches a J1939 transmitter into its service mode;
// the fourth answer's value goes to the tab's data pane.
class J1939ServiceModeGroup : public QGroupBox {
    Q_OBJECT
public:
    J1939ServiceModeGroup(MainWindowContext& context, std::function<void(quint32)> showValue,
                          QWidget* parent = nullptr);

    void btnJ1939SwitchToServiceModeClick();

private:
    MainWindowContext& m_ctx;
    std::function<void(quint32)> m_showValue;
    QPushButton* btnJ1939SwitchToServiceMode;
};
