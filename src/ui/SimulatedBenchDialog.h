#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
namespace ksim {
class TransmitterNode;
}

// The pressure controller of a simulated bench: when the window runs on the built-in
// simulator, the operator picks a simulated transmitter and sets the pressure applied
// to it (in its unit), as a calibration bench would.
class SimulatedBenchDialog : public QDialog {
    Q_OBJECT
public:
    explicit SimulatedBenchDialog(QWidget* parent = nullptr);

    // Adds "Simulated bench..." to `menu`; it shows only while the built-in simulator is bound.
    // `connectedNode` gives the node the window is connected to (0: none), which it opens on.
    static void addMenuEntry(QMenu* menu, QWidget* window, std::function<int()> connectedNode = {});
    static bool simulatorBound();

    // Lists the simulated transmitters; `preferredNode` (when listed) becomes the chosen one,
    // otherwise the choice stays.
    void refreshNodes(int preferredNode = 0);
    void btnBenchApplyClick();

private:
    std::shared_ptr<ksim::TransmitterNode> selectedNode() const;
    void showNode();

    QComboBox* cbBenchNode;
    QDoubleSpinBox* SpinBenchPressure;
    QLabel* lblBenchUnit;
    QPushButton* btnBenchApply;
    QLabel* lblBenchState;
    QTimer* m_refresh;
};
