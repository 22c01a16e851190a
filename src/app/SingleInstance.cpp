#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

#include <memory>

namespace {

constexpr int kConnectTimeoutMs = 1000;
const QByteArray kActivate = QByteArrayLiteral("activate\n");

// The socket lives in the user's private runtime directory, where no other user can create it
// first; the user ID keeps users apart where that directory is shared after all.
QString socketPath(const QString& identifier)
{
    const QString name = identifier + QLatin1Char('_') + QString::number(::getuid());
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

// Asks a running instance to come to the front; false when none answers.
bool askRunningInstance(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

} // namespace

SingleInstanceGate::SingleInstanceGate(const QString& identifier, QObject* parent)
    : QObject(parent),
      m_identifier(identifier)
{
}

SingleInstanceGate::~SingleInstanceGate() = default;

QString SingleInstanceGate::serverName() const
{
    return socketPath(m_identifier);
}

bool SingleInstanceGate::tryAcquire()
{
    const QString name = serverName();
    if (askRunningInstance(name))
        return false;

    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        // Either another instance started in between, or a crashed one left its socket file.
        if (askRunningInstance(name))
            return false;
        QLocalServer::removeServer(name);
        if (!m_server->listen(name)) {
            // Without a gate the program still runs; refusing would end it without a word.
            qWarning("Single-instance gate unavailable: %s", qPrintable(m_server->errorString()));
            m_server.reset();
            return true;
        }
    }

    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            auto handled = std::make_shared<bool>(false);
            auto handle = [this, client, handled] {
                if (*handled || client->bytesAvailable() < kActivate.size())
                    return;
                *handled = true;
                if (client->read(kActivate.size()) == kActivate)
                    emit activationRequested();
                client->disconnectFromServer();
            };
            connect(client, &QLocalSocket::readyRead, client, handle);
            handle();
        }
    });
    return true;
}
