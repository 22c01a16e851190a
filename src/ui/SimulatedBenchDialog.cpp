/*
 * A single bench window, held by a guarded pointer, lists the transmitter nodes of the simulator's
 * global bus and sets the pressure applied to the chosen one. showFor makes the window on first
 * use, ties its lifetime to the window that made it and lists the nodes again. The combo box keeps
 * only node IDs as item data, and selectedNode looks each ID up on the bus anew instead of holding
 * a node. A half-second timer, each change of choice and each Apply call showNode, which reads the
 * applied pressure and field value back from the node. The menu entry checks again before each
 * showing of the menu whether the built-in simulator is the bound library.
 */
#include "ui/SimulatedBenchDialog.h"

#include "SimBus.h"
#include "TransmitterNode.h"
#include "app/ResourceHandler.h"
#include "can/DriverBinding.h"
#include "common/NumberFormat.h"
#include "transmitter/CANopenDMU.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

namespace {

// The name the operator knows the kind by (N-A1, K-6*), as the window shows it once connected.
QString kindName(const ksim::TransmitterNode& node)
{
    // Maps simulator node kinds to the DMU types whose display names the connected window uses; a
    // kind missing from the map falls back to the kind text in the node's configuration.
    static const std::map<ksim::NodeKind, DmuType> types{
        {ksim::NodeKind::NA1X, DmuType::NA1X},   {ksim::NodeKind::NA1XV1, DmuType::NA1XV1},
        {ksim::NodeKind::NA2X, DmuType::NA2X},   {ksim::NodeKind::K5110, DmuType::K5110},
        {ksim::NodeKind::K5120, DmuType::K5120}, {ksim::NodeKind::RTX1, DmuType::RTX1},
        {ksim::NodeKind::K5140, DmuType::K5140}, {ksim::NodeKind::K6X, DmuType::K6X}};
    const auto it = types.find(node.kind());
    return it == types.end() ? QString::fromStdString(node.config().kind) : DmuDisplayName(it->second);
}

} // namespace

SimulatedBenchDialog::SimulatedBenchDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SimulatedBenchDialog"));
    setWindowTitle(localText("Simulierter Prüfstand", "Simulated bench"));
    cbBenchNode = new QComboBox(this);
    cbBenchNode->setObjectName(QStringLiteral("cbBenchNode"));
    SpinBenchPressure = new QDoubleSpinBox(this);
    SpinBenchPressure->setObjectName(QStringLiteral("SpinBenchPressure"));
    // The range is wide so that a range in any unit can be entered; setValue clamps to it.
    SpinBenchPressure->setRange(-1.0e6, 1.0e6);
    SpinBenchPressure->setDecimals(3);
    lblBenchUnit = new QLabel(this);
    lblBenchUnit->setObjectName(QStringLiteral("lblBenchUnit"));
    btnBenchApply = new QPushButton(localText("Druck anlegen", "Apply pressure"), this);
    btnBenchApply->setObjectName(QStringLiteral("btnBenchApply"));
    lblBenchState = new QLabel(this);
    lblBenchState->setObjectName(QStringLiteral("lblBenchState"));
    lblBenchState->setMinimumWidth(320);

    auto* pressureRow = new QHBoxLayout;
    pressureRow->addWidget(SpinBenchPressure, 1);
    pressureRow->addWidget(lblBenchUnit);
    pressureRow->addWidget(btnBenchApply);
    auto* form = new QFormLayout;
    form->addRow(localText("Transmitter:", "Transmitter:"), cbBenchNode);
    form->addRow(localText("Angelegter Druck:", "Applied pressure:"), pressureRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblBenchState);

    // The timer redraws the state every 500 ms, so the shown field value follows the node without
    // the node signalling the dialog.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(500);
    connect(m_refresh, &QTimer::timeout, this, [this] { showNode(); });
    // A new choice loads that node's present pressure into the spin box, so Apply without an edit
    // changes nothing.
    connect(cbBenchNode, &QComboBox::currentIndexChanged, this, [this] {
        if (auto node = selectedNode())
            SpinBenchPressure->setValue(node->appliedPressure());
        showNode();
    });
    connect(btnBenchApply, &QPushButton::clicked, this, [this] { btnBenchApplyClick(); });
    // The list is filled before the timer starts; showFor lists the nodes again each time it is
    // called.
    refreshNodes();
    m_refresh->start();
    layout->addStretch(1);
    resize(sizeHint().expandedTo(QSize(460, 0)));
}

bool SimulatedBenchDialog::simulatorBound()
{
    const DriverBinding& binding = DriverBinding::instance();
    // True only when a library is bound and it is the built-in simulator; a simulator that is
    // configured but not yet bound gives false.
    return binding.isBound() && binding.boundLibrary() == QLatin1String(DriverConfig::BuiltinSimulator);
}

void SimulatedBenchDialog::addMenuEntry(QMenu* menu, QWidget* window, std::function<int()> connectedNode)
{
    // The action is parented to the window and goes with it; its text and visibility are set now
    // and again before each showing of the menu, so a language or binding change shows the next
    // time the menu opens.
    auto* action = new QAction(window);
    action->setObjectName(QStringLiteral("MainMenuExtrasSimulatedBench"));
    menu->addAction(action);
    auto update = [action] {
        action->setText(localText("Simulierter Prüfstand...", "Simulated bench..."));
        action->setVisible(simulatorBound());
    };
    update();
    QObject::connect(menu, &QMenu::aboutToShow, action, update);
    // Without a connectedNode function the bench opens with 0, which keeps the present choice.
    QObject::connect(action, &QAction::triggered, window,
                     [window, connectedNode] { showFor(window, connectedNode ? connectedNode() : 0); });
}

namespace {
// The pointer turns null once the dialog is deleted, on close or with its window, so showFor makes
// a new one next time and current() returns null.
QPointer<SimulatedBenchDialog> g_bench;
}

SimulatedBenchDialog* SimulatedBenchDialog::current()
{
    return g_bench.data();
}

SimulatedBenchDialog* SimulatedBenchDialog::showFor(QWidget* window, int nodeId)
{
    if (!g_bench) {
        g_bench = new SimulatedBenchDialog;
        g_bench->setAttribute(Qt::WA_DeleteOnClose);
        g_bench->setAttribute(Qt::WA_QuitOnClose, false);
        SimulatedBenchDialog* bench = g_bench.data();
        // Only the window that first made the bench deletes it; because the bench is the context,
        // the connection goes away if the bench is deleted first.
        QObject::connect(window, &QObject::destroyed, bench, [bench] { delete bench; });
    }
    g_bench->refreshNodes(nodeId);
    g_bench->show();
    g_bench->raise();
    g_bench->activateWindow();
    return g_bench.data();
}

void SimulatedBenchDialog::refreshNodes(int preferredNode)
{
    // The ID chosen before the list is cleared; an empty list gives 0.
    const int keep = cbBenchNode->currentData().toInt();
    // Signals are blocked so that clearing and refilling do not fire currentIndexChanged for each
    // step; the spin box and the state are set once, at the end.
    cbBenchNode->blockSignals(true);
    cbBenchNode->clear();
    for (const auto& n : ksim::globalBus().nodes()) {
        auto node = std::dynamic_pointer_cast<ksim::TransmitterNode>(n);
        // Bus nodes that are not TransmitterNodes, and those of kind Foreign or J1939, are not
        // listed.
        if (!node || node->kind() == ksim::NodeKind::Foreign || node->kind() == ksim::NodeKind::J1939)
            continue;
        const ksim::TransmitterConfig& c = node->config();
        // For node 5 with range 0 to 10 in bar the text reads "Node 5: <kind name> (0 .. 10 bar)",
        // with the numbers as generalNumber formats them; the item data is the node ID.
        cbBenchNode->addItem(
            QStringLiteral("%1 %2: %3 (%4 .. %5 %6)")
                .arg(localText("Knoten", "Node"))
                .arg(node->nodeId())
                .arg(kindName(*node))
                .arg(generalNumber(c.rangeStart), generalNumber(c.rangeEnd), QString::fromStdString(c.unit)),
            node->nodeId());
    }
    // The preferred node wins when it is above 0 and listed, then the previous choice, then the
    // first item; with 7 preferred but not listed and 3 chosen before, 3 stays.
    int at = preferredNode > 0 ? cbBenchNode->findData(preferredNode) : -1;
    if (at < 0)
        at = cbBenchNode->findData(keep);
    cbBenchNode->setCurrentIndex(at >= 0 ? at : 0);
    cbBenchNode->blockSignals(false);
    if (auto node = selectedNode())
        SpinBenchPressure->setValue(node->appliedPressure());
    showNode();
}

std::shared_ptr<ksim::TransmitterNode> SimulatedBenchDialog::selectedNode() const
{
    // A node that has left the bus gives null, and showNode then disables Apply and says that no
    // transmitter is there.
    const int id = cbBenchNode->currentData().toInt();
    for (const auto& n : ksim::globalBus().nodes()) {
        auto node = std::dynamic_pointer_cast<ksim::TransmitterNode>(n);
        if (node && node->nodeId() == id)
            return node;
    }
    return {};
}

void SimulatedBenchDialog::showNode()
{
    const auto node = selectedNode();
    btnBenchApply->setEnabled(bool(node));
    if (!node) {
        lblBenchUnit->clear();
        lblBenchState->setText(localText("Kein simulierter Transmitter am Bus.", "No simulated transmitter on the bus."));
        return;
    }
    const QString unit = QString::fromStdString(node->config().unit);
    lblBenchUnit->setText(unit);
    lblBenchState->setText(QStringLiteral("%1 %2 %3, Fieldvalue %4")
                               .arg(localText("Angelegt:", "Applied:"), fixedNumber(node->appliedPressure(), 3), unit)
                               .arg(node->fieldValue()));
}

void SimulatedBenchDialog::btnBenchApplyClick()
{
    // The value is taken in the node's own unit, the one shown beside the spin box.
    if (auto node = selectedNode())
        node->setAppliedPressure(SpinBenchPressure->value());
    showNode();
}
