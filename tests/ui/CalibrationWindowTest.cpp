// A whole factory calibration in the window on the built-in simulator and the timed bus, as a
// laboratory tries it without a bench: the simulated bench beside the calibration dialog sets
// the pressure between the steps, and the dialog's live reading follows it.
#include "UiFixture.h"

#include "factory/CalibrationRecord.h"
#include "factory/CalibrationRegisters.h"
#include "factory/FactoryCalibration.h"
#include "ui/FactoryCalibrationDialog.h"
#include "ui/FactoryCalibrationPage.h"
#include "ui/LiveReadingBar.h"
#include "ui/SimulatedBenchDialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {

class CalibrationWindowTest : public UiFixture {
protected:
    void TearDown() override
    {
        bus().setDeterministic(true);
        UiFixture::TearDown();
    }
    // A click as the window system delivers it, so a window that a modal dialog blocks does not
    // get it (QTest's clicks on a widget skip that check).
    static void operatorClick(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QWidget* top = widget->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
    }
    // The field value the dialog's live reading shows, -1 while it shows none.
    static int liveFieldValue(QWidget& form)
    {
        const QString text = form.findChild<QLabel*>(QStringLiteral("lblLiveReading"))->text();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("field value (\\d+)")).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
};

TEST_F(CalibrationWindowTest, WholeCalibrationWithTheBenchBesideTheDialog)
{
    writeSettings(QStringLiteral("[Global]\nLanguage=1\nTimeout=150\nDKDLabor=1\n"));
    auto node = attach("NA1XV1", 5, 3.0);
    node->setSensorError(150.0, -300.0, 0.0005); // as it leaves the factory, not exact
    bus().setDeterministic(false);
    create();
    prompt.answerOk(); // an N-A1 V1 has no user adjustment (text 47); its factory calibration is here
    openAndConnect(5);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    prompt.clear();
    auto* page = window->findChild<FactoryCalibrationPage*>();
    ASSERT_NE(page, nullptr);

    QString backupPath;
    int backupNumber = 0;
    page->runDialog = [&](TFactoryCalibrationForm& form) {
        form.procedure().link.applyWaitMs = 300; // longer than the node's boot
        form.liveReading().setInterval(100);
        form.show(); // modal to the window, as Execute shows it
        ASSERT_EQ(form.windowModality(), Qt::WindowModal);
        auto* confirm = form.findChild<QPushButton*>(QStringLiteral("btnConfirm"));

        // the bench, opened from the dialog, is a window of its own and takes the operator's clicks
        operatorClick(form.findChild<QPushButton*>(QStringLiteral("btnSimulatedBench")));
        auto* bench = SimulatedBenchDialog::current();
        ASSERT_NE(bench, nullptr);
        ASSERT_TRUE(bench->isVisible());
        EXPECT_EQ(bench->findChild<QComboBox*>(QStringLiteral("cbBenchNode"))->currentData().toInt(), 5);
        auto* pressure = bench->findChild<QDoubleSpinBox*>(QStringLiteral("SpinBenchPressure"));
        auto* apply = bench->findChild<QPushButton*>(QStringLiteral("btnBenchApply"));
        auto applyOnBench = [&](double bar) {
            pressure->setValue(bar);
            operatorClick(apply);
            ASSERT_EQ(node->appliedPressure(), bar) << "the bench did not take the click";
        };

        operatorClick(confirm); // step 0: cycle set, on to point 1
        ASSERT_EQ(form.Step(), 1);
        const struct {
            double bar;
            int from, to; // where the live reading must get to before the operator confirms
        } points[] = {{0.0, 10100, 10200}, {10.0, 59600, 59800}, {0.0, 10100, 10400}};
        for (const auto& p : points) {
            const int step = form.Step();
            applyOnBench(p.bar);
            auto settled = [&] { return liveFieldValue(form) >= p.from && liveFieldValue(form) <= p.to; };
            QElapsedTimer waited;
            waited.start();
            while (!settled() && waited.elapsed() < 3000)
                QTest::qWait(20);
            ASSERT_TRUE(settled()) << "live reading: field value " << liveFieldValue(form);
            operatorClick(confirm);
            ASSERT_EQ(form.Step(), step + 1) << prompt.boxes().size() << " boxes";
        }
        ASSERT_EQ(form.Step(), 4);
        EXPECT_TRUE(form.findChild<QPlainTextEdit*>(QStringLiteral("MemoResult"))->toPlainText().startsWith("ZS "));
        backupPath = form.procedure().BackupPath();
        backupNumber = form.procedure().BackupNumber;
        operatorClick(confirm);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Accepted);
    };
    click("ButtonStartFactoryCalibration");
    EXPECT_TRUE(prompt.boxes().empty()) << boxTexts().join(QLatin1Char('|')).toStdString();

    // Within the procedure's tolerance for ZS/FS with noise (ToleranceTest), and on record.
    node->setAppliedPressure(0.0);
    EXPECT_NEAR(node->fieldValue(), 10000, 10);
    node->setAppliedPressure(10.0);
    EXPECT_NEAR(node->fieldValue(), 60000, 27);
    EXPECT_TRUE(QFileInfo::exists(CalibrationRecordPath(backupPath, backupNumber))) << backupPath.toStdString();
    window.reset();
    EXPECT_EQ(SimulatedBenchDialog::current(), nullptr) << "the bench goes with its window";
}

} // namespace
