#pragma once

#include <QString>
#include <stdexcept>

// Base of every error the logic raises. The message is the exact operator text
// (UTF-8 inside, QString outside), because the windows show it unchanged.
class eKestrel : public std::runtime_error {
public:
    explicit eKestrel(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Driver binding failures ("Unknown HW-Type!", "Can´t load driver dll!", ...).
class eDriver : public eKestrel { using eKestrel::eKestrel; };
// Errors of the CAN link and the transmitter object ("Unknown DMU Type!", "NOT implemented!", ...).
class eCANopen : public eKestrel { using eKestrel::eKestrel; };
// A value outside the range of its field or register.
class eRange : public eKestrel { using eKestrel::eKestrel; };
// Data directory errors.
class ePathes : public eKestrel { using eKestrel::eKestrel; };
// Utility errors (key filter, Delay).
class eUtils : public eKestrel { using eKestrel::eKestrel; };
