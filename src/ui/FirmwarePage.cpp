/*
 * Lays out the firmware tab and drives its two actions, loading a HEX file and programming the
 * transmitter, through the shared FirmwareImages object. That object reports file reads, progress
 * and result lines by signal, and the constructor routes them to the path label, the progress bar
 * and the message list. Each click handler turns buttons off first and hands its work to
 * runGuarded, whose second callback turns them back on. The verdict label is cleared when a new
 * file comes in or programming starts, then set green or red from the ProgrammingOutcome.
 */
#include "ui/FirmwarePage.h"

#include "firmware/FirmwareImages.h"
#include "firmware/FirmwareProgrammer.h"
#include "ui/BootloaderToolsTab.h"
#include "ui/HandlerGuard.h"
#include "ui/ProgrammingGate.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

FirmwarePage::FirmwarePage(MainWindowContext& context, QWidget* parent)
    : DevicePage(context, parent), m_images(context.firmwareImages())
{
    setObjectName(QStringLiteral("tabBootloader"));
    // The firmware tabs' texts are fixed German words in every language.
    btnLoadHexFile = new QPushButton(QStringLiteral("Lade HEX-Datei..."), this);
    btnLoadHexFile->setObjectName(QStringLiteral("btnLoadHexFile"));
    LabelHexFilePfad = new QLabel(QStringLiteral("- - - -"), this);
    LabelHexFilePfad->setObjectName(QStringLiteral("LabelHexFilePfad"));
    LabelHexFilePfad->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelHexFilePfad->setWordWrap(true);
    btnProgrammieren = new QPushButton(QStringLiteral("Programmieren"), this);
    btnProgrammieren->setObjectName(QStringLiteral("btnProgrammieren"));
    // Programming stays off until btnLoadHexFileClick finds valid firmware in a loaded file.
    btnProgrammieren->setEnabled(false);
    ProgressBarProgrammieren = new QProgressBar(this);
    ProgressBarProgrammieren->setObjectName(QStringLiteral("ProgressBarProgrammieren"));
    ProgressBarProgrammieren->setTextVisible(false);
    ProgressBarProgrammieren->setRange(0, 100);
    ProgressBarProgrammieren->setValue(0);
    LabelUpdateResult = new QLabel(this);
    LabelUpdateResult->setObjectName(QStringLiteral("LabelUpdateResult"));
    LabelUpdateResult->setWordWrap(true);
    LabelUpdateResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* linesCaption = new QLabel(QStringLiteral("Meldungen:"), this);
    linesCaption->setObjectName(QStringLiteral("LabelMeldungen"));
    MemoUpdateResult = new QPlainTextEdit(this);
    MemoUpdateResult->setObjectName(QStringLiteral("MemoUpdateResult"));
    MemoUpdateResult->setReadOnly(true);
    MemoUpdateResult->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* grid = new QGridLayout;
    grid->addWidget(btnLoadHexFile, 0, 0);
    grid->addWidget(LabelHexFilePfad, 0, 1);
    grid->addWidget(btnProgrammieren, 1, 0);
    grid->addWidget(ProgressBarProgrammieren, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(LabelUpdateResult);
    layout->addWidget(linesCaption);
    layout->addWidget(MemoUpdateResult, 1);

    connect(btnLoadHexFile, &QPushButton::clicked, this, [this] { btnLoadHexFileClick(); });
    connect(btnProgrammieren, &QPushButton::clicked, this, [this] { btnProgrammierenClick(); });
    // A new file, read or not, makes the name and the verdict of the previous one stale.
    connect(&m_images, &FirmwareImages::hexFileRead, this, [this](const QString& path) {
        LabelHexFilePfad->setText(path);
        clearVerdict();
    });
    connect(&m_images, &FirmwareImages::hexFileFailed, this, [this] {
        LabelHexFilePfad->setText(QStringLiteral("- - - -"));
        clearVerdict();
    });
    // Both progress signals go straight to the bar's slots, so FirmwareImages sets range and
    // value; the 0 to 100 setup only holds until it first reports.
    connect(&m_images, &FirmwareImages::progressRangeChanged, ProgressBarProgrammieren, &QProgressBar::setRange);
    connect(&m_images, &FirmwareImages::progressChanged, ProgressBarProgrammieren, &QProgressBar::setValue);
    connect(&m_images, &FirmwareImages::resultLineReported, this, [this](const QString& line) {
        MemoUpdateResult->appendPlainText(line);
        // Moving the scroll bar to its maximum after each append keeps the newest result line in
        // view.
        MemoUpdateResult->verticalScrollBar()->setValue(MemoUpdateResult->verticalScrollBar()->maximum());
    });
}

void FirmwarePage::btnLoadHexFileClick()
{
    // Both buttons are off while the file loads; the cleanup callback restores only the load
    // button, and programming comes back only for valid firmware.
    btnLoadHexFile->setEnabled(false);
    btnProgrammieren->setEnabled(false);
    runGuarded(
        m_ctx.prompt(),
        [&] {
            // validFirmware is checked after the read, so a file that fails to read or holds no
            // valid firmware leaves programming off and shows a notice.
            m_images.ReadImageFile(m_ctx.chooseOpenFile(BootloaderToolsTab::hexFileFilter()));
            if (m_images.validFirmware())
                btnProgrammieren->setEnabled(true);
            else
                m_ctx.prompt().information(QStringLiteral("kein gültiges HEX-File!"));
        },
        [&] { btnLoadHexFile->setEnabled(true); });
}

void FirmwarePage::clearVerdict()
{
    LabelUpdateResult->clear();
    // Resetting the style sheet drops the green or red colour left by the last outcome.
    LabelUpdateResult->setStyleSheet(QString());
}

void FirmwarePage::btnProgrammierenClick()
{
    btnLoadHexFile->setEnabled(false);
    btnProgrammieren->setEnabled(false);
    clearVerdict();
    runGuarded(
        m_ctx.prompt(),
        [&] {
            // The gate is a local of this lambda, so it exists for the whole Update call and goes
            // out of scope right after it.
            ProgrammingGate gate(window(), m_images);
            const ProgrammingOutcome outcome = FirmwareProgrammer(m_images).Update(
                m_ctx.dmu(), m_ctx.prompt(), m_images.ProgramImage, m_images.ConfigImage, m_images.choice);
            if (outcome.succeeded()) {
                LabelUpdateResult->setText(
                    QStringLiteral("Update erfolgreich: Programm Memory programmiert und verifiziert. "
                                   "Nach einem Reset startet die neue Firmware."));
                LabelUpdateResult->setStyleSheet(QStringLiteral("color: #1a7f1a; font-weight: bold;"));
            } else {
                // An outcome that did not succeed with zero errors means no memory was chosen;
                // otherwise the count and the first error are shown, e.g. 2 errors give "Update
                // fehlgeschlagen (2 Fehler):" followed by firstError.
                LabelUpdateResult->setText(
                    outcome.errors == 0
                        ? QStringLiteral("Update nicht ausgeführt: kein Speicher zum Programmieren gewählt.")
                        : QStringLiteral("Update fehlgeschlagen (%1 Fehler):%2").arg(outcome.errors).arg(outcome.firstError));
                LabelUpdateResult->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
            }
        },
        [&] {
            // Both buttons come back whatever the outcome, so the same file can be programmed
            // again.
            btnLoadHexFile->setEnabled(true);
            btnProgrammieren->setEnabled(true);
        });
}
