// The development page inside the main window: made when first shown, the hidden node gesture,
// the settings' service-mode word reaching the J1939 button, the recorder across a bus close.
#include "UiFixture.h"

#include "ui/DevelopmentPage.h"
#include "ui/DiversesTab.h"
#include "ui/OdScanTab.h"
#include "ui/RecorderTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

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

// Its tabs cost more to make than the rest of the window: they are made when the page is first
// shown, and then know what the window knows (the connected node's type and ID).
TEST_F(DevelopmentWindowTest, PageIsMadeWhenFirstShownAndCatchesUp)
{
    writeSettings("[Global]\nLanguage=1\nTimeout=20\nExpert=1\n");
    attach("K-6X", 4);
    create();
    EXPECT_FALSE(window->developmentPage().built());
    EXPECT_EQ(window->findChild<QWidget*>("TabSheetDiverses"), nullptr);
    openAndConnect(4);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    find<QTabWidget>("PageControl")->setCurrentWidget(&window->developmentPage());
    ASSERT_TRUE(window->developmentPage().built());
    EXPECT_TRUE(find<QWidget>("PageControlEntwicklung")->isVisible());
    EXPECT_EQ(find<QComboBox>("ComboBoxDMUType")->currentText(), "K-6*");
    EXPECT_EQ(find<QSpinBox>("SpinEditDivNID")->value(), 4);
    EXPECT_TRUE(find<QPushButton>("btnODScanStart")->autoDefault()) << "Enter presses its buttons too";
}

// At the start size every page is usable: whole tab captions behind arrows, and only the
// development tools scroll, inside their page, not the whole working area.
TEST_F(DevelopmentWindowTest, StartSizeKeepsTheCaptionsWholeAndScrollsOnlyTheTools)
{
    writeSettings("[Global]\nLanguage=0\nTimeout=20\nExpert=1\n");
    attach("5120", 4);
    create();
    openAndConnect(4);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    window->showNormal();
    const QList<QWidget*> pages{&window->developmentPage(), find<QTabWidget>("PageControl")->widget(0)};
    for (QWidget* page : pages) { // made and fitted for once
        find<QTabWidget>("PageControl")->setCurrentWidget(page);
        QCoreApplication::processEvents();
    }
    for (QWidget* page : pages) {
        find<QTabWidget>("PageControl")->setCurrentWidget(page);
        window->resize(730, 500);
        QCoreApplication::processEvents();
        SCOPED_TRACE(page->objectName().toStdString());
        ASSERT_EQ(window->size(), QSize(730, 500));
        auto* top = find<QScrollArea>("scrTop");
        EXPECT_EQ(top->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(top->verticalScrollBar()->maximum(), 0);
    }
    for (const char* tabs : {"PageControl", "PageControlEntwicklung"})
        EXPECT_EQ(find<QTabWidget>(tabs)->tabBar()->elideMode(), Qt::ElideNone) << tabs;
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
    window->developmentPage().ensureBuilt();
    click("btnJ1939SwitchToServiceMode");
    EXPECT_TRUE(prompt.boxes().empty()) << boxTexts().join('|').toStdString();
    EXPECT_EQ(find<QLineEdit>("edDataDez")->text(), "1");
}

// On the timed bus: recording at 100 ms, then CAN close. The recorder stops with a line that says
// why, instead of adding a failure line per tick; after the bus is back it records again.
TEST_F(DevelopmentWindowTest, RecorderStopsWhenTheBusClosesAndSaysSo)
{
    writeSettings("[Global]\nLanguage=1\nTimeout=50\nExpert=1\n");
    attach("5120", 1);
    bus().setDeterministic(false);
    create();
    openAndConnect(1);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    RecorderTab* recorder = window->developmentPage().recorder();
    find<QTabWidget>("PageControl")->setCurrentWidget(&window->developmentPage());
    window->developmentPage().pageControl()->setCurrentWidget(recorder);
    find<QSpinBox>("SpinEditChart")->setValue(100);
    find<QCheckBox>("CheckBoxAufzeichnen")->click();
    QTest::qWait(450);
    const qsizetype sampled = recorder->series().tableSize();
    EXPECT_GE(sampled, 2);
    click("btnCAN_Close");
    ASSERT_EQ(window->connectionState(), ConnectionState::BusClosed);
    EXPECT_FALSE(recorder->timer()->isActive());
    EXPECT_FALSE(find<QCheckBox>("CheckBoxAufzeichnen")->isChecked());
    EXPECT_TRUE(find<QSpinBox>("SpinEditChart")->isEnabled());
    QTest::qWait(300);
    ASSERT_EQ(recorder->series().tableSize(), sampled + 1) << "no failure lines after the close";
    EXPECT_TRUE(recorder->series().tableLine(sampled).endsWith("\tAufzeichnung beendet: CAN-Bus geschlossen"));
    // The table goes out of sight with the bus: the monitor and the status bar say it too.
    EXPECT_TRUE(find<QTextEdit>("reMonitor")->toPlainText().contains("Aufzeichnung beendet: CAN-Bus geschlossen"));
    EXPECT_EQ(find<QStatusBar>("StatusBar")->currentMessage(), "Aufzeichnung beendet: CAN-Bus geschlossen");
    for (qsizetype row = 0; row < sampled; ++row)
        EXPECT_FALSE(recorder->series().tableLine(row).contains("!")) << "a failure line before the close";
    EXPECT_TRUE(prompt.boxes().empty());

    openAndConnect(1);
    find<QCheckBox>("CheckBoxAufzeichnen")->click();
    QTest::qWait(250);
    find<QCheckBox>("CheckBoxAufzeichnen")->click();
    EXPECT_GT(recorder->series().chartPointCount(), sampled);
}

} // namespace
