/*
 * Shows the profile EEPROM of the connected transmitter as a labelled text listing. Clicking Show
 * calls BuildEepromListing, which calls back once per subindex; the callback feeds a BusLoop that
 * shows progress out of 256 and can be stopped. The returned lines are joined into the read-only,
 * non-wrapping pane. Types without a profile EEPROM get a notice and nothing is read.
 */
#include "ui/Eeprom2Tab.h"

#include "common/UserPrompt.h"
#include "tools/EepromEditor.h"
#include "tools/EepromListing.h"
#include "transmitter/CANopenDMU.h"
#include "ui/BusLoop.h"
#include "ui/HandlerGuard.h"
#include "ui/WindowStatusBar.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

Eeprom2Tab::Eeprom2Tab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("TabSheetEEPROM2"));
    ButtonShow = new QPushButton(QStringLiteral("ButtonShow"), this);
    ButtonShow->setObjectName(QStringLiteral("ButtonShow"));
    MemoEEPROMText = new QPlainTextEdit(this);
    MemoEEPROMText->setObjectName(QStringLiteral("MemoEEPROMText"));
    MemoEEPROMText->setReadOnly(true);
    MemoEEPROMText->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoEEPROMText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoEEPROMText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab stops as in the listing's home: the labels carry their own tabs to line up the values.
    MemoEEPROMText->setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 8);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonShow);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(MemoEEPROMText, 1);

    connect(ButtonShow, &QPushButton::clicked, this, [this] { ButtonShowClick(); });
}

void Eeprom2Tab::ButtonShowClick()
{
    UserPrompt& prompt = m_ctx.prompt();
    runGuarded(
        prompt,
        [&] {
            // The pane is cleared before the type check, so an old listing never stays on screen
            // next to a refusal.
            MemoEEPROMText->clear();
            if (!HasProfileEeprom(m_ctx.dmu().Type)) {
                prompt.information(QStringLiteral("im Moment nur N-A2"));
                return;
            }
            // The read processes messages between bytes: no second listing inside the first.
            ButtonShow->setEnabled(false);
            BusLoop loop(m_ctx, localStatusText("EEPROM-Auflistung", "EEPROM listing"));
            // at keeps the last subindex handed to the callback, for the stop line; the callback
            // passes loop.next's result back to BuildEepromListing.
            int at = 0;
            MemoEEPROMText->setPlainText(BuildEepromListing(m_ctx.dmu(), nullptr, [&](int subindex) {
                                             at = subindex;
                                             return loop.next(subindex, 256);
                                         }).join(QLatin1Char('\n')));
            // Both placeholders are %1, so the same subindex fills the address and the count: a
            // stop at 37 reads "address 37 (37 of 256 read)". The line is appended under the
            // listing only when reportStop returns text.
            if (const QString line = loop.reportStop(
                    localStatusText("Adresse %1 (%1 von 256 gelesen)", "address %1 (%1 of 256 read)").arg(at));
                !line.isEmpty())
                MemoEEPROMText->appendPlainText(line);
        },
        [&] { ButtonShow->setEnabled(true); });
}
