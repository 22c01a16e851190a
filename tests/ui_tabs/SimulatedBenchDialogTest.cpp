// The simulated bench's pressure controller in the window.
#include "TabsFixture.h"

#include "ui/SimulatedBenchDialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

using SimulatedBench = TabsTest;

TEST_F(SimulatedBench, AppliesThePressureToTheChosenNode)
{
    auto first = connectNode("5120", "02.00", 1);
    auto second = connectNode("NA1X", "02.00", 2);
    SimulatedBenchDialog dialog;
    auto* nodes = child<QComboBox>(&dialog, "cbBenchNode");
    ASSERT_EQ(nodes->count(), 2);
    nodes->setCurrentIndex(1);
    child<QDoubleSpinBox>(&dialog, "SpinBenchPressure")->setValue(7.5);
    child<QPushButton>(&dialog, "btnBenchApply")->click();
    EXPECT_EQ(second->appliedPressure(), 7.5);
    EXPECT_NE(first->appliedPressure(), 7.5);
    EXPECT_TRUE(child<QLabel>(&dialog, "lblBenchState")->text().contains(QString::number(second->fieldValue())));
}

// The list names the kinds as the window does, and the dialog opens on the connected node.
TEST_F(SimulatedBench, OpensOnTheConnectedNodeAndNamesKindsAsTheWindowDoes)
{
    connectNode("5120", "02.00", 1);
    connectNode("NA1X", "02.00", 2);
    connectNode("K-6X", "02.00", 4);
    QWidget window;
    QMenu menu;
    SimulatedBenchDialog::addMenuEntry(&menu, &window, [] { return 2; });
    menu.actions()[0]->trigger();
    auto* dialog = SimulatedBenchDialog::current(); // a window of its own, not a child of `window`
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    auto* nodes = child<QComboBox>(dialog, "cbBenchNode");
    EXPECT_TRUE(nodes->currentText().startsWith("Node 2: N-A1 (")) << nodes->currentText().toStdString();
    EXPECT_TRUE(nodes->itemText(2).startsWith("Node 4: K-6* (")) << nodes->itemText(2).toStdString();
    nodes->setCurrentIndex(0);
    dialog->refreshNodes(); // no node preferred: the choice stays
    EXPECT_EQ(nodes->currentIndex(), 0);
    dialog->refreshNodes(4);
    EXPECT_TRUE(nodes->currentText().startsWith("Node 4: "));
}

TEST_F(SimulatedBench, MenuEntryOnlyOnTheBuiltinSimulator)
{
    QWidget window;
    QMenu menu;
    SimulatedBenchDialog::addMenuEntry(&menu, &window);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_TRUE(menu.actions()[0]->isVisible()); // the fixture binds the built-in simulator
    EXPECT_TRUE(SimulatedBenchDialog::simulatorBound());
}

} // namespace
