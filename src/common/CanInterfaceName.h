#pragma once

#include <QString>
#include <QUrl>

// The interface name handed to a QtSerialBus plugin. virtualcan takes a URL (tcp://host:port/canN)
// but understands an address only: "localhost" would be no address at all, so it connects nowhere.
// The name stands for the loopback address, which is what it gets.
inline QString canInterfaceName(const QString& interfaceName)
{
    if (!interfaceName.contains(QLatin1String("://")))
        return interfaceName;
    QUrl url(interfaceName);
    if (!url.isValid() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return interfaceName;
    url.setHost(QStringLiteral("127.0.0.1"));
    return url.toString();
}
