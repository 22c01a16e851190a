/*
 * Provides the shared fixture for window tests. SetUp points the settings location at a fresh
 * temporary directory, binds the driver to the built-in simulator, and leaves the global simulated
 * bus empty, closed and deterministic; TearDown undoes the bus and driver changes. In the tests
 * shown, writeSettings comes before create. The helpers attach, find, click and openAndConnect
 * then drive the window through its named children. The scripted prompt is handed to the window,
 * and any answer still queued at TearDown fails the test.
 */
#pragma once

#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "NodeFactory.h"
#include "ScriptedPrompt.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "app/Pathes.h"
#include "app/CaptionTexts.h"
#include "app/Settings.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Failure messages name the state.
inline void PrintTo(ConnectionState state, std::ostream* os)
{
    // Indexed by the state's integer value, so the names must stay in the declaration order of
    // ConnectionState.
    static const char* const names[] = {"BusClosed", "BusOpen", "NodeConnected"};
    *os << names[int(state)];
}

// A main window on an empty simulated bus in deterministic mode, with its own
// settings file (XDG_DATA_HOME in a temporary directory) and a scripted prompt.
class UiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataHome.isValid());
        // Set before anything asks Settings::filePath, so the settings file lands inside dataHome
        // and each test starts without one.
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        tPathes::instance().SetMakerFolder(QStringLiteral("Varnel"));
        TResourceHandler::instance().LanguageIndex = 1;

        registerBuiltinSimulator();
        DriverBinding& binding = DriverBinding::instance();
        // Any earlier binding is released before setConfig, so the next use binds the simulator
        // rather than a driver left by a previous test.
        binding.release();
        DriverConfig config;
        config.usbLibrary = QString::fromLatin1(DriverConfig::BuiltinSimulator);
        config.dongleLibrary = config.usbLibrary;
        binding.setConfig(config);
        // Auto-populate is off, so the bus stays empty until a test attaches nodes itself;
        // TearDown turns it back on.
        ksim::setAutoPopulate(false);
        bus().detachAll();
        bus().close();
        bus().setBusOff(false);
        bus().setDeterministic(true);
    }

    void TearDown() override
    {
        // The window goes before the pending-answer check, so boxes raised while it closes can
        // still take their queued answers.
        window.reset();
        EXPECT_EQ(prompt.pendingAnswers(), 0u) << "answers queued for boxes that never came";
        bus().close();
        bus().detachAll();
        bus().setDeterministic(false);
        ksim::setAutoPopulate(true);
        DriverBinding::instance().release();
    }

    static ksim::SimBus& bus() { return ksim::globalBus(); }

    // English and a short SDO timeout unless a test says otherwise.
    void writeSettings(const QString& text = QStringLiteral("[Global]\nLanguage=1\nTimeout=20\n"))
    {
        // Truncate ensures that a shorter text leaves no tail of an earlier, longer file.
        QFile file(Settings::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    QString settingsText() const
    {
        QFile file(Settings::filePath());
        // Gives an empty string when the file does not exist yet.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TMainWindowForm& create(TMainWindowForm::BuildTiming timing = TMainWindowForm::BuildTiming::WithWindow)
    {
        // make_unique builds the new window first; assigning it destroys any earlier window only
        // afterwards.
        window = std::make_unique<TMainWindowForm>(prompt, nullptr, timing);
        window->show();
        return *window;
    }

    std::shared_ptr<ksim::TransmitterNode> attach(const std::string& kind, int nodeId, double pressure = 5.0)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = nodeId;
        config.serialNumber = 1234567;
        config.productCode = 4711;
        config.source = "constant";
        config.sourceValue = pressure;
        auto node = ksim::makeTransmitter(config);
        node->setSensorError(0, 0);
        bus().attach(node);
        return node;
    }
    void attachForeign(int nodeId)
    {
        ksim::TransmitterConfig config;
        config.kind = "foreign";
        config.nodeId = nodeId;
        bus().attach(ksim::makeNode(config));
    }

    template <typename T = QWidget>
    T* find(const char* name)
    {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT records a missing child under its name and still returns, so
        // the caller gets null and must check it.
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void click(const char* name)
    {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Open the bus and connect to `nodeId` through the window's own buttons.
    void openAndConnect(int nodeId)
    {
        click("btnCAN_Init");
        // Connecting is attempted only once the bus reports open; the ASSERT ends the helper
        // otherwise.
        ASSERT_EQ(window->connectionState(), ConnectionState::BusOpen);
        window->setNodeIdField(nodeId);
        click("btnNodeConnect");
    }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto& box : prompt.boxes())
            texts << box.text;
        return texts;
    }

    QTemporaryDir dataHome;
    ScriptedPrompt prompt;
    std::unique_ptr<TMainWindowForm> window;
};
