#include "QtCanBridge.h"

#include "common/Bitrates.h"
#include "common/CanInterfaceName.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QEventLoop>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

namespace kqtcan {

namespace {

// How long init waits for a plugin that connects in the background (virtualcan's TCP link).
constexpr int kConnectTimeoutMs = 3000;

// What the device has not yet handed on: frames in its own queue, and bytes in the buffers of
// its sockets (virtualcan writes a frame into a TCP socket that sends it from the event loop).
qint64 unsent(QCanBusDevice* device)
{
    qint64 bytes = 0;
    for (const QIODevice* io : device->findChildren<QIODevice*>())
        bytes += io->bytesToWrite();
    return device->framesToWrite() + bytes;
}

// On the worker: lets the event loop run until the device has handed every frame on, or the
// frames' time on the wire plus 100 ms has passed. Returns what was still unsent then.
qint64 flushWrites(QCanBusDevice* device, qint64 queued, int bitrate)
{
    if (unsent(device) == 0)
        return 0;
    const qint64 frames = std::max<qint64>(queued + device->framesToWrite(), 1);
    const qint64 wireMs = bitrate > 0 ? frames * kbitrate::maxFrameBits(8, true) * 1000 / bitrate + 1 : 0;
    QEventLoop loop;
    QTimer poll;
    const QDeadlineTimer deadline(wireMs + 100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (unsent(device) == 0 || deadline.hasExpired())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return unsent(device);
}

} // namespace

// The one worker thread of the process, started at the first init and kept to the
// end: objects that a plugin shares between its devices (virtualcan's server) live
// on the thread that made them and must stay served after their first device closed.
class BusThread : public QThread {
public:
    static std::shared_ptr<BusThread> acquire()
    {
        std::lock_guard lock(holderMutex());
        std::shared_ptr<BusThread>& thread = holder();
        if (!thread) {
            thread = std::shared_ptr<BusThread>(new BusThread);
            thread->setObjectName(QStringLiteral("kestrel-qtcan"));
            thread->start();
            thread->m_ready.acquire();
        }
        return thread;
    }
    // Ends the thread once no open device needs it any more.
    static void shutdown()
    {
        std::shared_ptr<BusThread> thread;
        {
            std::lock_guard lock(holderMutex());
            thread.swap(holder());
        }
    }
    ~BusThread() override
    {
        quit();
        wait();
    }
    QObject* context() const { return m_context; }

protected:
    void run() override
    {
        QObject context;
        m_context = &context;
        m_ready.release();
        exec();
        m_context = nullptr;
    }

private:
    BusThread() = default;
    static std::mutex& holderMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::shared_ptr<BusThread>& holder()
    {
        static std::shared_ptr<BusThread> thread;
        return thread;
    }
    QObject* m_context = nullptr;
    QSemaphore m_ready;
};

namespace {

// Every bridge of the process. The devices and the worker thread must be gone before
// the application object is: plugins tear down their shared objects with it (a device
// left open past that point corrupts the heap), and virtualcan's server must not be
// destroyed from the main thread while the worker still serves its sockets.
struct Registry {
    std::mutex mutex;
    std::set<QtCanBridge*> bridges;
    bool postRoutine = false;

    static void closeAll()
    {
        Registry& r = instance();
        std::set<QtCanBridge*> bridges;
        {
            std::lock_guard lock(r.mutex);
            bridges = r.bridges;
            r.postRoutine = false;
        }
        for (QtCanBridge* bridge : bridges)
            bridge->close();
        BusThread::shutdown();
    }
    static Registry& instance()
    {
        static Registry registry;
        return registry;
    }
    ~Registry()
    {
        // This code may be unloaded before the application object ends.
        if (postRoutine && QCoreApplication::instance())
            qRemovePostRoutine(&Registry::closeAll);
    }
};

} // namespace

QtCanBridge::QtCanBridge()
{
    // Built before this bridge, so that it outlives every static bridge.
    Registry& r = Registry::instance();
    std::lock_guard lock(r.mutex);
    r.bridges.insert(this);
}

QtCanBridge::~QtCanBridge()
{
    {
        Registry& r = Registry::instance();
        std::lock_guard lock(r.mutex);
        r.bridges.erase(this);
    }
    std::lock_guard lock(m_api);
    closeLocked();
}

template <typename Fn>
void QtCanBridge::onWorker(Fn&& fn)
{
    if (QThread::currentThread() == m_thread.get())
        fn();
    else
        QMetaObject::invokeMethod(m_thread->context(), std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

int QtCanBridge::bitrateForBtr(uint16_t btr)
{
    const int index = kbitrate::indexForBtr(btr);
    return index < 0 ? 0 : int(kbitrate::kTable[index].bitsPerSecond);
}

uint32_t QtCanBridge::setOption(const char* key, const char* value)
{
    if (!key || !value)
        return KCAN_ERR_ILLPARAMVAL;
    std::lock_guard lock(m_api);
    const QString k = QString::fromUtf8(key).trimmed();
    const QString v = QString::fromUtf8(value).trimmed();
    if (k.compare(QLatin1String("Plugin"), Qt::CaseInsensitive) == 0)
        m_plugin = v;
    else if (k.compare(QLatin1String("Interface"), Qt::CaseInsensitive) == 0)
        m_interface = v;
    return KCAN_ERR_OK;
}

uint32_t QtCanBridge::init(uint16_t btr0btr1)
{
    std::lock_guard lock(m_api);
    closeLocked();
    m_error.clear();
    const QString where = QStringLiteral("QtSerialBus plugin \"%1\", interface \"%2\"").arg(m_plugin, m_interface);
    const int bitrate = bitrateForBtr(btr0btr1);
    if (bitrate == 0) {
        m_error = QStringLiteral("Bit timing 0x%1 is none of the eight bitrates.").arg(btr0btr1, 4, 16, QLatin1Char('0'));
        return KCAN_ERR_ILLPARAMVAL;
    }
    // Without an application object Qt runs no event loop on the worker thread.
    if (!QCoreApplication::instance()) {
        m_error = where + QStringLiteral(": the program has no Qt application object.");
        return KCAN_ERR_RESOURCE;
    }
    // The driver of the adapter is not there at all.
    const QStringList plugins = QCanBus::instance()->plugins();
    if (!plugins.contains(m_plugin)) {
        m_error = QStringLiteral("QtSerialBus has no plugin \"%1\" (installed: %2).")
                      .arg(m_plugin, plugins.join(QStringLiteral(", ")));
        return KCAN_ERR_NOVXD;
    }
    if (m_interface.isEmpty()) {
        m_error = where + QStringLiteral(": no interface named (option Interface).");
        return KCAN_ERR_RESOURCE;
    }

    {
        Registry& r = Registry::instance();
        std::lock_guard lock(r.mutex);
        if (!r.postRoutine) {
            qAddPostRoutine(&Registry::closeAll);
            r.postRoutine = true;
        }
    }
    m_thread = BusThread::acquire();
    m_bitrate = bitrate;
    m_lost = false;
    m_writeRefused = KCAN_ERR_OK;
    m_errorState = 0;
    {
        std::lock_guard q(m_queueMutex);
        m_queue.clear();
        m_overrun = false;
        m_lostWhy.clear();
    }

    uint32_t result = KCAN_ERR_OK;
    onWorker([&] {
        QString error;
        QCanBusDevice* device = QCanBus::instance()->createDevice(m_plugin, canInterfaceName(m_interface), &error);
        if (!device) {
            m_error = where + QStringLiteral(": ") + (error.isEmpty() ? QStringLiteral("no device") : error);
            result = KCAN_ERR_RESOURCE;
            return;
        }
        // Plugins that cannot set the bitrate keep the interface's own; that is not an error.
        device->setConfigurationParameter(QCanBusDevice::BitRateKey, bitrate);

        QObject::connect(device, &QCanBusDevice::framesReceived, device, [this, device] {
            while (device->framesAvailable() > 0) {
                const QCanBusFrame frame = device->readFrame();
                const auto type = frame.frameType();
                if (type == QCanBusFrame::ErrorFrame)
                    m_errorState = statusAfterErrorFrame(frame, m_errorState);
                if (type != QCanBusFrame::DataFrame && type != QCanBusFrame::RemoteRequestFrame)
                    continue;
                const QByteArray payload = frame.payload();
                if (payload.size() > 8)
                    continue; // CAN FD frames do not fit the record
                KCanMsg msg{};
                msg.ID = frame.frameId();
                msg.MSGTYPE = (type == QCanBusFrame::RemoteRequestFrame ? KCAN_MSGTYPE_RTR : 0)
                              | (frame.hasExtendedFrameFormat() ? KCAN_MSGTYPE_EXTENDED : 0);
                msg.LEN = uint8_t(payload.size());
                std::memcpy(msg.DATA, payload.constData(), size_t(payload.size()));
                push(msg);
            }
        });

        if (!device->connectDevice()) {
            m_error = where + QStringLiteral(": ") + device->errorString();
            delete device;
            result = KCAN_ERR_RESOURCE;
            return;
        }
        if (device->state() != QCanBusDevice::ConnectedState) {
            QEventLoop loop;
            QTimer::singleShot(kConnectTimeoutMs, &loop, &QEventLoop::quit);
            QObject::connect(device, &QCanBusDevice::stateChanged, &loop, [&loop](QCanBusDevice::CanBusDeviceState s) {
                if (s == QCanBusDevice::ConnectedState || s == QCanBusDevice::UnconnectedState)
                    loop.quit();
            });
            loop.exec();
        }
        if (device->state() != QCanBusDevice::ConnectedState) {
            m_error = where + QStringLiteral(": ")
                      + (device->errorString().isEmpty()
                             ? QStringLiteral("not connected within %1 ms.").arg(kConnectTimeoutMs)
                             : device->errorString());
            device->disconnectDevice();
            delete device;
            result = KCAN_ERR_RESOURCE;
            return;
        }
        watchForFaults(device);
        m_device = device;
    });
    if (result != KCAN_ERR_OK)
        m_thread.reset();
    return result;
}

void QtCanBridge::watchForFaults(QCanBusDevice* device)
{
    // Error frames are how SocketCAN tells bus-off and error passive without libsocketcan.
    device->setConfigurationParameter(QCanBusDevice::ErrorFilterKey,
                                      QVariant::fromValue(QCanBusFrame::FrameErrors(QCanBusFrame::AnyError)));
    QObject::connect(device, &QCanBusDevice::stateChanged, device, [this](QCanBusDevice::CanBusDeviceState s) {
        if (s == QCanBusDevice::UnconnectedState)
            markLost(QStringLiteral("the adapter left the connected state"));
    });
    // Some plugins tell an unplugged adapter only by a read or connection error.
    QObject::connect(device, &QCanBusDevice::errorOccurred, device, [this, device](QCanBusDevice::CanBusError e) {
        if (e == QCanBusDevice::ReadError || e == QCanBusDevice::ConnectionError)
            markLost(QStringLiteral("the adapter is gone: ") + device->errorString());
    });
}

void QtCanBridge::markLost(const QString& why)
{
    {
        std::lock_guard q(m_queueMutex);
        if (m_lostWhy.isEmpty())
            m_lostWhy = why;
        m_lost = true;
    }
    m_queueCv.notify_all();
}

uint32_t QtCanBridge::statusAfterErrorFrame(const QCanBusFrame& frame, uint32_t before)
{
    const QCanBusFrame::FrameErrors errors = frame.error();
    if (errors & QCanBusFrame::BusOffError)
        return KCAN_ERR_BUSOFF;
    if (errors & QCanBusFrame::ControllerRestartError)
        return 0;
    if (!(errors & QCanBusFrame::ControllerError))
        return before;
    // The controller's details in data byte 1, as SocketCAN's error frames carry them.
    const QByteArray payload = frame.payload();
    const uint8_t detail = payload.size() > 1 ? uint8_t(payload[1]) : 0;
    constexpr uint8_t kRxWarning = 0x04, kTxWarning = 0x08, kRxPassive = 0x10, kTxPassive = 0x20, kActive = 0x40;
    if (detail & (kRxPassive | kTxPassive))
        return KCAN_ERR_BUSHEAVY;
    if (detail & (kRxWarning | kTxWarning))
        return KCAN_ERR_BUSLIGHT;
    if (detail & kActive)
        return 0;
    return before;
}

uint32_t QtCanBridge::close()
{
    std::lock_guard lock(m_api);
    return closeLocked();
}

uint32_t QtCanBridge::closeLocked()
{
    uint32_t result = KCAN_ERR_OK;
    if (m_device) {
        QCanBusDevice* device = m_device;
        m_device = nullptr;
        // The writes queued before this close run first on the worker; then the device (and, for
        // virtualcan, its socket) must have handed every frame on before it is disconnected,
        // which drops what it still holds.
        const qint64 queued = m_writesWaiting.load();
        const int bitrate = m_bitrate;
        qint64 unwritten = 0;
        onWorker([device, queued, bitrate, &unwritten] {
            unwritten = flushWrites(device, queued, bitrate);
            device->disconnect();
            device->disconnectDevice();
            delete device;
        });
        if (const uint32_t refused = m_writeRefused.exchange(KCAN_ERR_OK)) {
            m_error = QStringLiteral("A frame written before the bus closed was refused by the device.");
            result = refused;
        } else if (unwritten > 0) {
            m_error = QStringLiteral("Frames written before the bus closed were not sent: the device still held "
                                     "them when the wait for them ended.");
            result = KCAN_ERR_QXMTFULL;
        }
    }
    m_thread.reset();
    std::lock_guard q(m_queueMutex);
    m_queue.clear();
    m_overrun = false;
    return result;
}

uint32_t QtCanBridge::status()
{
    std::lock_guard lock(m_api);
    if (!m_device || m_lost)
        return KCAN_ERR_ILLHW;
    QCanBusDevice::CanBusStatus bus = QCanBusDevice::CanBusStatus::Unknown;
    onWorker([&] {
        if (m_device->hasBusStatus())
            bus = m_device->busStatus();
    });
    uint32_t result = m_errorState;
    switch (bus) {
    case QCanBusDevice::CanBusStatus::BusOff: result |= KCAN_ERR_BUSOFF; break;
    case QCanBusDevice::CanBusStatus::Error: result |= KCAN_ERR_BUSHEAVY; break;
    case QCanBusDevice::CanBusStatus::Warning: result |= KCAN_ERR_BUSLIGHT; break;
    default: break;
    }
    std::lock_guard q(m_queueMutex);
    // An overrun stays in the word until a call has reported it, whatever else it says.
    if (m_overrun) {
        m_overrun = false;
        result |= KCAN_ERR_QOVERRUN;
    }
    if (result == 0 && m_queue.empty())
        result = KCAN_ERR_QRCVEMPTY;
    return result;
}

uint32_t QtCanBridge::write(const KCanMsg& msg)
{
    if (msg.LEN > 8)
        return KCAN_ERR_ILLPARAMVAL;
    const bool extended = msg.MSGTYPE & KCAN_MSGTYPE_EXTENDED;
    if (msg.ID > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return KCAN_ERR_ILLPARAMVAL;

    std::lock_guard lock(m_api);
    if (!m_device || m_lost)
        return KCAN_ERR_ILLHW;

    QCanBusFrame frame(msg.ID, QByteArray(reinterpret_cast<const char*>(msg.DATA), msg.LEN));
    frame.setExtendedFrameFormat(extended);
    if (msg.MSGTYPE & KCAN_MSGTYPE_RTR) {
        frame.setFrameType(QCanBusFrame::RemoteRequestFrame);
        // A remote request carries no data, only the length it asks for.
        frame.setPayload(QByteArray(msg.LEN, '\0'));
    }
    // The frame goes to the worker without waiting for it: a blocking hop per frame
    // costs more than the frame's time on the wire. A write the device refused is
    // reported by the next write; too many waiting writes count as a full queue.
    if (const uint32_t refused = m_writeRefused.exchange(KCAN_ERR_OK))
        return refused;
    if (m_writesWaiting.load() >= int(kWriteQueueLimit))
        return KCAN_ERR_QXMTFULL;
    ++m_writesWaiting;
    QCanBusDevice* device = m_device;
    auto send = [this, device, frame] {
        --m_writesWaiting;
        if (!device->writeFrame(frame))
            m_writeRefused = device->error() == QCanBusDevice::OperationError ? KCAN_ERR_ILLHW : KCAN_ERR_QXMTFULL;
    };
    // Closing hands the device's deletion to the worker after these, so the device outlives them.
    if (QThread::currentThread() == m_thread.get())
        send();
    else
        QMetaObject::invokeMethod(m_thread->context(), std::move(send), Qt::QueuedConnection);
    return KCAN_ERR_OK;
}

void QtCanBridge::push(const KCanMsg& msg)
{
    {
        std::lock_guard q(m_queueMutex);
        if (m_queue.size() >= kQueueLimit) {
            m_overrun = true;
            return;
        }
        m_queue.push_back(msg);
    }
    m_queueCv.notify_all();
}

uint32_t QtCanBridge::read(KCanMsg& msg)
{
    std::lock_guard q(m_queueMutex);
    if (m_queue.empty())
        return KCAN_ERR_QRCVEMPTY;
    msg = m_queue.front();
    m_queue.pop_front();
    return KCAN_ERR_OK;
}

uint32_t QtCanBridge::waitReceive(uint32_t timeoutMicros)
{
    std::unique_lock q(m_queueMutex);
    const bool ready = m_queueCv.wait_for(q, std::chrono::microseconds(timeoutMicros),
                                          [this] { return !m_queue.empty() || m_lost; });
    if (ready && !m_queue.empty())
        return KCAN_ERR_OK;
    return m_lost ? KCAN_ERR_ILLHW : KCAN_ERR_QRCVEMPTY; // a lost adapter ends the wait at once
}

QString QtCanBridge::errorText() const
{
    std::lock_guard lock(m_api);
    std::lock_guard q(m_queueMutex);
    return m_lostWhy.isEmpty() ? m_error : m_lostWhy;
}

QString QtCanBridge::versionInfo() const
{
    std::lock_guard lock(m_api);
    return QStringLiteral("Kestrel QtSerialBus bridge %1 (Qt %2)").arg(m_plugin, QString::fromLatin1(qVersion()));
}

} // namespace kqtcan
