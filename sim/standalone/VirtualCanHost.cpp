#include "VirtualCanHost.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace {

const char* const kChannelsProperty = "kestrelChannels";

QByteArrayList channelsOf(const QTcpSocket* socket)
{
    QByteArrayList list;
    for (const QString& c : socket->property(kChannelsProperty).toStringList())
        list << c.toLatin1();
    return list;
}

void setChannels(QTcpSocket* socket, const QByteArrayList& channels)
{
    QStringList list;
    for (const QByteArray& c : channels)
        list << QString::fromLatin1(c);
    socket->setProperty(kChannelsProperty, list);
}

} // namespace

VirtualCanHost::VirtualCanHost(ksim::SimBus& bus, QObject* parent) : QObject(parent), m_bus(bus) { }

VirtualCanHost::~VirtualCanHost()
{
    for (QTcpSocket* socket : std::as_const(m_clients)) {
        socket->disconnect(this);
        socket->abort();
    }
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
        m_clients.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readLines(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_clients.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void VirtualCanHost::readLines(QTcpSocket* socket)
{
    bool toBus = false;
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line.startsWith("connect:")) {
            QByteArrayList channels = channelsOf(socket);
            channels << line.mid(8);
            setChannels(socket, channels);
        } else if (line.startsWith("disconnect:")) {
            QByteArrayList channels = channelsOf(socket);
            channels.removeAll(line.mid(11));
            setChannels(socket, channels);
            socket->disconnectFromHost();
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            const QByteArray channel = line.left(colon);
            const QByteArray text = line.mid(colon + 1);
            relay(socket, channel, text);
            if (channel == m_channel) {
                if (const auto frame = parseFrameText(text)) {
                    m_bus.hostWrite(*frame);
                    toBus = true;
                }
            }
        }
    }
    if (toBus && m_afterHostFrames)
        m_afterHostFrames();
}

void VirtualCanHost::relay(QTcpSocket* from, const QByteArray& channel, const QByteArray& text)
{
    for (QTcpSocket* socket : std::as_const(m_clients))
        if (socket != from && channelsOf(socket).contains(channel))
            socket->write(text + '\n');
}

void VirtualCanHost::sendFromNodes(const ksim::CanFrame& frame)
{
    relay(nullptr, m_channel, frameText(frame));
    // Out now, not on the event loop's next turn: the answer's time on the wire is already over.
    for (QTcpSocket* socket : std::as_const(m_clients))
        socket->flush();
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
