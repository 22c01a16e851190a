/*
 * A status bar with permanent fields for the driver, bitrate, bus state and node, plus a run label
 * and a Stop button shown only during a run. showConnection fills the fields and, while the bus is
 * open, polls the adapter status each second through m_readStatus; busText turns that status word
 * into text. showNote shows a 15 second message across the whole bar, shortening a file path to
 * fit, and the messageChanged handler hides the connection fields while it shows. showRun,
 * showRunProgress and hideRun manage the run display and the stop callback.
 */
#include "ui/WindowStatusBar.h"

#include "app/ResourceHandler.h"
#include "can/DriverBinding.h"
#include "can/KCanDriverAbi.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kPollMilliseconds = 1000;
constexpr int kNoteMilliseconds = 15000;

QLabel* addField(WindowStatusBar* bar, const char* name)
{
    auto* label = new QLabel(bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setContentsMargins(4, 0, 4, 0);
    bar->addPermanentWidget(label);
    return label;
}

// The first option whose name matches the key, ignoring case; empty when none does.
QString optionValue(const DriverConfig& config, const char* key)
{
    for (const auto& [name, value] : config.options)
        if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return value;
    return QString();
}

} // namespace

QString localStatusText(const char* german, const char* english)
{
    // LanguageIndex 0 picks the German text, any other the English one.
    return QString::fromUtf8(TResourceHandler::instance().LanguageIndex == 0 ? german : english);
}

WindowStatusBar::WindowStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    m_driver = addField(this, "StatusDriver");
    m_bitrate = addField(this, "StatusBitrate");
    m_bus = addField(this, "StatusBus");
    m_node = addField(this, "StatusNode");
    m_run = addField(this, "StatusRun");
    m_stopRun = new QPushButton(this);
    m_stopRun->setObjectName(QStringLiteral("btnStopRun"));
    addPermanentWidget(m_stopRun);
    m_run->hide();
    m_stopRun->hide();
    connect(m_stopRun, &QPushButton::clicked, this, [this] {
        // The check is needed because hideRun clears the callback.
        if (m_stop)
            m_stop();
    });
    m_poll.setInterval(kPollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, [this] { pollBus(); });
    // A note has the whole bar (the connection fields step aside), so that a file's path is not
    // cut at the window's default size; they come back when it goes.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
        for (QLabel* field : {m_driver, m_bitrate, m_bus, m_node})
            field->setVisible(text.isEmpty());
        setToolTip(text.isEmpty() ? QString() : m_fullNote);
    });
}

void WindowStatusBar::showConnection(ConnectionState state, quint8 hardwareType, const QString& bitrate,
                                     const QString& node)
{
    m_state = state;
    // The status is reset so that nothing from an earlier connection shows; with the bus closed
    // busText ignores it.
    m_lastStatus = KCAN_ERR_OK;
    m_driver->setText(driverText(hardwareType));
    m_bitrate->setText(bitrate);
    m_bus->setText(busText(state, m_lastStatus));
    m_node->setText(state == ConnectionState::NodeConnected ? node : localStatusText("Kein Knoten", "No node"));
    // Closing the bus stops the polling; any other state polls at once and then every second.
    if (state == ConnectionState::BusClosed)
        m_poll.stop();
    else {
        pollBus();
        m_poll.start();
    }
}

void WindowStatusBar::showNote(const QString& text, const QString& path)
{
    if (path.isEmpty()) {
        m_fullNote = text;
        showMessage(text, kNoteMilliseconds);
        return;
    }
    // The tooltip keeps the full path while the bar may show it shortened.
    const QString lead = text + QStringLiteral(": ");
    m_fullNote = lead + path;
    // The whole bar but what a run in progress takes, a margin and the size grip.
    int room = width() - 32;
    for (QWidget* field : {static_cast<QWidget*>(m_run), static_cast<QWidget*>(m_stopRun)})
        if (field->isVisibleTo(this))
            room -= field->sizeHint().width() + 8;
    const QFontMetrics metrics = fontMetrics();
    // With the bar 600 wide and no run shown, room is 568, and the path gets that less the lead's
    // width, but at least twelve average characters.
    const int pathRoom = qMax(room - metrics.horizontalAdvance(lead), metrics.averageCharWidth() * 12);
    // The folder gives way first: the file's own name stays whole while there is room for it.
    const qsizetype slash = path.lastIndexOf(QDir::separator());
    // The name keeps its leading separator, as in "/run42.csv", so appending it to the shortened
    // folder gives a whole path.
    const QString name = slash >= 0 ? path.mid(slash) : QString();
    const int folderRoom = pathRoom - metrics.horizontalAdvance(name);
    // The whole path is shortened in the middle when it fits, has no separator or leaves the
    // folder less than eight average characters; otherwise only the folder is shortened and the
    // name is appended whole.
    const QString shown =
        metrics.horizontalAdvance(path) <= pathRoom || slash < 0 || folderRoom < metrics.averageCharWidth() * 8
        ? metrics.elidedText(path, Qt::ElideMiddle, pathRoom)
        : metrics.elidedText(path.left(slash), Qt::ElideMiddle, folderRoom) + name;
    showMessage(lead + shown, kNoteMilliseconds);
}

void WindowStatusBar::showRun(const QString& what, std::function<void()> stop)
{
    m_runName = what;
    // The button calls this callback until hideRun clears it.
    m_stop = std::move(stop);
    m_run->setText(what);
    m_stopRun->setText(localStatusText("&Stop", "&Stop"));
    m_stopRun->setToolTip(localStatusText("Bricht %1 ab", "Stops the %1").arg(what));
    m_run->show();
    m_stopRun->show();
}

void WindowStatusBar::showRunProgress(int done, int total)
{
    // The name is the one given to showRun, as in "Calibration: 3 of 10".
    m_run->setText(localStatusText("%1: %2 von %3", "%1: %2 of %3").arg(m_runName).arg(done).arg(total));
}

void WindowStatusBar::hideRun()
{
    m_stop = nullptr;
    m_run->hide();
    m_stopRun->hide();
}

void WindowStatusBar::pollBus()
{
    // Nothing is read while the bus is closed or while no status reader is set.
    if (m_state == ConnectionState::BusClosed || !m_readStatus)
        return;
    m_lastStatus = m_readStatus();
    m_bus->setText(busText(m_state, m_lastStatus));
}

QString WindowStatusBar::driverText(quint8 hardwareType)
{
    const DriverBinding& binding = DriverBinding::instance();
    // The bound library when there is one, else the library libraryHint names for this hardware
    // type.
    const QString library =
        binding.isBound() ? binding.boundLibrary() : DriverBinding::libraryHint(hardwareType, binding.config());
    if (library == QLatin1String(DriverConfig::BuiltinSimulator))
        return localStatusText("Simulator", "Simulator");
    const QString file = QFileInfo(library).fileName();
    if (file.contains(QLatin1String("qtcan"), Qt::CaseInsensitive)) {
        const DriverConfig& config = binding.config();
        const QString plugin = optionValue(config, "Plugin");
        const QString interfaceName = optionValue(config, "Interface");
        // With Plugin socketcan and Interface can0 this reads "Qt CAN socketcan can0"; trimmed
        // drops the trailing space when Interface is empty.
        return QStringLiteral("Qt CAN %1 %2").arg(plugin, interfaceName).trimmed();
    }
    return file;
}

QString WindowStatusBar::busText(ConnectionState state, quint32 adapterStatus)
{
    if (state == ConnectionState::BusClosed)
        return localStatusText("Bus geschlossen", "Bus closed");
    // 0x1400 is a field value, not a bit: the drivers' word for an adapter that went away.
    if ((adapterStatus & KCAN_ERR_ILLCLIENT) == KCAN_ERR_ILLHW)
        return localStatusText("Adapter nicht mehr da", "Adapter gone");
    // The checks run from worst to mildest and the first match wins, so a status with both the
    // bus-off and warning bits reads Bus-off.
    if (adapterStatus & KCAN_ERR_BUSOFF)
        return localStatusText("Bus-off", "Bus-off");
    if (adapterStatus & KCAN_ERR_BUSHEAVY)
        return localStatusText("Bus offen (Fehler passiv)", "Bus open (error passive)");
    if (adapterStatus & KCAN_ERR_BUSLIGHT)
        return localStatusText("Bus offen (Fehlerwarnung)", "Bus open (error warning)");
    if (adapterStatus & (KCAN_ERR_OVERRUN | KCAN_ERR_QOVERRUN))
        return localStatusText("Bus offen (Frames verloren)", "Bus open (frames lost)");
    return localStatusText("Bus offen", "Bus open");
}
