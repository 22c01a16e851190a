// The factory calibration dialog on simulated transmitters: the whole procedure for
// every calibrated kind, Cancel, a transmitter that goes away mid-step, restore.
#include "ScriptedNode.h"
#include "TabsFixture.h"

#include "app/IniFile.h"
#include "app/ResourceHandler.h"
#include "app/CaptionTexts.h"
#include "factory/CalibrationRecord.h"
#include "factory/CalibrationRegisters.h"
#include "factory/FactoryCalibration.h"
#include "tools/CalibrationDates.h"
#include "ui/DiversesTab.h"
#include "ui/FactoryCalibrationDialog.h"
#include "ui/FactoryCalibrationPage.h"
#include "ui/LiveReadingBar.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// One calibrated transmitter kind for the parameterized run: label names the test instance, kind,
// version, range and unit go into the simulator configuration, and offsetAddress is the subindex
// of object 0x20FF where a leftover user offset is planted and later expected to be cleared.
struct CalibrationKind {
    const char* label;
    const char* kind;
    const char* version;
    double start, end; // in the unit
    const char* unit;
    quint8 offsetAddress; // first input offset byte of the user adjustment
};

// Fixture that attaches a simulated transmitter, opens a fresh calibration dialog on the
// connection and walks its steps through the Confirm button, checking the transmitter's registers
// before and after.
class FactoryFormTest : public TabsTest {
protected:
    // The simulated source is constant and starts at the range start, so a new node reads the
    // lower end until a test calls setAppliedPressure.
    std::shared_ptr<ksim::TransmitterNode> attach(const CalibrationKind& k)
    {
        ksim::TransmitterConfig config;
        config.kind = k.kind;
        config.version = k.version;
        config.rangeStart = k.start;
        config.rangeEnd = k.end;
        config.unit = k.unit;
        config.bitrateIndex = bitrateIndex;
        config.source = "constant";
        config.sourceValue = k.start;
        return connectNode(config);
    }
    // Each call replaces the previous form, which destroys the earlier dialog. The ASSERT ends
    // only this helper on a failed prepare, not the test. Tests that poke the dialog while a step
    // is running, or that run on the timed bus, pass a non-zero wait for both apply and cancel.
    void open(double waitMs = 0.0)
    {
        form = std::make_unique<TFactoryCalibrationForm>(prompt);
        ASSERT_TRUE(form->prepare(dmu, dir.path()));
        form->procedure().link.applyWaitMs = waitMs;
        form->procedure().link.cancelWaitMs = waitMs;
        form->show(); // first activation shows step 0
    }
    // Looks up a child of the current form by object name.
    template <typename T>
    T* c(const char* name) { return child<T>(form.get(), name); }
    void confirm() { c<QPushButton>("btnConfirm")->click(); }
    // Steps 1 to 3 with the applied pressure equal to the proposed reference.
    void runTo(quint8 step, ksim::TransmitterNode& node, const CalibrationKind& k)
    {
        // Step 0 needs no pressure, so a single Confirm leaves it before the loop sets any
        // pressure.
        if (form->Step() == 0)
            confirm();
        // Indexed by the current step, so index 0 is never used. For runTo(4) from step 1 the loop
        // applies start and moves to 2, applies end and moves to 3, then applies start and moves
        // to 4.
        const double applied[] = {0, k.start, k.end, k.start};
        while (form->Step() < step) {
            node.setAppliedPressure(applied[form->Step()]);
            const quint8 before = form->Step();
            confirm();
            // A refused step would leave Step() unchanged and spin the loop forever; the fatal
            // assertion ends the helper instead.
            ASSERT_EQ(form->Step(), before + 1) << "step " << int(before) << " failed";
        }
    }
    // Snapshot of the calibration registers. Only the pair of the transmitter's calibration group
    // is read, and the other pair stays zero, so == in effect compares the pair that was read.
    struct Registers {
        qint32 zs = 0, fs = 0;
        float ka = 0, kb = 0;
        bool operator==(const Registers& o) const { return zs == o.zs && fs == o.fs && ka == o.ka && kb == o.kb; }
    };
    // A failed read records a non-fatal failure and still returns the zeros, so later comparisons
    // go on running.
    Registers registers()
    {
        Registers r;
        if (calibrationGroupOf(dmu.Type) == CalibrationGroup::IntegerRegisters)
            EXPECT_TRUE(ReadZeroRegister(dmu, r.zs) && ReadSpanRegister(dmu, r.fs));
        else
            EXPECT_TRUE(ReadCoefficientKA(dmu, r.ka) && ReadCoefficientKB(dmu, r.kb));
        return r;
    }

    // Base directory handed to prepare; the backup and record files the dialog writes land under
    // it and are removed with the fixture.
    QTemporaryDir dir;
    std::unique_ptr<TFactoryCalibrationForm> form;
};

class FullCalibration : public FactoryFormTest, public ::testing::WithParamInterface<CalibrationKind> {};

TEST_P(FullCalibration, ReachesTheDigitScaleWithDatesAndBackup)
{
    const CalibrationKind& k = GetParam();
    auto node = attach(k);
    // Plants a nonzero byte so the end of the test can check that completion writes it back to 0.
    node->setMemoryByte(0x20FF, k.offsetAddress, 0x55); // a user offset left from before
    EXPECT_NE(node->fieldValue(), 10000);
    open();
    // The calibration cycle panel is shown only for the integer-register group.
    EXPECT_EQ(c<QWidget>("PanelCaliCycle")->isHidden(), calibrationGroupOf(dmu.Type) != CalibrationGroup::IntegerRegisters);
    runTo(4, *node, k);
    EXPECT_EQ(c<QPlainTextEdit>("MemoHint")->toPlainText(), tr_id(507) + QLatin1Char('\n') + tr_id(508));
    EXPECT_EQ(c<QPushButton>("btnConfirm")->text(), tr_id(509));
    // the result as the command line prints it: registers before and after, deviations found
    auto* result = c<QPlainTextEdit>("MemoResult");
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->toPlainText(), form->procedure().ResultLines().join(QLatin1Char('\n')));
    // The first result line names the first register of the group: ZS for integer registers, KA
    // for coefficients.
    EXPECT_TRUE(result->toPlainText().startsWith(calibrationGroupOf(dmu.Type) == CalibrationGroup::IntegerRegisters
                                                     ? QStringLiteral("ZS ")
                                                     : QStringLiteral("KA ")));
    confirm();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The streamed text is evaluated only when the expectation fails, and the vector then has at
    // least one box.
    EXPECT_TRUE(prompt.boxes().empty()) << prompt.boxes()[0].text.toStdString();

    // After calibration the range start reads 10000 and the range end 60000, each within 1.
    node->setAppliedPressure(k.start);
    EXPECT_NEAR(node->fieldValue(), 10000, 1);
    node->setAppliedPressure(k.end);
    EXPECT_NEAR(node->fieldValue(), 60000, 1);
    EXPECT_EQ(node->memoryByte(0x20FF, k.offsetAddress), 0);

    QDate last, next;
    ReadCalibrationDates(dmu, prompt, last, next);
    EXPECT_EQ(last.year(), QDate::currentDate().year());
    EXPECT_EQ(last.month(), QDate::currentDate().month());
    // mid(0, 5) has size 5 only when section "1" holds at least five keys.
    IniFile backup(form->procedure().BackupPath());
    EXPECT_EQ(backup.Keys(QStringLiteral("1")).mid(0, 5).size(), 5);
    EXPECT_EQ(backup.ReadInteger(QStringLiteral("1"), QStringLiteral("FVZeroNew"), 0),
              form->procedure().state.FVZeroNew);
    // the record of the calibration beside the backup file
    EXPECT_TRUE(QFileInfo::exists(CalibrationRecordPath(form->procedure().BackupPath(), 1)));
}

// NA1X appears at two versions with the same offset subindex. Kinds of one family share an offset
// subindex, and the lambda turns each label into the instance name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FullCalibration,
    ::testing::Values(CalibrationKind{"NA1X_0200", "NA1X", "02.00", 0, 16, "bar", 118},
                      CalibrationKind{"NA1X_0108", "NA1X", "01.08", 0, 10, "bar", 118},
                      CalibrationKind{"NA1XV1", "NA1XV1", "01.03", 0, 25, "bar", 81},
                      CalibrationKind{"K6X", "K-6X", "01.05", 0, 600, "bar", 60},
                      CalibrationKind{"NA2X", "NA2X", "01.02", -1, 5, "bar", 195},
                      CalibrationKind{"K5110", "5110", "01.10", 0, 40, "bar", 195},
                      CalibrationKind{"K5120", "5120", "02.00", 0, 10, "bar", 195},
                      CalibrationKind{"RTX1", "RTX1", "01.00", 0, 300, "psi", 195},
                      CalibrationKind{"K5140", "5140", "02.01", 0, 100, "bar", 195}),
    [](const auto& info) { return std::string(info.param.label); });

// Shared kinds for the single tests. The dialog shows the cycle panel for kNa1, an
// integer-register kind, and hides it for kK5120, a coefficient kind.
const CalibrationKind kNa1{"NA1X", "NA1X", "02.00", 0, 10, "bar", 118};
const CalibrationKind kK5120{"K5120", "5120", "02.00", 0, 10, "bar", 195};

TEST_F(FactoryFormTest, CancelAfterStep2BringsBackTheInitialValues)
{
    auto node = attach(kNa1);
    const Registers initial = registers();
    open();
    // runTo(3) stops after the span step, so the registers already differ from the start.
    runTo(3, *node, kNa1);
    EXPECT_FALSE(registers() == initial);
    // Clearing the log lets the checks below see only the frames that Cancel sends.
    bus().clearLog();
    prompt.answerOk();
    c<QPushButton>("btnCancel")->click();
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Information);
    // Checks that both the 0x20FD download and the reset of node 1 went out after the log was
    // cleared.
    EXPECT_TRUE(sentDownloadTo(0x20FD, 0)); // ISE reset before the node reset
    EXPECT_TRUE(sentNodeReset(1));
    EXPECT_TRUE(registers() == initial);
}

TEST_F(FactoryFormTest, FailedWriteBackKeepsTheDialogOpenForAnotherCancel)
{
    auto node = attach(kNa1);
    const Registers initial = registers();
    open();
    runTo(4, *node, kNa1); // Cancel in step 4 still writes the initial values back
    // Makes the write-back of sub 14 of object 0x20FE fail. Two answers are queued: one for the
    // Cancel information box and one for the error box that follows.
    node->injectAbort(0x20FE, 14, 0x06010002);
    prompt.answerOk(2);
    c<QPushButton>("btnCancel")->click();
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[1].text, QStringLiteral("Fehler beim Wiederherstellen der ursprünglichen Parameter!"));
    // The dialog stays open after the failed write-back, so the operator can Cancel again once the
    // fault is gone.
    EXPECT_TRUE(form->isVisible());

    node->clearInjectedAborts();
    prompt.answerOk();
    c<QPushButton>("btnCancel")->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(registers() == initial);
}

TEST_F(FactoryFormTest, CancelBeforeStep1SendsNothing)
{
    attach(kK5120);
    open();
    // Nothing has been read at step 1 yet, so Cancel has no initial values to write back and
    // closes without any bus traffic.
    confirm(); // step 1 shown, nothing read yet
    bus().clearLog();
    c<QPushButton>("btnCancel")->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(hostFrames().empty());
}

TEST_F(FactoryFormTest, UnpluggedDuringTheSpanCorrectionFailsTheStep)
{
    auto node = attach(kK5120);
    const Registers initial = registers();
    // The 20 ms wait keeps the step running long enough for prompt.onProcess to fire inside it.
    open(20.0);
    runTo(2, *node, kK5120);
    node->setAppliedPressure(kK5120.end);
    // gone once the probe is in (the step first writes and applies its starting values)
    const auto kbByte = node->memoryByte(0x20FF, 71);
    prompt.onProcess = [&] {
        if (node->memoryByte(0x20FF, 71) != kbByte)
            node->setUnplugged(true);
    };
    // Two boxes are answered: the failed field value read, and the failed restore of the KB
    // register value.
    prompt.answerOk(2);
    const QString hint = c<QPlainTextEdit>("MemoHint")->toPlainText();
    confirm();
    prompt.onProcess = nullptr;
    // The failed step leaves the dialog at step 2 with its hint and Confirm, so the step can be
    // repeated.
    EXPECT_EQ(form->Step(), 2);
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_TRUE(prompt.boxes()[0].text.startsWith(QStringLiteral("@Fehler beim Lesen des Fieldvalue! ")));
    // the probe could not be taken back either, and the operator is told
    EXPECT_TRUE(
        prompt.boxes()[1].text.startsWith(QStringLiteral("@Der Wert des KB-Registers vor diesem Schritt (15)")));
    EXPECT_EQ(c<QPlainTextEdit>("MemoHint")->toPlainText(), hint) << "the step's hint again: it is still to do";
    EXPECT_TRUE(c<QPushButton>("btnConfirm")->isEnabled());

    // Once the node is plugged back in, Cancel writes the initial registers back as usual.
    node->setUnplugged(false);
    prompt.answerOk();
    c<QPushButton>("btnCancel")->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(registers() == initial);
}

// A span step refused because the upper pressure was not applied yet, then repeated with it:
// the transmitter ends where a calibration without the refused try ends.
TEST_F(FactoryFormTest, RefusedSpanStepRepeatedEndsAsAGoodCalibration)
{
    // detachAll removes the previous node, so both runs start from a freshly attached transmitter
    // in the same initial state; the lambda returns the registers after the final Confirm.
    auto calibrate = [&](bool refusedFirst) {
        bus().detachAll();
        auto node = attach(kNa1);
        open();
        runTo(2, *node, kNa1);
        if (refusedFirst) {
            // At step 2 the lower pressure is refused with one box and the step stays 2. runTo
            // then goes on from step 2 and applies the upper pressure.
            node->setAppliedPressure(kNa1.start); // still at the lower end
            prompt.answerOk();
            confirm();
            EXPECT_EQ(form->Step(), 2);
            EXPECT_EQ(prompt.boxes().size(), 1u);
        }
        runTo(4, *node, kNa1);
        confirm();
        return registers();
    };
    const Registers good = calibrate(false);
    EXPECT_TRUE(calibrate(true) == good);
}

TEST_F(FactoryFormTest, EnterAndCancelWaitWhileAStepRuns)
{
    auto node = attach(kK5120);
    open(20.0);
    runTo(1, *node, kK5120);
    auto* edit = c<QLineEdit>("edReferenzValue");
    int pokes = 0;
    // Only the first onProcess acts. While the step runs Confirm is disabled, and both Enter in
    // the reference field and a direct Cancel must be ignored.
    prompt.onProcess = [&] {
        if (pokes++ == 0) {
            EXPECT_FALSE(c<QPushButton>("btnConfirm")->isEnabled());
            QTest::keyClick(edit, Qt::Key_Return);
            form->btnCancelClick();
        }
    };
    confirm();
    prompt.onProcess = nullptr;
    EXPECT_EQ(form->Step(), 2); // one step, not two, and no Cancel
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(prompt.boxes().empty());

    // Enter in step 2 runs the span correction as Confirm does.
    node->setAppliedPressure(kK5120.end);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->Step(), 3);
}

TEST_F(FactoryFormTest, BadReferenceFailsTheStepWithoutTraffic)
{
    auto node = attach(kNa1);
    open();
    runTo(1, *node, kNa1);
    // A lone sign is not a number, so the step fails before any frame is sent and no backup entry
    // is written.
    c<QLineEdit>("edReferenzValue")->setText(QStringLiteral("-"));
    bus().clearLog();
    prompt.answerOk();
    confirm();
    EXPECT_EQ(form->Step(), 1);
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_EQ(form->procedure().BackupCount(), 0);
    // With no backup taken, Cancel has nothing to write back and closes without a box.
    c<QPushButton>("btnCancel")->click(); // nothing started: closes without a box
    EXPECT_FALSE(form->isVisible());
}

TEST_F(FactoryFormTest, StepControlsAndCoefficientStart)
{
    auto node = attach(kK5120);
    open();
    EXPECT_TRUE(c<QWidget>("PanelCaliCycle")->isHidden());
    EXPECT_EQ(c<QPlainTextEdit>("MemoHint")->toPlainText(), tr_id(506));
    EXPECT_TRUE(c<QPlainTextEdit>("MemoLabel")->toPlainText().startsWith(QStringLiteral("Seriennummer: ")));
    auto* restore = c<QPushButton>("ButtonRestore");
    // Restore is enabled at steps 0 and 4 and disabled while steps 1 to 3 run.
    EXPECT_TRUE(restore->isEnabled());
    runTo(1, *node, kK5120);
    EXPECT_FALSE(restore->isEnabled());
    // The proposed reference is the applied pressure, 0 for this range, with three decimals.
    EXPECT_EQ(c<QLineEdit>("edReferenzValue")->text(), QStringLiteral("0.000"));
    runTo(3, *node, kK5120);
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_EQ(c<QLineEdit>("edReferenzValue")->text(), QStringLiteral("0.000"));
    runTo(4, *node, kK5120);
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_TRUE(c<QLineEdit>("edReferenzValue")->isHidden());
}

TEST_F(FactoryFormTest, KeyFilterWithACommaLocale)
{
    // With the German locale the decimal separator is a comma.
    LocaleScope german(QLocale::German, QLocale::Germany);
    auto node = attach(kNa1);
    open();
    runTo(1, *node, kNa1);
    auto* edit = c<QLineEdit>("edReferenzValue");
    edit->clear();
    // Traced key by key: '1' is kept, the first '.' becomes ',', '2' is kept, the second '.' is
    // dropped because a separator is already there, '3' is kept and 'x' is dropped, giving "1,23".
    QTest::keyClicks(edit, QStringLiteral("1.2.3x"));
    EXPECT_EQ(edit->text(), QStringLiteral("1,23"));
    edit->setText(QStringLiteral("-5"));
    edit->setCursorPosition(0);
    // With the cursor before an existing sign, a second '-' or '+' is refused.
    QTest::keyClick(edit, '-');
    QTest::keyClick(edit, '+');
    EXPECT_EQ(edit->text(), QStringLiteral("-5"));
    edit->selectAll();
    // With the whole text selected, '+' replaces it.
    QTest::keyClick(edit, '+');
    EXPECT_EQ(edit->text(), QStringLiteral("+"));
}

TEST_F(FactoryFormTest, CycleAndPastDate)
{
    attach(kNa1);
    open();
    auto* cycle = c<QSpinBox>("SpinEditCaliCycle");
    auto* picker = c<QDateEdit>("DateTimePickerCaliDate");
    // The next date defaults to today plus the 12-month cycle and follows the cycle, so a cycle of
    // 1 gives today plus one month.
    EXPECT_EQ(picker->date(), QDate::currentDate().addMonths(12));
    cycle->setValue(1);
    EXPECT_EQ(picker->date(), QDate::currentDate().addMonths(1));
    picker->setDate(QDate::currentDate().addDays(-1));
    prompt.answerOk();
    // Leaving the picker with yesterday's date shows the box and puts back today plus the cycle.
    form->DateTimePickerCaliDateExit();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("@Vergangenheitsdatum für die Zukunft ist unzulässig!"));
    EXPECT_EQ(picker->date(), QDate::currentDate().addMonths(1));
}

TEST_F(FactoryFormTest, RestoreAndRecordFromTheList)
{
    auto node = attach(kNa1);
    open();
    auto* restore = c<QPushButton>("ButtonRestore");
    prompt.answerOk();
    // With no backup for this transmitter, Restore shows one box, Confirm stays enabled and Record
    // stays hidden.
    restore->click();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("Für diesen Transmitter sind keine Daten vorhanden!"));
    EXPECT_TRUE(c<QPushButton>("btnConfirm")->isEnabled());
    EXPECT_FALSE(c<QPushButton>("ButtonRecord")->isVisible());
    form->close();

    // A calibration left by the window's close after its span step: Cancel's write-back.
    const Registers initial = registers();
    open();
    runTo(3, *node, kNa1);
    EXPECT_FALSE(registers() == initial);
    prompt.answerOk();
    // Closing the window after the span step writes back the initial values as Cancel does, and
    // answers its box.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(registers() == initial);
    // and one completed
    open();
    runTo(4, *node, kNa1);
    confirm();
    const Registers changed = registers();
    EXPECT_FALSE(changed == initial);

    open();
    restore = c<QPushButton>("ButtonRestore");
    restore->click();
    // Row 0 is the heading, row 1 is empty, and the entries start at row 2: entry 1 is the closed
    // run and entry 2 the completed one.
    const QString list = c<QPlainTextEdit>("MemoHint")->toPlainText();
    EXPECT_TRUE(list.startsWith(QStringLiteral("Vorhandene Kalibrierdaten:\n\n1 : "))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("\n2 : ")));
    // the calibration closed early is marked, the completed one is not
    const QStringList rows = list.split(QLatin1Char('\n'));
    EXPECT_TRUE(rows.value(2).endsWith(QStringLiteral("  (abgebrochen)"))) << list.toStdString();
    EXPECT_FALSE(rows.value(3).contains(QStringLiteral("abgebrochen"))) << list.toStdString();
    auto* index = c<QSpinBox>("SpinEditIniIndex");
    EXPECT_TRUE(index->isVisible());
    // The index starts at the newest entry, 2, and Confirm is disabled while the list is shown.
    EXPECT_EQ(index->value(), 2);
    EXPECT_FALSE(c<QPushButton>("btnConfirm")->isEnabled());

    // the record of the chosen calibration, made and handed to the viewer
    QUrl shown;
    // Replaces the viewer call so that the record URL is captured and no document is launched.
    form->openDocument = [&](const QUrl& url) {
        shown = url;
        return true;
    };
    auto* record = c<QPushButton>("ButtonRecord");
    ASSERT_TRUE(record->isVisible());
    record->click();
    EXPECT_EQ(shown.toLocalFile(), CalibrationRecordPath(form->procedure().BackupPath(), 2));
    EXPECT_TRUE(QFileInfo::exists(shown.toLocalFile()));
    EXPECT_EQ(prompt.boxes().size(), 2u); // only the boxes above

    // Entry 1 saved the initial registers before the closed run changed them, so restoring it
    // brings those values back and closes the dialog.
    index->setValue(1);
    restore->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(registers() == initial);
}

// Escape and the window's close control once the initial values were read are Cancel: the same
// box and, byte for byte, the same write-back and resets. Before that they just close.
TEST_F(FactoryFormTest, EscapeOrWindowCloseAfterStep1IsCancel)
{
    // A scripted node that answers only the queued requests, so every frame the dialog sends must
    // match an expectation.
    auto scripted = std::make_shared<ScriptedNode>(bitrateIndex);
    bus().attach(scripted);
    // The identity is filled in by hand, so prepare only has to read the nameplate entries queued
    // below.
    dmu.NodeID = 5;
    dmu.Type = DmuType::NA1X;
    dmu.Version = QStringLiteral("02.00");
    dmu.UnitIndex = 1;
    dmu.RangeEndBar = 10.0;
    auto up = [&](quint16 index, quint8 sub, quint32 value) { scripted->expectUpload(5, index, sub, 0x43, value); };
    // Queues the nameplate reads that prepare makes. It is called again before each open, because
    // each prepare uses them up.
    auto nameplate = [&] {
        up(0x20FE, 60, 5);
        up(0x20FE, 61, 17);
        for (quint8 sub = 72; sub <= 75; ++sub)
            up(0x20FE, sub, quint32('A' + sub - 72));
    };
    enum class Close { EscapeInTheField, Escape, WindowClose };
    for (const Close how : {Close::EscapeInTheField, Close::Escape, Close::WindowClose}) {
        SCOPED_TRACE(int(how));
        // The operator's Escape arrives where the focus is: in the reference field at steps 1 to 3.
        auto closeForm = [&] {
            if (how == Close::EscapeInTheField)
                QTest::keyClick(c<QLineEdit>("edReferenzValue"), Qt::Key_Escape);
            else if (how == Close::Escape)
                QTest::keyClick(form.get(), Qt::Key_Escape);
            else
                form->close();
        };
        prompt.clear();
        nameplate();
        open();
        // Jumps to step 1 without reading anything, so the first close has nothing to write back.
        form->ShowStep(1);
        ASSERT_TRUE(c<QLineEdit>("edReferenzValue")->isVisible());
        closeForm(); // nothing read yet: closes, nothing sent
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(prompt.boxes().empty());

        nameplate();
        open();
        FactoryCalibration& procedure = form->procedure();
        // Marks the procedure as modified with known initial values, so the close must write back
        // 20000 and 30000.
        procedure.Modified = true;
        procedure.InitialZS = 20000;
        procedure.InitialFS = 30000;
        form->ShowStep(2);
        // The values go out high byte first: 20000 is 0x4E20, giving 0x4E and 0x20 on subs 13 and
        // 14, and 30000 is 0x7530, giving 0x75 and 0x30 on subs 15 and 16.
        for (const auto& [sub, value] :
             std::vector<std::pair<quint8, quint8>>{{13, 0x4E}, {14, 0x20}, {15, 0x75}, {16, 0x30}})
            scripted->expectDownload(5, 0x20FE, sub, 0x22, value);
        scripted->expectDownload(5, 0x20FD, 0, 0x22, 0); // ISE reset
        scripted->expect(ksim::CanFrame::make(0, {0x81, 5})); // node reset
        prompt.answerOk();
        closeForm();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), QDialog::Rejected);
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_EQ(prompt.boxes()[0].text,
                  QStringLiteral("@Die ursprünglichen Einstellungen werden ins Gerät zurückgeschrieben "
                                 "und anschl. ein Reset durchgeführt!"));
        // Any request queued but not sent means the write-back or the resets were skipped.
        EXPECT_TRUE(scripted->allConsumed()) << scripted->remaining() << " expected requests never came";
    }
}

// The live reading follows the applied pressure while the dialog waits, and holds while a
// step runs.
TEST_F(FactoryFormTest, LiveReadingFollowsThePressureAndHoldsDuringAStep)
{
    auto node = attach(kK5120);
    open(20.0);
    auto* reading = c<QLabel>("lblLiveReading");
    bus().clearLog();
    form->liveReading().refresh(); // step 0 waits for no pressure: nothing is read
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_EQ(reading->text(), QString());
    runTo(1, *node, kK5120);
    form->liveReading().refresh();
    // At step 1 the reading shows both the field value and the pressure, with three decimals.
    EXPECT_EQ(reading->text().toStdString(), "Now:  field value 10150  pressure 0.030 bar");
    node->setAppliedPressure(10.0);
    form->liveReading().refresh();
    EXPECT_EQ(reading->text().toStdString(), "Now:  field value 59700  pressure 9.940 bar");
    // a hair below zero reads as zero, without a sign
    node->setAppliedPressure(-0.0302);
    form->liveReading().refresh();
    EXPECT_TRUE(reading->text().endsWith(QStringLiteral("  pressure 0.000 bar"))) << reading->text().toStdString();
    node->setAppliedPressure(10.0);

    // a silent transmitter: dashes, and one time-out per reading, not two
    node->setUnplugged(true);
    bus().clearLog();
    form->liveReading().refresh();
    EXPECT_EQ(reading->text().toStdString(), "Now:  field value - - - -  pressure - - - -");
    EXPECT_EQ(hostFrames().size(), 1u);
    EXPECT_TRUE(prompt.boxes().empty());
    node->setUnplugged(false);
    form->liveReading().refresh();
    EXPECT_EQ(reading->text().toStdString(), "Now:  field value 59700  pressure 9.940 bar");

    node->setAppliedPressure(0.0);
    QString during;
    // The refresh inside the running step must still show the earlier reading, even though the
    // applied pressure is now 0.
    prompt.onProcess = [&] {
        form->liveReading().refresh();
        during = reading->text();
    };
    confirm();
    prompt.onProcess = nullptr;
    EXPECT_EQ(during.toStdString(), "Now:  field value 59700  pressure 9.940 bar");
    EXPECT_EQ(form->Step(), 2);
}

// A Close whose closing writes fail keeps the dialog at its last step with the record open; a
// second Close that works completes it and writes the record PDF.
TEST_F(FactoryFormTest, FailedCloseKeepsTheDialogAndTheRecordOpen)
{
    auto node = attach(kK5120);
    open();
    runTo(4, *node, kK5120);
    // Fails one byte of the input offset during the closing writes. Two boxes are answered, the
    // last reporting that the completion failed.
    node->injectAbort(0x20FF, 196, 0x06010002); // one byte of the input offset
    prompt.answerOk(2);
    confirm();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Step(), 4);
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_TRUE(prompt.boxes()[1].text.startsWith(QStringLiteral("@Der Abschluss der Kalibrierung ist fehlgeschlagen")));
    const QString pdf = CalibrationRecordPath(form->procedure().BackupPath(), form->procedure().BackupNumber);
    // The record PDF is written only after a successful completion, and until then the backup
    // entry stays marked incomplete.
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(form->procedure().BackupIncomplete(form->procedure().BackupNumber));

    node->clearInjectedAborts();
    confirm();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_FALSE(form->procedure().BackupIncomplete(form->procedure().BackupNumber));
}

// The German result lines are longer: every one of them is shown whole.
TEST_F(FactoryFormTest, GermanResultShowsEveryLineWhole)
{
    // The language is switched back before the first fatal assertion, so a failure cannot leave
    // later tests with the wrong language.
    TResourceHandler::instance().LanguageIndex = 0;
    auto node = attach(kK5120);
    open();
    runTo(4, *node, kK5120);
    auto* result = c<QPlainTextEdit>("MemoResult");
    const QStringList lines = result->toPlainText().split(QLatin1Char('\n'));
    TResourceHandler::instance().LanguageIndex = 1;
    ASSERT_GE(lines.size(), 8);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Hinterlassen in der Toleranz: oben ±"))) << lines.last().toStdString();
    const QFontMetrics metrics(result->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // The viewport must be tall enough for every line and as wide as the widest one, leaving the
    // vertical scroll bar nothing to scroll.
    EXPECT_GE(result->viewport()->height(), metrics.lineSpacing() * int(lines.size()));
    EXPECT_GE(result->viewport()->width(), widest);
    EXPECT_EQ(result->verticalScrollBar()->maximum(), 0);
}

TEST_F(FactoryFormTest, UnreadableNameplateKeepsTheDialogClosed)
{
    auto node = attach(kNa1);
    // A failed read of sub 72 of object 0x20FE makes prepare fail with one box, and the form is
    // never shown.
    node->injectAbort(0x20FE, 72, 0x06020000); // the head number
    form = std::make_unique<TFactoryCalibrationForm>(prompt);
    prompt.answerOk();
    EXPECT_FALSE(form->prepare(dmu, dir.path()));
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("@Fehler beim Lesen der Kopfnummer!"));
}

TEST_F(FactoryFormTest, PageOpensTheDialog)
{
    attach(kK5120);
    FactoryCalibrationPage page(ctx);
    EXPECT_EQ(page.objectName(), QStringLiteral("tabService"));
    auto* button = child<QPushButton>(&page, "ButtonStartFactoryCalibration");
    EXPECT_EQ(button->text(), tr_id(51));
    QString nameplate;
    // The hook receives the prepared form in place of running it, so the nameplate can be read
    // from it.
    page.runDialog = [&](TFactoryCalibrationForm& f) {
        nameplate = child<QPlainTextEdit>(&f, "MemoLabel")->toPlainText();
    };
    button->click();
    EXPECT_TRUE(nameplate.contains(QStringLiteral("Herstelldatum: "))) << nameplate.toStdString();
}

// Timed bus: resets take the nodes' real boot time, so the waits must cover it.
TEST_F(FactoryFormTest, CalibrationOnTheTimedSimulator)
{
    auto node = attach(kK5120);
    // The timed bus needs a longer SDO timeout and 400 ms waits. Deterministic mode is switched
    // back on at the end for the tests that follow.
    bus().setDeterministic(false);
    dmu.SDOTimeout = 150;
    open(400.0);
    runTo(4, *node, kK5120);
    confirm();
    EXPECT_TRUE(prompt.boxes().empty());
    node->setAppliedPressure(kK5120.end);
    // the timed bus reads with noise: within the procedure's tolerance (ToleranceTest)
    EXPECT_NEAR(node->fieldValue(), 60000, 14);
    bus().setDeterministic(true);
}

// A node ID or type chosen on the development page beside the connection: the identity read for
// the node before is gone, and the dialog and its restore work on the node now addressed, never
// with the other one's file.
TEST_F(FactoryFormTest, NodeOrTypeOverrideKeepsNoIdentityOfTheNodeBefore)
{
    attach(kK5120);
    ksim::TransmitterConfig other;
    other.kind = "5120";
    other.nodeId = 8;
    // A second 5120 with its own node ID and serial number, attached beside the first node.
    other.serialNumber = 7777777;
    other.bitrateIndex = bitrateIndex;
    auto node8 = std::make_shared<ksim::TransmitterNode>(other);
    bus().attach(node8);

    open();
    const QString fileOfNode1 = form->procedure().BackupPath();
    form->close();
    QFile file(fileOfNode1);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Gives the first node's backup file an entry, so a restore that used this file would find
    // data.
    file.write("[1]\r\nDate=14.12.2026 10:15:02\r\nOldKA=1234\r\nOldKB=2\r\n");
    file.close();

    DiversesTab diverses(ctx);
    // Choosing node 8 on the development page marks the serial number and range as unread.
    child<QSpinBox>(&diverses, "SpinEditDivNID")->setValue(8);
    EXPECT_TRUE(dmu.Unread(tCANopenDMU::ReadOfSerialNumber));
    EXPECT_TRUE(dmu.Unread(tCANopenDMU::ReadOfRange));
    const Registers before8 = registers();

    open();
    EXPECT_TRUE(c<QPlainTextEdit>("MemoLabel")->toPlainText().startsWith(QStringLiteral("Seriennummer: 7777777\n")));
    EXPECT_NE(form->procedure().BackupPath(), fileOfNode1);
    prompt.answerOk();
    c<QPushButton>("ButtonRestore")->click();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("Für diesen Transmitter sind keine Daten vorhanden!"));
    // no range read for this node: no calibration either
    confirm(); // step 0: on to point 1
    prompt.answerOk();
    confirm();
    EXPECT_EQ(form->Step(), 1);
    EXPECT_EQ(prompt.boxes().back().text, QStringLiteral("@Fehler beim Lesen des Messbereichs!"));
    form->close();
    EXPECT_TRUE(registers() == before8);
}

} // namespace
