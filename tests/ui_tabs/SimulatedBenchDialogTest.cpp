// The simulated bench's pressure controller in the window.
#include "TabsFixture.h"

#include "bench/Bench.h"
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

TEST_F(SimulatedBench, MenuEntryOnlyOnTheBuiltinSimulator)
{
    QWidget window;
    QMenu menu;
    SimulatedBenchDialog::addMenuEntry(&menu, &window);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_TRUE(menu.actions()[0]->isVisible()); // the fixture binds the built-in simulator
    EXPECT_TRUE(tBench::simulatorBound());
}

} // namespace
