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
    // Shows the bench (made the first time, gone with `window`), with node `nodeId` chosen when
    // it is on the bus. The bench is a window of its own, without a parent: the calibration
    // dialogs are modal to `window` and to every window that hangs on it, and the bench must
    // stay usable while they are open.
    static SimulatedBenchDialog* showFor(QWidget* window, int nodeId = 0);
    // The bench now shown, if any.
    static SimulatedBenchDialog* current();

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
