// libkestrel_qtcan.so: the driver ABI over one process-wide QtCanBridge.
#include "QtCanBridge.h"

#include <QCanBus>

#include <cstring>

#define KQTCAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
kqtcan::QtCanBridge& bridge()
{
    static kqtcan::QtCanBridge instance;
    return instance;
}
} // namespace

// Message type, hardware type, port and interrupt mean nothing to QtSerialBus:
// every frame format is received, the interface is chosen by option.
KQTCAN_EXPORT uint32_t CAN_Init(uint16_t btr0btr1, int, int, uint32_t, uint16_t) { return bridge().init(btr0btr1); }
KQTCAN_EXPORT uint32_t CAN_Close(void) { return bridge().close(); }
KQTCAN_EXPORT uint32_t CAN_Status(void) { return bridge().status(); }
KQTCAN_EXPORT uint32_t CAN_Write(KCanMsg* msg) { return msg ? bridge().write(*msg) : KCAN_ERR_ILLPARAMVAL; }
KQTCAN_EXPORT uint32_t CAN_Read(KCanMsg* msg) { return msg ? bridge().read(*msg) : KCAN_ERR_ILLPARAMVAL; }
KQTCAN_EXPORT uint32_t CAN_VersionInfo(char* text)
{
    if (!text)
        return KCAN_ERR_ILLPARAMVAL;
    const QByteArray info = bridge().versionInfo().toUtf8().left(255);
    std::memcpy(text, info.constData(), size_t(info.size()));
    text[info.size()] = '\0';
    return KCAN_ERR_OK;
}
// The reason of the last failed init, cut to the caller's 256 bytes on a character boundary.
KQTCAN_EXPORT uint32_t CAN_ErrorText(char* text)
{
    if (!text)
        return KCAN_ERR_ILLPARAMVAL;
    QString message = bridge().errorText();
    QByteArray bytes = message.toUtf8();
    while (bytes.size() > 255) {
        message.chop(1);
        bytes = message.toUtf8();
    }
    std::memcpy(text, bytes.constData(), size_t(bytes.size()));
    text[bytes.size()] = '\0';
    return KCAN_ERR_OK;
}
KQTCAN_EXPORT uint32_t CAN_SetOption(const char* key, const char* value) { return bridge().setOption(key, value); }
KQTCAN_EXPORT uint32_t CAN_WaitReceive(uint32_t timeoutMicros) { return bridge().waitReceive(timeoutMicros); }

namespace {
// `lines` in UTF-8, one per line, into the caller's buffer when it fits with its zero.
int32_t copyLines(const QStringList& lines, char* text, int32_t size)
{
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    if (text && size > bytes.size()) {
        std::memcpy(text, bytes.constData(), size_t(bytes.size()));
        text[bytes.size()] = '\0';
    }
    return int32_t(bytes.size());
}
} // namespace

// For the program's settings dialog, which thus loads QtSerialBus only when it is opened: the
// installed plugins, and the interfaces one of them finds. Each returns the length of the whole
// list, without its zero; a buffer too small for it is left as it is.
KQTCAN_EXPORT int32_t KestrelQtCan_Plugins(char* text, int32_t size)
{
    return copyLines(QCanBus::instance()->plugins(), text, size);
}
KQTCAN_EXPORT int32_t KestrelQtCan_Interfaces(const char* plugin, char* text, int32_t size)
{
    QStringList names;
    if (plugin && *plugin) {
        QString error;
        for (const QCanBusDeviceInfo& info : QCanBus::instance()->availableDevices(QString::fromUtf8(plugin), &error))
            names << info.name();
    }
    return copyLines(names, text, size);
}
