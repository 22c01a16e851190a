// The factory calibration under the fault campaign, on both register kinds (N-A1: ZS/FS in
// the ISE EEPROM; K5120: KA/KB coefficients). A good run counts the frames; then each cut
// point pulls the transmitter off the bus after that many frames, and each transfer in turn
// is aborted. A run that reports success must have done what the good run did; a run that
// fails must say so, and once the transmitter is plugged back in, Cancel (or, in a new
// session, the backup restore) must bring back the initial registers.
#include "BusFixture.h"
#include "FaultCampaign.h"

#include "factory/CalibrationRegisters.h"
#include "factory/FactoryCalibration.h"
#include "transmitter/CANopenDMU.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <iostream>
#include <memory>

namespace {

using campaign::AbortAtTransfer;
using campaign::RecordingPrompt;
using campaign::WireCut;

enum class Ending { Complete, Cancel };
enum class Recovery { Cancel, BackupRestore };

struct Procedure {
    const char* name;
    const char* kind;
    Ending ending;
};

// One transmitter, connected, with an opened calibration; the campaign's nodes around it.
class Bench {
public:
    Bench(ksim::SimBus& bus, const Procedure& procedure) : m_bus(bus), m_procedure(procedure)
    {
        ksim::TransmitterConfig config;
        config.kind = procedure.kind;
        config.nodeId = 1;
        config.source = "constant";
        config.sourceValue = 0.0;
        const campaign::FaultyTransmitter t = campaign::attachFaulty(bus, config);
        node = t.node;
        abort = t.abort;
        cut = t.cut;
        dmu.SDOTimeout = 5;
        quint32 status = 0;
        EXPECT_TRUE(dmu.ConnectNode(1, status, nullptr));
        open(calibration);
        initialRegisters = registers();
        initialField = node->fieldValue();
    }

    void open(FactoryCalibration& c)
    {
        c.link.applyWaitMs = 0;
        c.link.cancelWaitMs = 0;
        EXPECT_TRUE(c.Open(dir.path()));
    }

    // The calibration registers as stored in the transmitter's memory.
    std::vector<int> registers() const
    {
        const bool integer = std::string(m_procedure.kind) == "NA1X";
        const quint16 window = integer ? 0x20FE : 0x20FF;
        const int first = integer ? 13 : 65, last = integer ? 16 : 72;
        std::vector<int> bytes;
        for (int sub = first; sub <= last; ++sub)
            bytes.push_back(node->memoryByte(window, quint8(sub)).value_or(-1));
        return bytes;
    }

    // The steps as the dialog runs them; false at the first one that reports a failure.
    bool run()
    {
        if (!calibration.ConfirmPoint1(0.0, 1))
            return false;
        node->setAppliedPressure(10.0);
        if (!calibration.ConfirmSpan(10.0, 1))
            return false;
        const int errors = prompt.errors;
        if (m_procedure.ending == Ending::Cancel)
            return calibration.Cancel() && prompt.errors == errors;
        node->setAppliedPressure(0.0);
        if (!calibration.ConfirmZero(0.0, 1))
            return false;
        calibration.Complete(QDate::currentDate().addYears(1));
        return prompt.errors == errors;
    }

    void plugBack()
    {
        cut->plugBack();
        abort->disarm();
        node->setAppliedPressure(0.0);
    }

    void recover(Recovery recovery)
    {
        plugBack();
        if (recovery == Recovery::Cancel) {
            EXPECT_TRUE(calibration.Cancel());
            return;
        }
        // A new session, as after restarting the program: the first record holds the initial values.
        RecordingPrompt restorePrompt;
        FactoryCalibration again(dmu, restorePrompt);
        open(again);
        if (again.BackupCount() > 0)
            again.RestoreBackup(1);
        EXPECT_EQ(restorePrompt.errors, 0) << restorePrompt.texts.join(QLatin1Char('|')).toStdString();
    }

    QTemporaryDir dir;
    tCANopenDMU dmu;
    RecordingPrompt prompt;
    FactoryCalibration calibration{dmu, prompt};
    std::shared_ptr<ksim::TransmitterNode> node;
    std::shared_ptr<AbortAtTransfer> abort;
    std::shared_ptr<WireCut> cut;
    std::vector<int> initialRegisters;
    quint16 initialField = 0;

private:
    ksim::SimBus& m_bus;
    const Procedure& m_procedure;
};

class CalibrationCampaign : public BusFixture, public ::testing::WithParamInterface<Procedure> {
protected:
    void fresh()
    {
        bus().detachAll();
        bus().clearLog();
    }
    // What a good run leaves: its frame and transfer counts, registers and field value at 0 bar.
    void goodRun()
    {
        fresh();
        Bench bench(bus(), GetParam());
        bench.cut->arm(0);
        bench.abort->arm(0);
        ASSERT_TRUE(bench.run()) << bench.prompt.texts.join(QLatin1Char('|')).toStdString();
        frames = bench.cut->frames;
        transfers = bench.abort->transfers;
        bench.node->setAppliedPressure(0.0);
        goodRegisters = bench.registers();
        goodField = bench.node->fieldValue();
        if (GetParam().ending == Ending::Cancel)
            EXPECT_EQ(goodRegisters, bench.initialRegisters);
        else
            EXPECT_NE(goodRegisters, bench.initialRegisters);
    }
    // A run that reported success did what the good run did; one that failed said so and recovers.
    void check(Bench& bench, bool ok, Recovery recovery, int& failures)
    {
        if (ok) {
            bench.plugBack();
            EXPECT_EQ(bench.registers(), goodRegisters) << "success reported, but the registers are not the good run's";
            // A reset is never confirmed: when only the last one was lost, the registers take
            // effect at the next power-up.
            if (bench.node->fieldValue() != goodField) {
                ++resetLost;
                bench.node->powerCycle(bus());
                bus().pump();
            }
            EXPECT_EQ(bench.node->fieldValue(), goodField) << "success reported, but the registers are not in effect";
            EXPECT_LE(resetLost, 1);
            EXPECT_EQ(bench.prompt.errors, 0);
            return;
        }
        ++failures;
        EXPECT_GT(bench.prompt.errors, 0) << "a failed run without an error box";
        bench.recover(recovery);
        EXPECT_EQ(bench.registers(), bench.initialRegisters) << "not recovered";
        EXPECT_EQ(bench.node->fieldValue(), bench.initialField) << "recovered registers not in effect";
    }

    int frames = 0;
    int transfers = 0;
    int resetLost = 0;
    std::vector<int> goodRegisters;
    quint16 goodField = 0;
};

TEST_P(CalibrationCampaign, UnpluggedAfterEveryFrameFailsOrSucceedsTrulyAndRecovers)
{
    ASSERT_NO_FATAL_FAILURE(goodRun());
    int failures = 0, cases = 0;
    for (const Recovery recovery : {Recovery::Cancel, Recovery::BackupRestore}) {
        resetLost = 0; // at most the one cut point that takes only the last reset, per pass
        for (const int n : campaign::cutPoints(frames, frames)) {
            SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames
                                            << (recovery == Recovery::Cancel ? ", Cancel" : ", backup restore"));
            fresh();
            Bench bench(bus(), GetParam());
            bench.abort->arm(0);
            bench.cut->arm(n);
            if (n == 0)
                bench.cut->unplug();
            QElapsedTimer clock;
            clock.start();
            const bool ok = bench.run();
            // A hang guard, not a speed check: every transfer gives up after 5 ms.
            EXPECT_LT(clock.elapsed(), 5000);
            check(bench, ok, recovery, failures);
            ++cases;
            if (HasFailure())
                return;
        }
    }
    std::cout << GetParam().name << ": " << frames << " frames, " << cases << " unplug cases, " << failures
              << " reported as failure" << std::endl;
}

TEST_P(CalibrationCampaign, AbortAtEveryTransferFailsOrSucceedsTrulyAndRecovers)
{
    ASSERT_NO_FATAL_FAILURE(goodRun());
    int failures = 0;
    for (int n = 1; n <= transfers; ++n) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n << " of " << transfers);
        fresh();
        Bench bench(bus(), GetParam());
        bench.cut->arm(0);
        bench.abort->arm(n);
        const bool ok = bench.run();
        EXPECT_TRUE(bench.abort->injected);
        check(bench, ok, Recovery::Cancel, failures);
        if (HasFailure())
            return;
    }
    std::cout << GetParam().name << ": " << transfers << " abort cases, " << failures << " reported as failure"
              << std::endl;
}

// The operator repeats a step that failed, once the transmitter answers again: because a failed
// step writes back what it had changed, the calibration then ends exactly as the good run.
class RepeatCampaign : public CalibrationCampaign { };

TEST_P(RepeatCampaign, AbortAtEveryTransferThenTheStepRepeatedEndsAsTheGoodRun)
{
    ASSERT_NO_FATAL_FAILURE(goodRun());
    int repeated = 0;
    for (int n = 1; n <= transfers; ++n) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n << " of " << transfers);
        fresh();
        Bench bench(bus(), GetParam());
        bench.cut->arm(0);
        bench.abort->arm(n);
        FactoryCalibration& c = bench.calibration;
        auto attempt = [&](double bar, bool (FactoryCalibration::*step)(double, quint8)) {
            bench.node->setAppliedPressure(bar);
            if ((c.*step)(bar, 1))
                return true;
            ++repeated;
            bench.abort->disarm();
            return (c.*step)(bar, 1);
        };
        ASSERT_TRUE(attempt(0.0, &FactoryCalibration::ConfirmPoint1));
        ASSERT_TRUE(attempt(10.0, &FactoryCalibration::ConfirmSpan));
        ASSERT_TRUE(attempt(0.0, &FactoryCalibration::ConfirmZero));
        c.Complete(QDate::currentDate().addYears(1));
        bench.node->setAppliedPressure(0.0);
        EXPECT_EQ(bench.registers(), goodRegisters);
        EXPECT_EQ(bench.node->fieldValue(), goodField);
        if (HasFailure())
            return;
    }
    std::cout << GetParam().name << ": " << transfers << " abort cases, " << repeated << " steps repeated" << std::endl;
}

// The backup restore itself, after a completed calibration: cut anywhere, it reports the
// failure or has restored; a second restore after plugging back in always brings the initial
// registers back.
class BackupRestoreCampaign : public CalibrationCampaign {};

TEST_P(BackupRestoreCampaign, UnpluggedAfterEveryFrameIsReportedAndASecondRestoreRecovers)
{
    auto calibrated = [&](Bench& bench) {
        bench.cut->arm(0);
        bench.abort->arm(0);
        EXPECT_TRUE(bench.run());
        bench.node->setAppliedPressure(0.0);
    };
    int frames = 0;
    {
        fresh();
        Bench bench(bus(), GetParam());
        calibrated(bench);
        bench.cut->arm(0);
        bench.recover(Recovery::BackupRestore);
        frames = bench.cut->frames;
        ASSERT_EQ(bench.registers(), bench.initialRegisters);
    }
    int failures = 0, resetLost = 0;
    for (const int n : campaign::cutPoints(frames, frames)) {
        SCOPED_TRACE(testing::Message() << "restore unplugged after frame " << n << " of " << frames);
        fresh();
        Bench bench(bus(), GetParam());
        calibrated(bench);
        bench.cut->arm(n);
        if (n == 0)
            bench.cut->unplug();
        RecordingPrompt prompt;
        FactoryCalibration restore(bench.dmu, prompt);
        restore.link.applyWaitMs = 0;
        // Opening reads the nameplate: a cut there is shown before anything is written.
        if (restore.Open(bench.dir.path()))
            restore.RestoreBackup(1);
        bench.plugBack();
        if (prompt.errors == 0) {
            EXPECT_EQ(bench.registers(), bench.initialRegisters) << "no error shown, but not restored";
            // A reset is never confirmed: when only the reset was lost, the restored registers
            // take effect at the next power-up.
            if (bench.node->fieldValue() != bench.initialField) {
                ++resetLost;
                bench.node->powerCycle(bus());
                bus().pump();
            }
        } else {
            ++failures;
            bench.recover(Recovery::BackupRestore);
        }
        EXPECT_EQ(bench.registers(), bench.initialRegisters);
        EXPECT_EQ(bench.node->fieldValue(), bench.initialField);
        if (HasFailure())
            return;
    }
    std::cout << GetParam().name << " backup restore: " << frames << " frames, " << frames << " unplug cases, "
              << failures << " reported as failure, " << resetLost << " with only the unconfirmed reset lost" << std::endl;
    EXPECT_LE(resetLost, 1);
}

const Procedure kProcedures[] = {
    {"IntegerRegistersCompleted", "NA1X", Ending::Complete},
    {"IntegerRegistersCancelled", "NA1X", Ending::Cancel},
    {"CoefficientsCompleted", "5120", Ending::Complete},
    {"CoefficientsCancelled", "5120", Ending::Cancel},
};

INSTANTIATE_TEST_SUITE_P(Procedures, CalibrationCampaign, ::testing::ValuesIn(kProcedures),
                         [](const auto& info) { return std::string(info.param.name); });
// After a completed calibration, one per register kind.
INSTANTIATE_TEST_SUITE_P(Procedures, RepeatCampaign, ::testing::Values(kProcedures[0], kProcedures[2]),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Procedures, BackupRestoreCampaign, ::testing::Values(kProcedures[0], kProcedures[2]),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
