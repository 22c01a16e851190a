/*
 * Builds the factory calibration tab, whose one button runs the calibration dialog inside
 * runGuarded and afterwards reports the record file the dialog wrote, if it wrote one.
 */
#include "ui/FactoryCalibrationPage.h"

#include "app/CaptionTexts.h"
#include "ui/FactoryCalibrationDialog.h"
#include "ui/HandlerGuard.h"
#include "ui/WindowStatusBar.h"

#include <QPushButton>
#include <QVBoxLayout>

FactoryCalibrationPage::FactoryCalibrationPage(MainWindowContext& context, QWidget* parent)
    : DevicePage(context, parent), ButtonStartFactoryCalibration(new QPushButton(this))
{
    setObjectName(QStringLiteral("tabService"));
    ButtonStartFactoryCalibration->setObjectName(QStringLiteral("ButtonStartFactoryCalibration"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ButtonStartFactoryCalibration, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    connect(ButtonStartFactoryCalibration, &QPushButton::clicked, this, [this] { ButtonStartFactoryCalibrationClick(); });
    applyTexts();
}

void FactoryCalibrationPage::applyTexts() { ButtonStartFactoryCalibration->setText(tr_id(51)); }

void FactoryCalibrationPage::ButtonStartFactoryCalibrationClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        TFactoryCalibrationForm form(m_ctx.prompt(), this);
        // Without a test hook the dialog runs through Execute; with one, prepare sets it up and
        // the hook runs it only when prepare returns true.
        if (!runDialog)
            form.Execute(m_ctx.dmu());
        else if (form.prepare(m_ctx.dmu()))
            runDialog(form);
        // An empty recordPath means Close wrote no record, so no note is shown.
        if (!form.recordPath().isEmpty())
            m_ctx.showFileNote(localStatusText("Kalibrierprotokoll geschrieben", "Calibration record written"),
                               form.recordPath());
    });
}
