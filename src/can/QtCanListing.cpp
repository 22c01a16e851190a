/*
 * Lists QtSerialBus plugins and their interfaces by calling two exported functions of a driver
 * library that is loaded once, on first use. Each answer is read as newline-separated UTF-8 text.
 */
#include "can/QtCanListing.h"

#include "can/DriverBinding.h"
#include "can/ProgramLibrary.h"

#include <QLibrary>

namespace QtCanListing {
namespace {

using PluginsFn = int32_t (*)(char*, int32_t);
using InterfacesFn = int32_t (*)(const char*, char*, int32_t);

// Loaded once and kept: the library keeps QtSerialBus's plugins, which are not unloaded.
QLibrary* library()
{
    static QLibrary* loaded = [] {
        auto* lib = new QLibrary;
        if (loadProgramLibrary(*lib, DriverConfig().dongleLibrary))
            return lib;
        delete lib;
        // A failed load is kept as null as well, so later calls do not try again.
        return static_cast<QLibrary*>(nullptr);
    }();
    return loaded;
}

// Calls `ask` with a buffer until the list fits.
template <typename Ask>
QStringList lines(Ask ask)
{
    QByteArray buffer(256, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int32_t length = ask(buffer.data(), int32_t(buffer.size()));
        if (length < 0)
            return {};
        // The function returns the length it needs; a length at or above the buffer size means the
        // text did not fit. The buffer then grows to length + 1 and the call is repeated, for
        // example from 256 to 301 bytes for a 300-byte list, at most four times in all.
        if (length < buffer.size()) {
            const QString text = QString::fromUtf8(buffer.constData(), length);
            // Empty text gives an empty list rather than a list holding one empty string.
            return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
        }
        buffer.resize(length + 1);
    }
    return {};
}

} // namespace

QStringList plugins()
{
    QLibrary* lib = library();
    const auto fn = lib ? reinterpret_cast<PluginsFn>(lib->resolve("KestrelQtCan_Plugins")) : nullptr;
    if (!fn)
        return {};
    return lines(fn);
}

QStringList interfaces(const QString& plugin)
{
    QLibrary* lib = library();
    const auto fn = lib ? reinterpret_cast<InterfacesFn>(lib->resolve("KestrelQtCan_Interfaces")) : nullptr;
    if (!fn || plugin.isEmpty())
        return {};
    const QByteArray name = plugin.toUtf8();
    // The lambda borrows `name`, which lives until lines returns.
    return lines([fn, &name](char* text, int32_t size) { return fn(name.constData(), text, size); });
}

} // namespace QtCanListing
