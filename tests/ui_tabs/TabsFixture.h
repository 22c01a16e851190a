/*
 * Shared fixture for the window-page tests: TabsTest extends the bus fixture with a transmitter
 * object, a scripted prompt and a FakeContext that stands in for the main window, recording in
 * public fields what pages ask of it and answering from fields tests preset. connectNode attaches
 * a simulated transmitter, connects the transmitter object to it, mirrors node and bitrate in the
 * context and clears the bus log, so hostFrames and the sent-frame checks see only what follows.
 * Teardown fails any test that queued prompt answers no box used. child looks up a named control
 * and records a failure when it is missing.
 */
#pragma once

#include "BusFixture.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"

#include "firmware/FirmwareImages.h"
#include "transmitter/CANopenDMU.h"
#include "ui/MainWindowContext.h"

#include <QLocale>
#include <QWidget>
#include <map>
#include <memory>
#include <ostream>

// Failure messages name the state.
inline void PrintTo(ConnectionState state, std::ostream* os)
{
    // Indexed by the state's integer value, so the order of the names has to follow
    // ConnectionState's declaration.
    static const char* const names[] = {"BusClosed", "BusOpen", "NodeConnected"};
    *os << names[int(state)];
}

// The shell as the pages see it: records what they ask of it.
class FakeContext : public MainWindowContext {
public:
    // Holds references only; in TabsTest the channel, dmu and prompt are built before ctx and
    // outlive it.
    FakeContext(tCANopenDMU& dmu, tCANopenPEAK& channel, ScriptedPrompt& prompt)
        : m_dmu(dmu), m_channel(channel), m_prompt(prompt)
    {
    }

    tCANopenDMU& dmu() override { return m_dmu; }
    tCANopenPEAK& channel() override { return m_channel; }
    UserPrompt& prompt() override { return m_prompt; }
    FirmwareImages& firmwareImages() override { return firmware; }
    int busBitrateIndex() const override { return bitrate; }
    void selectBusBitrate(int index) override { bitrate = index; }
    int nodeIdField() const override { return nodeField; }
    void setNodeIdField(int nodeId) override { nodeField = nodeId; }
    void setConnectionState(ConnectionState s) override { state = s; }
    ConnectionState connectionState() const override { return state; }
    void closeBus() override
    {
        // The channel is really closed, and the flag and state let tests check that a page asked
        // for it.
        m_channel.CloseCAN();
        busClosed = true;
        state = ConnectionState::BusClosed;
    }
    bool customerEdition() const override { return customer; }
    bool expertEdition() const override { return expert; }
    void setPageVisible(QWidget* page, bool visible) override { pageVisible[page] = visible; }
    void appendMonitorLine(const QString& line) override { monitor << line; }
    void showStatusMessage(const QString& text) override { statusMessages << text; }
    QString chooseSaveFile(const QString& proposedName, const QString&) override
    {
        // Each proposed name is kept for checks, and the preset answer is returned as the chosen
        // path.
        proposedNames << proposedName;
        return saveFileAnswer;
    }
    QString chooseOpenFile(const QString&) override { return openFileAnswer; }

    // A context that starts connected at node 1 with bitrate index 3, as after a successful
    // connect.
    int bitrate = 3;
    int nodeField = 1;
    ConnectionState state = ConnectionState::NodeConnected;
    bool busClosed = false;
    bool customer = false;
    bool expert = false;
    std::map<QWidget*, bool> pageVisible;
    QStringList monitor;
    QStringList statusMessages;
    QString saveFileAnswer;
    QStringList proposedNames;
    QString openFileAnswer;
    FirmwareImages firmware;

private:
    tCANopenDMU& m_dmu;
    tCANopenPEAK& m_channel;
    ScriptedPrompt& m_prompt;
};

// Keeps a locale for one test and puts the English one back.
struct LocaleScope {
    explicit LocaleScope(QLocale::Language language, QLocale::Territory territory) { QLocale::setDefault(QLocale(language, territory)); }
    ~LocaleScope() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Simulated bus with one transmitter connected through the transmitter object.
class TabsTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        // Page tests start with an SDO timeout of 20; tests needing another value set their own
        // after this.
        dmu.SDOTimeout = 20;
    }
    void TearDown() override
    {
        // A queued answer never taken means a box the test expected did not appear.
        EXPECT_EQ(prompt.pendingAnswers(), 0u) << "answers queued for boxes that never came";
        BusFixture::TearDown();
    }

    std::shared_ptr<ksim::TransmitterNode> connectNode(const std::string& kind, const std::string& version = "02.00",
                                                       int nodeId = 1)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.version = version;
        config.nodeId = nodeId;
        // The node is built at the fixture's bitrate index, the same index later stored in the
        // context.
        config.bitrateIndex = bitrateIndex;
        return connectNode(config);
    }
    std::shared_ptr<ksim::TransmitterNode> connectNode(const ksim::TransmitterConfig& config)
    {
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        quint32 status = 0;
        // A failed connect is recorded as a failure but the node is still returned, so the test
        // goes on.
        EXPECT_TRUE(dmu.ConnectNode(quint8(config.nodeId), status, nullptr));
        ctx.nodeField = config.nodeId;
        ctx.bitrate = bitrateIndex;
        ctx.state = ConnectionState::NodeConnected;
        // Clearing the log keeps the connect's own frames out of hostFrames and the sent-frame
        // checks.
        bus().clearLog();
        return node;
    }

    // Host frames sent since the last clearLog().
    std::vector<ksim::CanFrame> hostFrames() const
    {
        std::vector<ksim::CanFrame> frames;
        for (const auto& e : bus().log())
            if (e.fromHost)
                frames.push_back(e.frame);
        return frames;
    }
    bool sentNodeReset(int nodeId) const
    {
        for (const auto& f : hostFrames())
            if (f.id == 0 && f.len == 2 && f.data[0] == 0x81 && f.data[1] == nodeId)
                return true;
        return false;
    }
    bool sentDownloadTo(quint16 index, quint8 sub) const
    {
        for (const auto& f : hostFrames())
            if (f.id >= 0x600 && f.id < 0x680 && (f.data[0] & 0xE0) == 0x20 && f.data[1] == (index & 0xFF)
                && f.data[2] == (index >> 8) && f.data[3] == sub)
                return true;
        return false;
    }
    std::vector<QString> boxTexts() const
    {
        std::vector<QString> texts;
        for (const auto& b : prompt.boxes())
            texts.push_back(b.text);
        return texts;
    }

    tCANopenDMU dmu;
    ScriptedPrompt prompt;
    // Uses the bus fixture's channel and the dmu and prompt declared just above, so all three
    // exist when ctx is built.
    FakeContext ctx{dmu, channel, prompt};
};

template <typename T>
T* child(QWidget* parent, const char* name)
{
    // The lookup is recursive by object name; ADD_FAILURE does not stop the test, so a caller can
    // get null back.
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        ADD_FAILURE() << "no control " << name;
    return w;
}
