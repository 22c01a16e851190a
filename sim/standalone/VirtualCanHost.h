#pragma once
// The virtualcan bus served from inside kestrel-sim. QtSerialBus's virtualcan plugin starts a
// TCP server on localhost in the first process that opens the bus and relays every client's
// frames to the others; kestrel-sim takes that server's place and puts the simulated nodes on
// it, so a program's frame reaches the nodes in one hop and their answer comes back in one,
// instead of also passing through a virtualcan client of kestrel-sim's own.
//
// Each client is a node of the bus model: its frames wait in its own transmit queue and the
// head contends for the wire by identifier with the nodes' and the other clients' frames, so
// one client's flood of low-priority frames does not hold back another's request. A frame
// reaches the other clients when its transmission ends on the model's clock, at wire pace.
//
// The line protocol of the plugin: a client sends "connect:canN", "disconnect:canN" and
// frames as "canN:<id>#<flags>#<data in hex>"; the server hands "<id>#<flags>#<data>" to the
// other clients of that channel. Flags: R remote request, X 29-bit identifier (F, B, E, L are
// CAN FD and echo flags: such frames are relayed but never reach the nodes).

#include "SimBus.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

class VirtualCanHost : public QObject {
public:
    static constexpr quint16 kDefaultPort = 35468; // the plugin's

    explicit VirtualCanHost(ksim::SimBus& bus, QObject* parent = nullptr);
    ~VirtualCanHost() override;

    // Serves the channel of a virtualcan interface name ("can0", "tcp://127.0.0.1:PORT/can1")
    // on this machine. False, with nothing started, for a name on another host or one the
    // plugin does not take, and when another server holds the port (then kestrel-sim joins
    // that bus as a client).
    bool listen(const QString& interfaceName);

    // Runs after frames from clients went to the bus (to look for what became due).
    void setAfterHostFrames(std::function<void()> after) { m_afterHostFrames = std::move(after); }

    // The protocol's frame text and back; nullopt for a text that is no classic CAN frame.
    static QByteArray frameText(const ksim::CanFrame& frame);
    static std::optional<ksim::CanFrame> parseFrameText(const QByteArray& text);

private:
    class Client;
    void accept();
    void readLines(Client& client);
    void drop(Client* client);
    std::shared_ptr<Client> find(const Client* client) const;
    void relay(const Client* from, const QByteArray& channel, const QByteArray& text);

    ksim::SimBus& m_bus;
    QTcpServer* m_server = nullptr;
    QByteArray m_channel; // "can0" or "can1", the channels the plugin has
    std::vector<std::shared_ptr<Client>> m_clients;
    std::function<void()> m_afterHostFrames;
};
