#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

// One instance per user: the first process listens on a local socket in the user's runtime
// directory, named after the instance identifier; a later one asks it to come to the front and ends.
// Plain Unix sockets, not QtNetwork: the program starts without loading that library.
class SingleInstanceGate : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceGate(const QString& identifier, QObject* parent = nullptr);
    ~SingleInstanceGate() override;

    // True when this process may go on; false after the first instance was asked to show itself.
    bool tryAcquire();

    // The local socket's path: the runtime directory (XDG_RUNTIME_DIR), the identifier and the user ID.
    QString serverName() const;

signals:
    // A second instance asked this one to come to the front.
    void activationRequested();

private:
    void acceptClients();
    void readClient(int client);

    QString m_identifier;
    QString m_path;    // of the socket this gate listens on
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_listener;
    QHash<int, QByteArray> m_clients; // what each connection has sent so far
    QHash<int, QSocketNotifier*> m_clientNotifiers;
};
