#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;
const QByteArray kActivate = QByteArrayLiteral("activate\n");

// The socket lives in the user's private runtime directory, where no other user can create it
// first; the user ID keeps users apart where that directory is shared after all.
QString socketPath(const QString& identifier)
{
    const QString name = identifier + QLatin1Char('_') + QString::number(::getuid());
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime.isEmpty() ? QDir::tempPath() : runtime).filePath(name);
}

// False when the path does not fit a socket address.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (size_t(bytes.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Asks a running instance to come to the front; false when none answers. A hung instance
// costs at most the time-out (the send time-out also bounds a connect to a full queue).
bool askRunningInstance(const QString& path)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const timeval timeout{kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (connected)
        (void)::send(fd, kActivate.constData(), size_t(kActivate.size()), MSG_NOSIGNAL);
    ::close(fd);
    return connected;
}

// Binds and listens on `path`; -1 with errno set when that fails.
int listenOn(const QString& path)
{
    sockaddr_un address;
    if (!socketAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 8) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::chmod(address.sun_path, S_IRUSR | S_IWUSR); // for a runtime directory that is not private after all
    return fd;
}

} // namespace

SingleInstanceGate::SingleInstanceGate(const QString& identifier, QObject* parent)
    : QObject(parent),
      m_identifier(identifier)
{
}

SingleInstanceGate::~SingleInstanceGate()
{
    qDeleteAll(m_clientNotifiers);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
        ::close(it.key());
    if (m_listenFd >= 0) {
        m_listener.reset();
        ::close(m_listenFd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

QString SingleInstanceGate::serverName() const
{
    return socketPath(m_identifier);
}

bool SingleInstanceGate::tryAcquire()
{
    const QString path = serverName();
    if (askRunningInstance(path))
        return false;

    int fd = listenOn(path);
    if (fd < 0 && errno == EADDRINUSE) {
        // Either another instance started in between, or a crashed one left its socket file.
        if (askRunningInstance(path))
            return false;
        ::unlink(QFile::encodeName(path).constData());
        fd = listenOn(path);
    }
    if (fd < 0) {
        // Without a gate the program still runs; refusing would end it without a word.
        qWarning("Single-instance gate unavailable: %s: %s", qPrintable(path), std::strerror(errno));
        return true;
    }
    m_listenFd = fd;
    m_path = path;
    m_listener = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_listener.get(), &QSocketNotifier::activated, this, [this] { acceptClients(); });
    return true;
}

void SingleInstanceGate::acceptClients()
{
    for (;;) {
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return; // EAGAIN: none left; anything else: the next wake-up tries again
        m_clients.insert(client, QByteArray());
        auto* notifier = new QSocketNotifier(client, QSocketNotifier::Read);
        m_clientNotifiers.insert(client, notifier);
        connect(notifier, &QSocketNotifier::activated, this, [this, client] { readClient(client); });
    }
}

void SingleInstanceGate::readClient(int client)
{
    QByteArray& received = m_clients[client];
    char buffer[16];
    const qsizetype wanted = qMin<qsizetype>(kActivate.size() - received.size(), qsizetype(sizeof(buffer)));
    const ssize_t n = ::recv(client, buffer, size_t(wanted), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n > 0)
        received.append(buffer, qsizetype(n));
    // One message per connection: a whole one, a wrong one or an ended connection closes it.
    if (n > 0 && received.size() < kActivate.size())
        return;
    const bool activate = received == kActivate;
    QSocketNotifier* notifier = m_clientNotifiers.take(client);
    notifier->setEnabled(false);
    notifier->deleteLater();
    m_clients.remove(client);
    ::close(client);
    if (activate)
        emit activationRequested();
}
