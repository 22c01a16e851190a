#include "ui/LimitCounterPage.h"

#include "app/ResourceHandler.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct CounterInfo {
    const char* name; // control name stem: grp<Name>Cnt, btnRead<Name>Cnt, btnWrite<Name>Cnt
    quint16 index;
    int captionId;
    int memoryAddress; // reset byte of memory area 2 for types other than N-A1; -1: object write
};

// In enum order: over pressure, under pressure, over temperature, under temperature.
const CounterInfo kCounters[4] = {
    {"OverPressure", 0x2206, 71, 20},
    {"UnderPressure", 0x2207, 72, -1},
    {"OverTemp", 0x2208, 73, 30},
    {"UnderTemp", 0x2209, 74, 25},
};

} // namespace

LimitCounterPage::LimitCounterPage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabKord"));

    grpKord = new QGroupBox(this);
    grpKord->setObjectName(QStringLiteral("grpKord"));
    auto* grid = new QGridLayout(grpKord);
    for (int i = 0; i < 4; ++i) {
        const QString stem = QLatin1String(kCounters[i].name);
        Row& row = m_rows[size_t(i)];
        row.group = new QGroupBox(grpKord);
        row.group->setObjectName(QStringLiteral("grp%1Cnt").arg(stem));
        row.read = new QPushButton(row.group);
        row.read->setObjectName(QStringLiteral("btnRead%1Cnt").arg(stem));
        row.reset = new QPushButton(row.group);
        row.reset->setObjectName(QStringLiteral("btnWrite%1Cnt").arg(stem));
        row.edit = new QLineEdit(QStringLiteral("---"), row.group);
        row.edit->setObjectName(QStringLiteral("ed%1Cnt").arg(stem));
        row.edit->setReadOnly(true); // readable, unlike a disabled edit
        row.edit->setFocusPolicy(Qt::ClickFocus);
        row.edit->setAlignment(Qt::AlignCenter);
        auto* l = new QVBoxLayout(row.group);
        l->addWidget(row.edit);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(row.read);
        buttons->addWidget(row.reset);
        l->addLayout(buttons);
        grid->addWidget(row.group, i / 2, i % 2);

        const Counter counter = Counter(i);
        connect(row.read, &QPushButton::clicked, this, [this, counter] { readCounter(counter); });
        connect(row.reset, &QPushButton::clicked, this, [this, counter] { resetCounter(counter); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grpKord);
    layout->addStretch(1);
    applyTexts();
}

void LimitCounterPage::applyTexts()
{
    for (int i = 0; i < 4; ++i) {
        m_rows[size_t(i)].group->setTitle(tr_id(kCounters[i].captionId));
        m_rows[size_t(i)].read->setText(tr_id(75));
        m_rows[size_t(i)].reset->setText(tr_id(76));
    }
}

void LimitCounterPage::connectionStateChanged(ConnectionState state)
{
    if (state != ConnectionState::NodeConnected) {
        for (Row& row : m_rows)
            row.edit->clear();
    }
}

void LimitCounterPage::nodeConnected()
{
    if (!m_ctx.customerEdition())
        return;
    const DmuType type = m_ctx.dmu().Type;
    if (type == DmuType::NA1X || type == DmuType::K6X) {
        m_ctx.setPageVisible(this, true);
        for (Row& row : m_rows)
            row.group->setVisible(true);
        m_rows[UnderPressure].group->setVisible(type == DmuType::NA1X);
    } else {
        m_ctx.setPageVisible(this, false);
    }
}

void LimitCounterPage::setButtons(Counter counter, bool enabled)
{
    m_rows[size_t(counter)].read->setEnabled(enabled);
    m_rows[size_t(counter)].reset->setEnabled(enabled);
}

void LimitCounterPage::readCounterBody(Counter counter)
{
    tCANopenDMU& dmu = m_ctx.dmu();
    quint32 data = 0, status = 0;
    const quint8 result = dmu.SDORead(kCounters[counter].index, 0, data, status);
    if (result == 0)
        m_rows[size_t(counter)].edit->setText(QString::number(data));
    else
        dmu.ShowSDOError(m_ctx.prompt(), result, data, status);
}

void LimitCounterPage::readCounter(Counter counter)
{
    setButtons(counter, false);
    runGuarded(m_ctx.prompt(), [&] { readCounterBody(counter); }, [&] { setButtons(counter, true); });
}

void LimitCounterPage::resetCounter(Counter counter)
{
    setButtons(counter, false);
    runGuarded(
        m_ctx.prompt(),
        [&] {
            tCANopenDMU& dmu = m_ctx.dmu();
            const CounterInfo& info = kCounters[counter];
            quint32 data = 0, status = 0;
            quint8 result = 0;
            if (dmu.Type == DmuType::NA1X || info.memoryAddress < 0) {
                if (dmu.WriteCalibrationAccessCode(data, status) != 0)
                    m_ctx.prompt().error(tr_id(120));
                data = 0;
                status = 0;
                result = dmu.SDOWrite(info.index, 0, data, status, dmu.Type == DmuType::K6X ? 4 : 0);
            } else {
                result = dmu.WriteMemoryByte(2, quint8(info.memoryAddress), status, 0);
                // The byte write hands back no data value; the abort code is the object's.
                data = dmu.LastTransferData();
            }
            if (result != 0) {
                if (result == tCANopenDMU::NoSuchMemoryArea) // no transfer to describe
                    m_ctx.prompt().error(QStringLiteral("DMU Type not supported!"));
                else
                    dmu.ShowSDOError(m_ctx.prompt(), result, data, status);
            } else {
                readCounterBody(counter);
            }
        },
        [&] {
            setButtons(counter, true);
            if (m_ctx.dmu().NMTResetNode() != 0)
                m_ctx.prompt().error(tr_id(125));
        });
}
