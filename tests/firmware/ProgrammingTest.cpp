/*
 * Drives FirmwareProgrammer against a simulated CAN bootloader and checks the report lines, the
 * outcome, the frames the host sent and the device memory afterwards. The Programming tests attach
 * a BootloaderNode alone to the fixture's bus and steer it through two hooks: answersLeft limits
 * how many requests get an answer, and tamper edits a request before the model sees it. The
 * FirmwareUpdate tests run Update against a TransmitterNode that must first be connected as node
 * 1. Every test builds its image with firmwareImage, so a version tag at 0x240 tells which
 * firmware the transmitter runs after a reset.
 */
#include "FirmwareTestSupport.h"

#include "BootloaderModel.h"
#include "BusFixture.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"
#include "firmware/FirmwareProgrammer.h"
#include "transmitter/CANopenDMU.h"

#include <QThread>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using ksim::CanFrame;

// The simulator's bootloader on the bus by itself, with the faults the tests need.
class BootloaderNode : public ksim::SimNode {
public:
    // Runs each host frame through the model, so the model's state reflects the request after any
    // tampering.
    void receive(const CanFrame& frame, ksim::SimBus& bus) override
    {
        CanFrame request = frame;
        // tamper sees the model before it handles the request, so it can key on the current
        // address or control byte.
        if (tamper)
            tamper(request, model);
        const auto answer = model.handle(request);
        // An answer is dropped when the model gives none or the answer budget is used up; the
        // request is still handled, so memory can change without an answer.
        if (!answer || answersLeft == 0)
            return;
        // Only a positive budget counts down; -1 never reaches zero.
        if (answersLeft > 0)
            --answersLeft;
        bus.send(this, *answer);
    }
    int bitrateIndex() const override { return 3; }

    ksim::BootloaderModel model;
    int answersLeft = -1; // -1: every request is answered
    // Empty by default; the tests that set it change a request before the model handles it.
    std::function<void(CanFrame&, const ksim::BootloaderModel&)> tamper;
};

// Fills all 32768 bytes with a position-dependent pattern so a shifted or skipped frame shows up
// as a mismatch, e.g. address 0x200 gives (6656 + 4) & 0xFF = 0x04.
ProgramMemoryImage firmwareImage(const char* version = "02.10")
{
    ProgramMemoryImage image;
    for (size_t a = 0; a < image.size(); ++a)
        image[a] = quint8((a * 13 + (a >> 7)) & 0xFF);
    image[0] = 0x1D;
    // The tag is what the transmitter reports as its version after a reset, as the FirmwareUpdate
    // tests check.
    const QByteArray tag = QByteArray("KFW-") + version;
    std::memcpy(image.data() + 0x240, tag.constData(), size_t(tag.size()));
    return image;
}

// The six lines of a clean program-memory run: a control step and the write pass, then a control
// step and the verify pass.
const QStringList kGoodRun{QStringLiteral(" SetControlByte erfolgreich"), QStringLiteral(" Schreibe Programm Memory!"),
                           QStringLiteral(" Programm Memory erfolgreich programmiert!"),
                           QStringLiteral(" SetControlByte erfolgreich"), QStringLiteral(" Prüfe Programm Memory!"),
                           QStringLiteral(" Programm Memory erfolgreich verifiziert!")};

class Programming : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        bus().attach(device);
    }
    // The bus log also holds the device's answers; only the frames the programmer sent are kept.
    std::vector<CanFrame> hostFrames() const
    {
        std::vector<CanFrame> frames;
        for (const auto& e : bus().log())
            if (e.fromHost)
                frames.push_back(e.frame);
        return frames;
    }

    // A shared_ptr, because the bus holds the node while the tests keep reaching into its model
    // and hooks.
    std::shared_ptr<BootloaderNode> device = std::make_shared<BootloaderNode>();
    RecordingReport report;
    FirmwareProgrammer programmer{report};
    ConfigMemoryImage config{};
};

TEST_F(Programming, AGoodRunWritesFrom0x200AndReportsItsSixLines)
{
    const ProgramMemoryImage image = firmwareImage();
    // Copied before programming so the untouched bootloader area can be compared afterwards.
    const std::array<uint8_t, 32768> before = device->model.program();
    const ProgrammingOutcome outcome = programmer.Program(image, config, ProgrammingChoice{});
    EXPECT_EQ(report.lines, kGoodRun);
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.errors, 0);

    const auto& program = device->model.program();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x200, program.begin())) << "the bootloader's area changed";
    EXPECT_TRUE(std::equal(image.begin() + 0x200, image.end(), program.begin() + 0x200));

    // 0x000..0x1FF never addressed: one control frame at 0x200 before each pass, 4032 data frames each.
    int setData = 0, getData = 0;
    std::vector<quint32> controlAddresses;
    // Every request must use a 29-bit identifier; the control frame carries its address in its
    // first three bytes, low byte first.
    for (const CanFrame& f : hostFrames()) {
        EXPECT_TRUE(f.extended());
        if (f.id == bootloader::kSetControlId)
            controlAddresses.push_back(f.data[0] | f.data[1] << 8 | f.data[2] << 16);
        setData += f.id == bootloader::kSetDataId;
        getData += f.id == bootloader::kGetDataId;
    }
    EXPECT_EQ(controlAddresses, (std::vector<quint32>{0x200, 0x200}));
    // 4032 = (0x8000 - 0x200) / 8: each frame carries eight bytes from 0x200 through 0x7FFF.
    EXPECT_EQ(setData, 4032);
    EXPECT_EQ(getData, 4032);

    EXPECT_EQ(report.rangeMin, 0x200);
    EXPECT_EQ(report.rangeMax, 0x7FFF);
    ASSERT_FALSE(report.positions.empty());
    EXPECT_EQ(report.positions.back(), 0x200);
    // 0x7FF8 is the address of the last eight-byte frame, so that is the highest position
    // reported.
    EXPECT_EQ(*std::max_element(report.positions.begin(), report.positions.end()), 0x7FF8);
}

TEST_F(Programming, ADeviceThatStopsAnsweringEndsTheWritePassWithOneLine)
{
    // The 101st data frame goes unanswered: 0x200 + 100 * 8 = 0x520 is the address named by the
    // time-out.
    device->answersLeft = 1 + 100; // the control frame and 100 data frames
    const ProgrammingOutcome outcome = programmer.Program(firmwareImage(), config, ProgrammingChoice{});
    EXPECT_EQ(report.lines, (QStringList{QStringLiteral(" SetControlByte erfolgreich"),
                                         QStringLiteral(" Schreibe Programm Memory!"),
                                         QStringLiteral(" Timeout Error bei Adr. $000520")}));
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.firstError, QStringLiteral(" Timeout Error bei Adr. $000520"));
}

TEST_F(Programming, AReadBackDifferenceIsNamedByItsAddressAndNoSuccessIsClaimed)
{
    // The device stores a wrong byte 3 of the frame at 0x400.
    device->tamper = [](CanFrame& f, const ksim::BootloaderModel& m) {
        // Only while the write unlock is set, so the byte is stored wrong and the verify pass
        // reads the bad value back; 0x400 + 3 gives the reported 0x403.
        if (f.id == bootloader::kSetDataId && m.address() == 0x400 && (m.control() & bootloader::WRITE_UNLOCK))
            f.data[3] ^= 0x5A;
    };
    const ProgrammingOutcome outcome = programmer.Program(firmwareImage(), config, ProgrammingChoice{});
    QStringList expected = kGoodRun.mid(0, 5);
    expected << QStringLiteral(" Fehler beim verifizieren des Programm-Memory Adr. $000403")
             << QStringLiteral(" Programm Memory nicht verifiziert: 1 Fehler!");
    EXPECT_EQ(report.lines, expected);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_FALSE(outcome.succeeded());
}

TEST_F(Programming, AnUnansweredControlFrameEndsProgrammingBeforeAnyData)
{
    device->answersLeft = 0;
    ConfigMemoryImage cfg{};
    // Even with both choice flags set, the failed first control step must stop everything that
    // would follow.
    const ProgrammingOutcome outcome = programmer.Program(firmwareImage(), cfg, ProgrammingChoice{true, true});
    EXPECT_EQ(report.lines, QStringList{QStringLiteral(" Timeout Error beim Schreiben des Controlbytes")});
    EXPECT_EQ(hostFrames().size(), 1u) << "neither data frames nor the config step follow";
    EXPECT_FALSE(outcome.succeeded());
}

TEST_F(Programming, VerifyTimeoutsAreReportedAndThePassGoesOn)
{
    // Every request of the write pass and the second control frame are answered, then three
    // requests of the verify pass are not (a read, then the two control frames that set the address again).
    device->answersLeft = 1 + 4032 + 1;
    const ProgrammingOutcome outcome = [&] {
        auto* node = device.get();
        // seen counts only the requests that arrive while the budget is spent; on the fourth the
        // budget goes back to -1 before the model answers it, so exactly three requests get no
        // answer.
        node->tamper = [node, seen = 0](CanFrame&, const ksim::BootloaderModel&) mutable {
            if (node->answersLeft == 0 && ++seen == 4)
                node->answersLeft = -1; // answering again from the fourth request on
        };
        return programmer.Program(firmwareImage(), config, ProgrammingChoice{});
    }();
    EXPECT_EQ(outcome.errors, 3);
    // Each unanswered request is one error line, and the addresses step by eight, so the pass goes
    // on after every time-out.
    EXPECT_EQ(report.lines.mid(5, 4), (QStringList{QStringLiteral(" Timeout Error bei Adr. $000200"),
                                                   QStringLiteral(" Timeout Error bei Adr. $000208"),
                                                   QStringLiteral(" Timeout Error bei Adr. $000210"),
                                                   QStringLiteral(" Programm Memory nicht verifiziert: 3 Fehler!")}));
}

// One request of the verify pass that fails costs one error line: the address is set again
// before the next read, whether the device moved on or not. Without that, a request that never
// went out put every later byte off by eight (tens of thousands of mismatches).
TEST_F(Programming, OneFailedVerifyRequestIsOneErrorLineAndTheRestIsCompared)
{
    struct Case {
        const char* name;
        // arms the fault on the read request at 0x1000 of the verify pass
        std::function<void(CanFrame&)> fault;
        QString line;
    };
    // Both faults are armed by the read at 0x1000. Bus-off set there refuses the next request, at
    // 0x1008, which appends the adapter's status text. A rewritten identifier keeps the device
    // from answering the read at 0x1000 itself.
    const Case cases[] = {
        {"the adapter refuses the next request (it never goes out)", [](CanFrame&) { bus().setBusOff(true); },
         QStringLiteral(" Fehler bei Adr. $001008") + tCANopenPEAK::CANStatusText(0x0010)},
        {"the request is lost on the wire (the device never sees it)", [](CanFrame& f) { f.id = 0x1FFFFFFF; },
         QStringLiteral(" Timeout Error bei Adr. $001000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model and cleared lines per case, so the second case does not start from the
        // first case's memory or report.
        device->model = ksim::BootloaderModel();
        report.lines.clear();
        bool armed = true;
        // armed makes the fault fire once, on the first read at 0x1000, not again on a later pass.
        device->tamper = [&](CanFrame& f, const ksim::BootloaderModel& m) {
            if (armed && f.id == bootloader::kGetDataId && m.address() == 0x1000) {
                armed = false;
                c.fault(f);
            }
        };
        // The adapter takes frames again once the refusal was reported.
        struct ClearingReport : RecordingReport {
            // Clears bus-off right after any result line, so the request that follows the reported
            // refusal goes out again.
            void resultLine(const QString& message) override
            {
                RecordingReport::resultLine(message);
                bus().setBusOff(false);
            }
        } clearing;
        // Shadows the fixture's programmer so this run reports to the clearing report.
        FirmwareProgrammer programmer{clearing};
        const ProgrammingOutcome outcome = programmer.Program(firmwareImage(), config, ProgrammingChoice{});
        QStringList expected = kGoodRun.mid(0, 5);
        expected << c.line << QStringLiteral(" Programm Memory nicht verifiziert: 1 Fehler!");
        EXPECT_EQ(clearing.lines, expected);
        EXPECT_EQ(outcome.errors, 1);
    }
}

TEST_F(Programming, ConfigMemoryWritesThirteenBytesAtTheirOwnAddresses)
{
    // Distinct values per index, so a byte written to the wrong config address would not match.
    ConfigMemoryImage cfg;
    for (size_t i = 0; i < cfg.size(); ++i)
        cfg[i] = quint8(0xA0 + i);
    const auto before = device->model.config();
    const ProgrammingOutcome outcome = programmer.Program(firmwareImage(), cfg, ProgrammingChoice{false, true});
    EXPECT_EQ(report.lines, (QStringList{QStringLiteral(" SetControlByte erfolgreich"), QStringLiteral(" Schreibe Config Memory!"),
                                         QStringLiteral(" Config Memory erfolgreich programmiert!"),
                                         QStringLiteral(" SetControlByte erfolgreich"), QStringLiteral(" Prüfe Config Memory!"),
                                         QStringLiteral(" Config Memory erfolgreich verifiziert!")}));
    EXPECT_EQ(outcome.errors, 0);
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(device->model.config()[i], cfg[i]) << i;
    // Only thirteen bytes are written; index 13 must keep what the model held before.
    EXPECT_EQ(device->model.config()[13], before[13]) << "the fourteenth byte is left alone";
}

TEST_F(Programming, StartFlagIsClearedAndSet)
{
    EXPECT_TRUE(programmer.WriteStartFlag(true));
    EXPECT_TRUE(device->model.startFlagSet());
    // The byte the model stores for a set start flag.
    EXPECT_EQ(device->model.eeprom()[0xF8], 0xFF);
    EXPECT_TRUE(programmer.WriteStartFlag(false));
    EXPECT_FALSE(device->model.startFlagSet());
    // Each WriteStartFlag call reports three lines; the first three belong to setting the flag,
    // the rest to clearing it.
    EXPECT_EQ(report.lines.mid(3), (QStringList{QStringLiteral(" SetControlByte erfolgreich"),
                                                QStringLiteral(" Schreibe EEPROM Memory!"),
                                                QStringLiteral(" EEPROM Memory erfolgreich programmiert!")}));
}

TEST_F(Programming, AStartFlagThatWasNotWrittenIsNoSuccess)
{
    // Only the control frame is answered, so the EEPROM write times out and the call must return
    // false.
    device->answersLeft = 1;
    EXPECT_FALSE(programmer.WriteStartFlag(false));
    EXPECT_EQ(report.lines, (QStringList{QStringLiteral(" SetControlByte erfolgreich"), QStringLiteral(" Schreibe EEPROM Memory!"),
                                         QStringLiteral(" Timeout Error bei Adr. $F000F0"),
                                         QStringLiteral(" EEPROM Memory nicht programmiert: 1 Fehler!")}));
}

TEST_F(Programming, AnUpdateWhoseVerificationFailsLeavesTheBootloaderRunning)
{
    // Puts the model in the state that the comment calls already in the bootloader, so Update goes
    // on to programming with it.
    device->model.eeprom()[255] = 0xFF; // the device is in its bootloader already
    device->tamper = [](CanFrame& f, const ksim::BootloaderModel& m) {
        if (f.id == bootloader::kSetDataId && m.address() == 0x1000 && (m.control() & bootloader::WRITE_UNLOCK))
            f.data[0] ^= 0x01;
    };
    tCANopenDMU dmu;
    // A short SDO time-out keeps the unanswered request to the running firmware from slowing the
    // test.
    dmu.SDOTimeout = 10;
    ScriptedPrompt prompt;
    prompt.answerOk(); // the running firmware's request gets no answer
    const ProgrammingOutcome outcome = programmer.Update(dmu, prompt, firmwareImage(), config, ProgrammingChoice{});
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.firstError, QStringLiteral(" Fehler beim verifizieren des Programm-Memory Adr. $001000"));
    EXPECT_EQ(report.lines.mid(5), (QStringList{QStringLiteral(" Fehler beim verifizieren des Programm-Memory Adr. $001000"),
                                                QStringLiteral(" Programm Memory nicht verifiziert: 1 Fehler!"),
                                                QStringLiteral(" Bootloader bleibt aktiv: Programmierung nicht erfolgreich!")}));
    // A failed verification must leave the start flag set, so the device stays in its bootloader.
    EXPECT_TRUE(device->model.startFlagSet());
}

// --- the whole update against a simulated transmitter ------------------------------------

class FirmwareUpdate : public BusFixture {
protected:
    // The node runs version 02.00 before the update, so a later 02.10 or 03.01 proves the new
    // image took effect.
    std::shared_ptr<ksim::TransmitterNode> attachTransmitter()
    {
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.version = "02.00";
        // bitrateIndex is the fixture's member; TimedFirmwareUpdate sets it before SetUp runs.
        config.bitrateIndex = bitrateIndex;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        quint32 status = 0;
        EXPECT_TRUE(dmu.ConnectNode(1, status, nullptr));
        EXPECT_EQ(dmu.Version, QStringLiteral("02.00"));
        return node;
    }
    // Resets the node and connects again: what the transmitter runs now.
    QString versionAfterReset(ksim::TransmitterNode& node, int waitMs)
    {
        // The reset leaves the bootloader; with the start flag cleared the node must come back
        // running its firmware.
        dmu.NMTResetNode();
        WaitOnBus(waitMs);
        EXPECT_FALSE(node.inBootloader());
        quint32 status = 0;
        EXPECT_TRUE(dmu.ConnectNode(1, status, nullptr));
        return dmu.Version;
    }

    tCANopenDMU dmu;
    ScriptedPrompt prompt;
    RecordingReport report;
    FirmwareProgrammer programmer{report};
    ConfigMemoryImage config{};
};

TEST_F(FirmwareUpdate, TheTransmitterRunsTheNewFirmwareAfterTheUpdateAndAReset)
{
    auto node = attachTransmitter();
    const ProgramMemoryImage image = firmwareImage("02.10");
    const ProgrammingOutcome outcome = programmer.Update(dmu, prompt, image, config, ProgrammingChoice{});
    EXPECT_TRUE(outcome.succeeded()) << outcome.firstError.toStdString();
    QStringList expected = kGoodRun;
    expected << QStringLiteral(" SetControlByte erfolgreich") << QStringLiteral(" Schreibe EEPROM Memory!")
             << QStringLiteral(" EEPROM Memory erfolgreich programmiert!");
    EXPECT_EQ(report.lines, expected);
    // Update asks the report for three 200 ms waits; RecordingReport records them.
    EXPECT_EQ(report.waits, (std::vector<int>{200, 200, 200}));
    // Update itself ends without a reset, so the node is still in its bootloader until
    // versionAfterReset.
    EXPECT_TRUE(node->inBootloader()) << "no reset follows the update";
    EXPECT_FALSE(node->bootloader().startFlagSet());
    EXPECT_TRUE(std::equal(image.begin() + 0x200, image.end(), node->bootloader().program().begin() + 0x200));

    EXPECT_EQ(versionAfterReset(*node, 0), QStringLiteral("02.10"));
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(FirmwareUpdate, WithoutAnAnsweringNodeTheResetIsSentAndTheFirstControlStepTimesOut)
{
    prompt.answerOk();
    const ProgrammingOutcome outcome = programmer.Update(dmu, prompt, firmwareImage(), config, ProgrammingChoice{});
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
    EXPECT_EQ(report.lines, (QStringList{QStringLiteral(" Timeout Error beim Schreiben des Controlbytes"),
                                         QStringLiteral(" Bootloader bleibt aktiv: Programmierung nicht erfolgreich!")}));
    EXPECT_FALSE(outcome.succeeded());
    bool reset = false;
    for (const auto& e : bus().log())
        reset = reset || (e.fromHost && e.frame.id == 0 && e.frame.data[0] == 0x81);
    EXPECT_TRUE(reset);
}

// The update on the timed bus: the bootloader's start after the reset, the 200 ms waits
// and the 100 ms answer limits all run on the clock.
class TimedFirmwareUpdate : public FirmwareUpdate {
protected:
    // Set in the constructor, before the base SetUp reads it for the bus.
    TimedFirmwareUpdate() { bitrateIndex = 0; }
    void SetUp() override
    {
        FirmwareUpdate::SetUp();
        // Takes the bus off its deterministic mode, so the bootloader's start and every wait and
        // limit run on the real clock.
        bus().setDeterministic(false);
    }
};

TEST_F(TimedFirmwareUpdate, AnUpdateAtOneMegabitRunsTheNewFirmwareAfterAReset)
{
    auto node = attachTransmitter();
    struct ClockReport : RecordingReport {
        // Calls FirmwareReport's wait directly instead of RecordingReport's own, so the 200 ms
        // waits happen on the clock.
        void wait(int milliseconds) override { FirmwareReport::wait(milliseconds); }
    } timed;
    FirmwareProgrammer onTheClock{timed};
    const ProgrammingOutcome outcome = onTheClock.Update(dmu, prompt, firmwareImage("03.01"), config, ProgrammingChoice{});
    EXPECT_TRUE(outcome.succeeded()) << outcome.firstError.toStdString();
    // Nine lines: the six of the program-memory run and the three of clearing the start flag.
    EXPECT_EQ(timed.lines.size(), 9);
    EXPECT_EQ(versionAfterReset(*node, 400), QStringLiteral("03.01"));
}

} // namespace
