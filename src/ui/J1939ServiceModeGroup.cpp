/*
 * A group box with one button that puts a J1939 transmitter into service mode through
 * `SwitchToServiceMode` and hands the returned value to the callback its owner supplied. The
 * button is disabled before the call and re-enabled by `runGuarded`'s clean-up, also when the call
 * throws.
 */
#include "ui/J1939ServiceModeGroup.h"

#include "tools/J1939ServiceMode.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindowContext.h"

#include <QPushButton>
#include <QVBoxLayout>

J1939ServiceModeGroup::J1939ServiceModeGroup(MainWindowContext& context, std::function<void(quint32)> showValue,
                                             QWidget* parent)
    : QGroupBox(parent), m_ctx(context), m_showValue(std::move(showValue))
{
    setObjectName(QStringLiteral("GroupBoxJ1939"));
    setTitle(QStringLiteral("J1939"));
    btnJ1939SwitchToServiceMode = new QPushButton(QStringLiteral("ServiceMode"), this);
    btnJ1939SwitchToServiceMode->setObjectName(QStringLiteral("btnJ1939SwitchToServiceMode"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(btnJ1939SwitchToServiceMode);
    connect(btnJ1939SwitchToServiceMode, &QPushButton::clicked, this, [this] { btnJ1939SwitchToServiceModeClick(); });
}

void J1939ServiceModeGroup::btnJ1939SwitchToServiceModeClick()
{
    btnJ1939SwitchToServiceMode->setEnabled(false);
    runGuarded(
        m_ctx.prompt(),
        [this] {
            tCANopenDMU& dmu = m_ctx.dmu();
            quint32 value = 0, status = 0;
            // A non-zero result is an SDO failure: value and status then go to `ShowSDOError` and
            // the callback is skipped.
            const quint8 result = SwitchToServiceMode(dmu, value, status);
            if (result != 0) {
                dmu.ShowSDOError(m_ctx.prompt(), result, value, status);
                return;
            }
            m_showValue(value);
        },
        [this] { btnJ1939SwitchToServiceMode->setEnabled(true); });
}
