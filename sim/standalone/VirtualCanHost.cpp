#include "VirtualCanHost.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <deque>

namespace {
// Frames a client may have waiting for the wire; beyond that its socket is read no further,
// so a client that floods the bus is held back by TCP as an adapter by its full queue.
constexpr size_t kQueueLimit = 1024;
} // namespace

class VirtualCanHost::Client : public ksim::SimNode {
public:
    Client(VirtualCanHost& host, QTcpSocket* s) : socket(s), m_host(host) {}

    void receive(const ksim::CanFrame& frame, ksim::SimBus&) override
    {
        if (socket->state() != QAbstractSocket::ConnectedState || !channels.contains(m_host.m_channel))
            return;
        socket->write(frameText(frame) + '\n');
        // Out now, not on the event loop's next turn: the frame's time on the wire is already over.
        socket->flush();
    }
    int bitrateIndex() const override { return m_host.m_bus.bitrateIndex(); }
    void transmitted(const ksim::CanFrame&, ksim::SimBus&) override
    {
        inFlight = false;
        sendNext();
        if (queue.size() < kQueueLimit && socket->canReadLine()) {
            // Not from inside the bus's event: read on when it is over.
            std::weak_ptr<Client> self = m_host.find(this);
            QTimer::singleShot(0, &m_host, [host = &m_host, self] {
                if (const auto client = self.lock())
                    host->readLines(*client);
            });
        }
    }
    // Only the head of the queue contends for the wire, as in a controller's transmit buffer.
    void sendNext()
    {
        if (inFlight || queue.empty())
            return;
        inFlight = true;
        const ksim::CanFrame frame = queue.front();
        queue.pop_front();
        m_host.m_bus.sendNow(this, frame);
    }

    QTcpSocket* const socket;
    QByteArrayList channels;
    std::deque<ksim::CanFrame> queue;
    bool inFlight = false;

private:
    VirtualCanHost& m_host;
};

VirtualCanHost::VirtualCanHost(ksim::SimBus& bus, QObject* parent) : QObject(parent), m_bus(bus) { }

VirtualCanHost::~VirtualCanHost()
{
    for (const auto& client : m_clients) {
        m_bus.detach(client.get());
        client->socket->disconnect(this);
        client->socket->abort();
    }
}

std::shared_ptr<VirtualCanHost::Client> VirtualCanHost::find(const Client* client) const
{
    for (const auto& c : m_clients)
        if (c.get() == client)
            return c;
    return nullptr;
}

bool VirtualCanHost::listen(const QString& interfaceName)
{
    // As the plugin reads the name: a URL whose file name is the channel, localhost by default.
    const QUrl url(interfaceName);
    const QRegularExpressionMatch channel = QRegularExpression(QStringLiteral("^can([01])$")).match(url.fileName());
    if (!channel.hasMatch())
        return false;
    const QString host = url.host();
    const bool local = host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback();
    if (!local)
        return false;
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, quint16(url.port(kDefaultPort)))) {
        delete server;
        return false;
    }
    m_server = server;
    m_channel = ("can" + channel.captured(1)).toLatin1();
    connect(m_server, &QTcpServer::newConnection, this, &VirtualCanHost::accept);
    return true;
}

void VirtualCanHost::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // A frame and its answer are single short lines: send them at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(64 * 1024);
        auto client = std::make_shared<Client>(*this, socket);
        m_clients.push_back(client);
        m_bus.attach(client);
        const std::weak_ptr<Client> weak = client;
        connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
            if (const auto c = weak.lock())
                readLines(*c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
            if (const auto c = weak.lock())
                drop(c.get());
        });
    }
}

void VirtualCanHost::drop(Client* client)
{
    m_bus.detach(client);
    client->socket->deleteLater();
    std::erase_if(m_clients, [client](const auto& c) { return c.get() == client; });
}

void VirtualCanHost::readLines(Client& client)
{
    QTcpSocket* socket = client.socket;
    bool toBus = false;
    while (client.queue.size() < kQueueLimit && socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line.startsWith("connect:")) {
            client.channels << line.mid(8);
        } else if (line.startsWith("disconnect:")) {
            client.channels.removeAll(line.mid(11));
            socket->disconnectFromHost();
            break;
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            const QByteArray channel = line.left(colon);
            const QByteArray text = line.mid(colon + 1);
            if (channel == m_channel) {
                if (const auto frame = parseFrameText(text)) {
                    client.queue.push_back(*frame);
                    toBus = true;
                    continue;
                }
            }
            // Another channel, or a frame the model does not carry (CAN FD): passed on as it came.
            relay(&client, channel, text);
        }
    }
    if (toBus) {
        client.sendNext();
        if (m_afterHostFrames)
            m_afterHostFrames();
    }
}

void VirtualCanHost::relay(const Client* from, const QByteArray& channel, const QByteArray& text)
{
    for (const auto& client : m_clients)
        if (client.get() != from && client->channels.contains(channel))
            client->socket->write(text + '\n');
}

QByteArray VirtualCanHost::frameText(const ksim::CanFrame& frame)
{
    QByteArray flags;
    if (frame.remote())
        flags += 'R';
    if (frame.extended())
        flags += 'X';
    // A remote request carries its length only: as many zero bytes, as the plugin's clients send it.
    const QByteArray data = frame.remote() ? QByteArray(frame.len, '\0')
                                           : QByteArray(reinterpret_cast<const char*>(frame.data.data()), frame.len);
    return QByteArray::number(frame.id) + '#' + flags + '#' + data.toHex();
}

std::optional<ksim::CanFrame> VirtualCanHost::parseFrameText(const QByteArray& text)
{
    const QByteArrayList parts = text.split('#');
    if (parts.size() != 3)
        return std::nullopt;
    bool ok = false;
    const uint id = parts[0].toUInt(&ok);
    const QByteArray& flags = parts[1];
    const QByteArray data = QByteArray::fromHex(parts[2]);
    const bool extended = flags.contains('X');
    if (!ok || id > (extended ? 0x1FFFFFFFu : 0x7FFu) || data.size() > 8 || flags.contains('F') || flags.contains('L'))
        return std::nullopt;
    ksim::CanFrame frame;
    frame.id = id;
    frame.type = uint8_t((flags.contains('R') ? 0x01 : 0) | (extended ? 0x02 : 0));
    frame.len = uint8_t(data.size());
    std::copy_n(data.constData(), data.size(), frame.data.begin());
    return frame;
}
