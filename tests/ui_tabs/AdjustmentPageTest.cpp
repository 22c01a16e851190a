/*
 * Tests the adjustment page and the two-point calibration dialog against transmitters on the
 * simulated bus, with the scripted prompt answering and recording message boxes. Each test
 * connects a node through the tabs fixture, then builds either the page (makePage, which also
 * signals the connection) or the dialog (open, which prepares it from the shared device object and
 * shows it). Answers must be queued on the prompt before the click that raises their box. Effects
 * on the bus are checked through the logged host frames. A final table test drives the
 * reference-field key filter directly.
 */
#include "ScriptedNode.h"
#include "TabsFixture.h"

#include "app/CaptionTexts.h"
#include "ui/AdjustmentPage.h"
#include "ui/CalibrationDialog.h"
#include "ui/ReferenceEntry.h"
#include "ui/LiveReadingBar.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace {

using Kind = UserPrompt::Kind;
using Answer = UserPrompt::Answer;

class AdjustmentTest : public TabsTest {
protected:
    void makePage()
    {
        page = std::make_unique<AdjustmentPage>(ctx);
        // nodeConnected is called right after construction, so the controls are set for the type
        // connectNode left in the device object.
        page->nodeConnected();
    }
    template <typename T>
    T* c(const char* name) { return child<T>(page.get(), name); }

    std::unique_ptr<AdjustmentPage> page;
};

TEST_F(AdjustmentTest, MethodChoiceShowsOneGroup)
{
    connectNode("5120");
    makePage();
    auto* offset = c<QGroupBox>("GroupBoxZeroOffset");
    auto* scaling = c<QGroupBox>("GroupBoxInputScaling");
    EXPECT_TRUE(c<QRadioButton>("RadioGroupCaliMethodItem1")->isChecked());
    EXPECT_TRUE(offset->isHidden());
    EXPECT_FALSE(scaling->isHidden());
    page->resize(640, 480);
    page->show();
    // Activating the layout first makes y() reflect the current visibility, not the previous
    // layout pass.
    auto dateTop = [&] {
        page->layout()->activate();
        return c<QWidget>("GroupBoxCalibrationDate")->y();
    };
    // Measured with the scaling group shown; switching to the offset group must leave the date
    // group's top unchanged.
    const int scalingTop = dateTop();
    c<QRadioButton>("RadioGroupCaliMethodItem0")->click();
    EXPECT_FALSE(offset->isHidden());
    EXPECT_TRUE(scaling->isHidden());
    EXPECT_EQ(dateTop(), scalingTop) << "the date group stays where it was";
}

// "-0,5" typed with the German keyboard habit: the key filter turns "," into the
// decimal separator; the value goes to the transmitter in bar.
TEST_F(AdjustmentTest, OffsetTypedWithGermanCommaIsWrittenInBar)
{
    LocaleScope german(QLocale::German, QLocale::Germany);
    struct Case {
        int unit;
        double bar;
    };
    // Index 1 takes the typed value as bar. The factor 0.0689475729 converts psi to bar, so for
    // index 6 the typed -0.5 is expected back as -0.5 × 0.0689475729 ≈ -0.0345 bar.
    for (const Case& tc : {Case{1, -0.5}, Case{6, -0.5 * 0.0689475729}}) {
        SCOPED_TRACE(tc.unit);
        // Each case starts from an empty bus and prompt, so the earlier case's node and boxes do
        // not count.
        bus().detachAll();
        prompt.clear();
        connectNode("5120");
        makePage();
        c<QRadioButton>("RadioGroupCaliMethodItem0")->click();
        auto* edit = c<QLineEdit>("EditBoxZeroOffset");
        auto* write = c<QPushButton>("btnWriteZeroOffset");
        c<QComboBox>("ComboBoxUnitCalibration")->setCurrentIndex(tc.unit);
        edit->setFocus();
        // The key filter drops the 'x' and turns '.' into the German ',', which leaves '-0,5'.
        QTest::keyClicks(edit, QStringLiteral("-0.5x"));
        EXPECT_EQ(edit->text(), QStringLiteral("-0,5"));
        ASSERT_TRUE(write->isEnabled());

        // Queued before the click, so the confirmation box (text 151) that the write raises takes
        // this Yes.
        prompt.answer(Answer::Yes);
        write->click();
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_EQ(prompt.boxes()[0].kind, Kind::Confirmation);
        EXPECT_EQ(prompt.boxes()[0].text, tr_id(151));
        EXPECT_TRUE(sentNodeReset(1));

        // Stored and reset: the transmitter keeps the offset.
        double bar = 0;
        quint32 status = 0;
        // Read back through the device object after the reset; the 1e-4 tolerance covers rounding
        // in the unit conversion.
        ASSERT_EQ(dmu.ReadZeroOffset(bar, status), 0);
        EXPECT_NEAR(bar, tc.bar, 1e-4);
    }
}

TEST_F(AdjustmentTest, ReadOffsetFailureShowsNoValueAndDisablesWrite)
{
    auto node = connectNode("5120");
    makePage();
    auto* edit = c<QLineEdit>("EditBoxZeroOffset");
    edit->setText(QStringLiteral("1.5"));
    EXPECT_TRUE(c<QPushButton>("btnWriteZeroOffset")->isEnabled());
    // Unplugging makes the next read fail, and one Ok is queued for the resulting error box (text
    // 145).
    node->setUnplugged(true);
    prompt.answerOk();
    c<QPushButton>("btnReadZeroOffset")->click();
    EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(145)});
    // On failure the field shows the placeholder, and the write button, which follows the field,
    // is disabled.
    EXPECT_EQ(edit->text(), QStringLiteral("- - - -"));
    EXPECT_FALSE(c<QPushButton>("btnWriteZeroOffset")->isEnabled());
}

TEST_F(AdjustmentTest, AutoZeroCancelConfirmAndDiscard)
{
    struct Case {
        const char* name;
        Answer first;            // to text 150
        Answer store;            // to text 151 (when asked)
        bool stores, resets;
    };
    // The second answer is queued only when the first is Ok, because a cancelled text 150 never
    // reaches text 151. A discard still resets but does not store; a cancel sends no frames at
    // all.
    const Case cases[] = {
        {"cancelled", Answer::Cancel, Answer::Cancel, false, false},
        {"confirmed and stored", Answer::Ok, Answer::Yes, true, true},
        {"confirmed, discarded", Answer::Ok, Answer::Cancel, false, true},
    };
    connectNode("5120");
    makePage();
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The page and node are reused across the three cases, so the prompt and bus log are
        // cleared for each case.
        prompt.clear();
        bus().clearLog();
        prompt.answer(tc.first);
        if (tc.first == Answer::Ok)
            prompt.answer(tc.store);
        c<QPushButton>("btnAutoZero")->click();
        EXPECT_EQ(prompt.boxes().front().text, tr_id(150));
        EXPECT_EQ(prompt.boxes().front().buttons, UserPrompt::Buttons::OkCancel);
        // The download to 0x1010/1 is what the stores column tracks, and the node reset is what
        // the resets column tracks.
        EXPECT_EQ(sentDownloadTo(0x1010, 1), tc.stores);
        EXPECT_EQ(sentNodeReset(1), tc.resets);
        if (tc.first == Answer::Cancel) {
            EXPECT_TRUE(hostFrames().empty());
        }
    }
}

TEST_F(AdjustmentTest, NA1V1KeepsAdjustmentButtonsDisabled)
{
    // With firmware 01.05 on this type, all four adjustment buttons stay disabled even with a
    // value in the offset field.
    connectNode("NA1XV1", "01.05");
    makePage();
    c<QLineEdit>("EditBoxZeroOffset")->setText(QStringLiteral("1"));
    for (const char* name : {"btnReadZeroOffset", "btnWriteZeroOffset", "btnAutoZero", "btnStartCalibration"})
        EXPECT_FALSE(c<QPushButton>(name)->isEnabled()) << name;
}

// nextShown covers the four next-date controls. format is the last-date picker's display format;
// it is null where the group is hidden, and then it is not checked.
struct DateCase {
    const char* kind;
    bool groupShown, nextShown;
    const char* format;
};

TEST_F(AdjustmentTest, TabShowSetsUpDateGroupPerType)
{
    const DateCase cases[] = {
        {"NA1X", true, true, "MM.yyyy"},
        {"NA2X", true, false, "dd.MM.yyyy"},
        {"K-6X", true, true, "dd.MM.yyyy"},
        {"foreign", false, false, nullptr},
    };
    for (const DateCase& tc : cases) {
        SCOPED_TRACE(tc.kind);
        bus().detachAll();
        prompt.clear();
        ksim::TransmitterConfig config;
        config.kind = tc.kind;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        quint32 status = 0;
        // When ConnectNode reports failure, the type is set by hand to one without stored dates.
        if (!dmu.ConnectNode(1, status, nullptr))
            dmu.Type = DmuType::RTX_J1939; // a type with no stored dates
        makePage();
        // The log is cleared after makePage, so only frames from tabCalibrationShow count; dates
        // are read only where the group shows.
        bus().clearLog();
        page->tabCalibrationShow();
        EXPECT_EQ(!c<QGroupBox>("GroupBoxCalibrationDate")->isHidden(), tc.groupShown);
        for (const char* name : {"dtpNextCalDate", "dtpNextCalibrationDateDMU", "lblNextCalDateNew", "lblNextCalibrationDate"})
            EXPECT_EQ(c<QWidget>(name)->isVisibleTo(page.get()), tc.nextShown) << name;
        if (tc.format) {
            EXPECT_EQ(c<QDateEdit>("dtpLastCalDate")->displayFormat(), QLatin1String(tc.format));
        }
        EXPECT_EQ(hostFrames().empty(), !tc.groupShown); // dates read only where stored
        EXPECT_TRUE(prompt.boxes().empty());
    }
}

TEST_F(AdjustmentTest, WrittenDatesAreReadBackIntoTheStoredPickers)
{
    connectNode("K-6X");
    makePage();
    page->tabCalibrationShow();
    // Dates relative to today keep the test independent of the day it runs.
    c<QDateEdit>("dtpLastCalDate")->setDate(QDate::currentDate().addDays(-3));
    c<QDateEdit>("dtpNextCalDate")->setDate(QDate::currentDate().addDays(200));
    c<QPushButton>("btnWriteCalibrationDate")->click();
    EXPECT_EQ(c<QDateEdit>("dtpLastCalibrationDateDMU")->date(), QDate::currentDate().addDays(-3));
    EXPECT_EQ(c<QDateEdit>("dtpNextCalibrationDateDMU")->date(), QDate::currentDate().addDays(200));
    // Writing dates neither stores parameters nor resets the node.
    EXPECT_FALSE(sentNodeReset(1));
    EXPECT_FALSE(sentDownloadTo(0x1010, 1));
}

// ---- two-point dialog ----

class CalibrationFormTest : public TabsTest {
protected:
    void open()
    {
        form = std::make_unique<TCalibrationForm>(prompt);
        form->prepare(dmu);
        // Step() and the field contents are checked only after this first show, because it is the
        // show that sets up step 0.
        form->show(); // first activation sets up step 0
    }
    template <typename T>
    T* c(const char* name) { return child<T>(form.get(), name); }

    std::unique_ptr<TCalibrationForm> form;
};

TEST_F(CalibrationFormTest, ThreeStepsStoreWithNewDates)
{
    auto node = connectNode("NA1X", "02.00");
    open();
    auto* edit = c<QLineEdit>("edReferenzValue");
    auto* confirm = c<QPushButton>("btnConfirm");
    EXPECT_FALSE(c<QWidget>("PanelCaliCycle")->isHidden());
    EXPECT_EQ(form->Step(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("0.000"));
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_EQ(confirm->text(), tr_id(101));

    confirm->click();
    ASSERT_EQ(form->Step(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("10.000"));
    EXPECT_EQ(confirm->text(), tr_id(109));
    EXPECT_TRUE(c<QPlainTextEdit>("MemoHint")->toPlainText().startsWith(tr_id(110)));

    confirm->click();
    ASSERT_EQ(form->Step(), 2);
    EXPECT_TRUE(edit->isHidden());
    // A cycle of 6 is checked below as today plus six months. Run in month 3 of year Y, the next
    // date falls in month 9 of Y, so 0x2204 = Y, 0x2205 = 9 and 0x2202 = 3; run in month 8, it
    // rolls over to month 2 of Y+1.
    c<QSpinBox>("SpinEditCaliCycle")->setValue(6);

    prompt.answerOk(); // text 123
    bus().clearLog();
    confirm->click();
    EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(123)});
    EXPECT_TRUE(sentDownloadTo(0x1010, 1));
    EXPECT_TRUE(sentNodeReset(1));
    EXPECT_EQ(form->result(), QDialog::Accepted);
    const QDate next = QDate::currentDate().addMonths(6);
    EXPECT_EQ(node->readObject(0x2204, 0), quint32(next.year()));
    EXPECT_EQ(node->readObject(0x2205, 0), quint32(next.month()));
    EXPECT_EQ(node->readObject(0x2202, 0), quint32(QDate::currentDate().month()));
}

// Enter confirms a step in the factory calibration only; here a point is sent by Confirm alone.
TEST_F(CalibrationFormTest, EnterInTheReferenceFieldSendsNoPoint)
{
    connectNode("5120");
    open();
    auto* edit = c<QLineEdit>("edReferenzValue");
    bus().clearLog();
    // Return and Enter are distinct keys, so both are tried; neither may advance the step, send a
    // frame or raise a box.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(form->Step(), 0);
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(CalibrationFormTest, FailingSecondPointKeepsStepAndCancelResets)
{
    auto node = connectNode("5120");
    open();
    auto* confirm = c<QPushButton>("btnConfirm");
    confirm->click();
    ASSERT_EQ(form->Step(), 1);
    // The injected abort fails the second point. The step stays at 1, and the one queued Ok
    // answers error text 122.
    node->injectAbort(0x6123, -1, ksim::abort_code::kValueRange);
    prompt.answerOk();
    confirm->click();
    EXPECT_EQ(form->Step(), 1);
    EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(122)});

    prompt.clear();
    bus().clearLog();
    prompt.answerOk();
    // Cancel after a failed point still resets the node but does not store.
    c<QPushButton>("btnCancel")->click();
    EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(126)});
    EXPECT_TRUE(sentNodeReset(1));
    EXPECT_FALSE(sentDownloadTo(0x1010, 1));
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

// Closing with the window control or Escape: before a point was sent the dialog just closes;
// afterwards it does what Cancel does (text 126 and a reset), so no point stays in the RAM of
// the transmitter unseen.
TEST_F(CalibrationFormTest, WindowCloseAndEscapeResetOnceAPointWasSent)
{
    connectNode("5120");
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "window close");
        open();
        bus().clearLog();
        // Both arms of a conditional expression must have one type, so close()'s bool result is
        // cast to void to match keyClick.
        escape ? QTest::keyClick(form.get(), Qt::Key_Escape) : void(form->close());
        EXPECT_EQ(form->result(), QDialog::Rejected);
        // Before any point is sent, closing sends nothing and raises no box.
        EXPECT_TRUE(hostFrames().empty());
        EXPECT_TRUE(prompt.boxes().empty());

        open();
        c<QPushButton>("btnConfirm")->click();
        ASSERT_EQ(form->Step(), 1);
        bus().clearLog();
        prompt.answerOk();
        escape ? QTest::keyClick(form.get(), Qt::Key_Escape) : void(form->close());
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), QDialog::Rejected);
        EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(126)});
        const auto frames = hostFrames();
        ASSERT_EQ(frames.size(), 1u);
        // Frames are compared through describe(), so a mismatch prints both frames readably.
        EXPECT_EQ(describe(frames[0]), describe(ksim::CanFrame::make(0, {0x81, 1})));
        // Cleared so the next iteration's empty-box checks start fresh.
        prompt.clear();
    }
}

// The live reading at both points, in the unit the dialog shows; the store step reads nothing.
TEST_F(CalibrationFormTest, LiveReadingAtThePointsInTheChosenUnit)
{
    ksim::TransmitterConfig config;
    config.kind = "5120";
    config.bitrateIndex = bitrateIndex;
    config.source = "constant";
    auto node = connectNode(config);
    open();
    auto* reading = c<QLabel>("lblLiveReading");
    node->setAppliedPressure(0.0);
    // refresh is called directly, so the label reflects the applied pressure before it is read.
    form->liveReading().refresh();
    EXPECT_EQ(reading->text().toStdString(), "Now:  field value 10150  pressure 0.030 bar");
    c<QPushButton>("btnConfirm")->click();
    ASSERT_EQ(form->Step(), 1);
    node->setAppliedPressure(10.0);
    form->liveReading().refresh();
    // point 1 taught 0 bar where the transmitter read 0.030 bar
    EXPECT_EQ(reading->text().toStdString(), "Now:  field value 59700  pressure 9.910 bar");
    // 143.73 psi is the 9.910 bar above divided by 0.0689475729 (9.910 / 0.0689475729 ≈ 143.73),
    // with the same field value.
    c<QComboBox>("ComboBoxUnit")->setCurrentIndex(6); // psi
    form->liveReading().refresh();
    EXPECT_EQ(reading->text().toStdString(), "Now:  field value 59700  pressure 143.73 psi");

    c<QPushButton>("btnConfirm")->click();
    ASSERT_EQ(form->Step(), 2);
    bus().clearLog();
    form->liveReading().refresh();
    // At the store step, refresh sends nothing and blanks the label.
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_EQ(reading->text(), QString());
}

TEST_F(CalibrationFormTest, UnitChangeReplacesValueInStepZeroOnly)
{
    connectNode("5120");
    open();
    auto* edit = c<QLineEdit>("edReferenzValue");
    auto* unit = c<QComboBox>("ComboBoxUnit");
    edit->setText(QStringLiteral("0.2"));
    unit->setCurrentIndex(0); // Pa
    form->ComboBoxUnitChange();
    EXPECT_EQ(edit->text(), QStringLiteral("0")); // range start 0 bar in Pa
    c<QPushButton>("btnConfirm")->click();
    ASSERT_EQ(form->Step(), 1);
    // step 1 starts again in the transmitter's own unit
    EXPECT_EQ(unit->currentIndex(), 1);
    unit->setCurrentIndex(0);
    form->ComboBoxUnitChange();
    // 1000000 Pa equals 10 bar.
    EXPECT_EQ(edit->text(), QStringLiteral("1000000"));
}

// caret, selStart and selLen describe the field before the key. expect is the character let
// through, and QChar(8) passes a backspace.
struct KeyCase {
    const char* name;
    const char* text;
    int caret, selStart, selLen;
    char key;
    QChar expect; // QChar() dropped
};

TEST(ReferenceKeyFilter, Table)
{
    // The separator handed to the filter is ',' as under a German locale, so '.' is mapped onto
    // it.
    const QChar dec = QLatin1Char(',');
    const KeyCase cases[] = {
        {"digit", "12", 2, 2, 0, '3', QLatin1Char('3')},
        {"backspace", "12", 2, 2, 0, '\b', QChar(8)},
        {"minus at start of empty text", "", 0, 0, 0, '-', QLatin1Char('-')},
        {"plus in the middle", "12", 1, 1, 0, '+', QChar()},
        {"second sign at start", "-12", 0, 0, 0, '-', QChar()},
        {"minus replaces whole selection", "-12", 0, 0, 3, '-', QLatin1Char('-')},
        {"point becomes separator", "12", 2, 2, 0, '.', dec},
        {"second separator", "1,2", 3, 3, 0, ',', QChar()},
        {"separator over selected separator", "1,2", 1, 1, 1, '.', dec},
        {"enter", "1", 1, 1, 0, '\r', QChar()},
        {"paste shortcut", "1", 1, 1, 0, '\x16', QChar()},
        {"letter", "1", 1, 1, 0, 'e', QChar()},
    };
    // Read together, the rows give these rules. A sign is allowed only at position 0 and only if
    // no sign stays outside the selection. A separator is allowed only if none stays outside the
    // selection. Enter, the paste control character and letters are dropped.
    for (const KeyCase& tc : cases)
        EXPECT_EQ(FilterReferenceKey(QLatin1String(tc.text), tc.caret, tc.selStart, tc.selLen, QLatin1Char(tc.key), dec),
                  tc.expect)
            << tc.name;
}

} // namespace
