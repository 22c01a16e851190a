#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One instance per user: the first process listens on a local socket in the user's runtime
// directory, named after the instance identifier; a later one asks it to come to the front and ends.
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
    QString m_identifier;
    std::unique_ptr<QLocalServer> m_server;
};
