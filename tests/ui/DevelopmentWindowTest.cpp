// The development page inside the main window: the hidden node gesture and the settings'
// service-mode word reaching the J1939 button.
#include "UiFixture.h"

#include "ui/DiversesTab.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace {

class DevelopmentWindowTest : public UiFixture {};

TEST_F(DevelopmentWindowTest, NodeGestureOpensThePagesWithoutANode)
{
    writeSettings("[Global]\nLanguage=1\nTimeout=20\nExpert=1\n");
    create();
    click("btnCAN_Init");
    auto* pages = find<QTabWidget>("PageControl");
    auto* label = find<QLabel>("LabelNodeID");
    ASSERT_TRUE(pages && label);
    EXPECT_TRUE(pages->isHidden());

    QTest::mousePress(label, Qt::RightButton, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_TRUE(pages->isHidden());
    bus().clearLog();
    QTest::mousePress(label, Qt::RightButton, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    EXPECT_FALSE(pages->isHidden());
    EXPECT_EQ(window->dmu().Type, DmuType::NA2X);
    EXPECT_EQ(window->dmu().NodeID, 1);
    EXPECT_TRUE(bus().log().empty()) << "no bus traffic";
}

TEST_F(DevelopmentWindowTest, NodeGestureDoesNothingInTheOperatorEdition)
{
    writeSettings();
    create();
    click("btnCAN_Init");
    QTest::mousePress(find<QLabel>("LabelNodeID"), Qt::RightButton,
                      Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    EXPECT_TRUE(find<QTabWidget>("PageControl")->isHidden());
}

TEST_F(DevelopmentWindowTest, ServiceModeUsesTheWordOfTheSettings)
{
    writeSettings("[Global]\nLanguage=1\nTimeout=20\nExpert=1\n[Access]\nServiceModeWord=WXYZ\n");
    ksim::TransmitterConfig config;
    config.kind = "5140/J1939";
    config.nodeId = 40;
    config.serviceModeWord = "WXYZ";
    bus().attach(ksim::makeNode(config));
    create();
    click("btnCAN_Init");
    // The J1939 node has no identity: the developer forces type and node on "Diverses".
    window->dmu().Type = DmuType::K5140_J1939;
    window->dmu().NodeID = 40;
    click("btnJ1939SwitchToServiceMode");
    EXPECT_TRUE(prompt.boxes().empty()) << boxTexts().join('|').toStdString();
    EXPECT_EQ(find<QLineEdit>("edDataDez")->text(), "1");
}

} // namespace
