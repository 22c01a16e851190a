/*
 * Binds the CAN driver entry points once per process. LoadDriver picks a library name for the
 * hardware type from the composed config. It takes a registered built-in table of that name if
 * there is one; otherwise it loads the library file and resolves its exports. bindTable checks the
 * required entries, stores the table and passes the configured options to CAN_SetOption when the
 * driver has it. After that, LoadDriver returns at once until release() clears the binding.
 */
#include "can/DriverBinding.h"

#include "can/ProgramLibrary.h"
#include "common/KestrelError.h"

// Keys are compared without regard to case. The two library keys are taken out, and every other
// pair is kept as an option in file order. `simulate` wins over `driverPath`, and either one
// replaces both libraries. `extraOptions` come after the file's options, so setOption receives
// them last.
DriverConfig DriverConfig::compose(const QList<QPair<QString, QString>>& driverSection, bool simulate,
                                   const QString& driverPath, const QList<QPair<QString, QString>>& extraOptions)
{
    DriverConfig config;
    for (const auto& [key, value] : driverSection) {
        if (key.compare(QLatin1String("UsbLibrary"), Qt::CaseInsensitive) == 0)
            config.usbLibrary = value;
        else if (key.compare(QLatin1String("DongleLibrary"), Qt::CaseInsensitive) == 0)
            config.dongleLibrary = value;
        else
            config.options.append({key, value});
    }
    if (simulate)
        config.usbLibrary = config.dongleLibrary = QString::fromLatin1(BuiltinSimulator);
    else if (!driverPath.isEmpty())
        config.usbLibrary = config.dongleLibrary = driverPath;
    config.options.append(extraOptions);
    return config;
}

// A function-local static, created on first use and shared by every caller.
DriverBinding& DriverBinding::instance()
{
    static DriverBinding binding;
    return binding;
}

void DriverBinding::registerBuiltin(const QString& name, const DriverFunctions& table)
{
    m_builtins.insert(name, table);
}

bool DriverBinding::isKnownHardwareType(quint8 hardwareType)
{
    switch (hardwareType) {
    case 0: case 2: case 3: case 5: case 6: return true;
    default: return false;
    }
}

// Type 0 uses the USB library and every other type the dongle library, so callers check the type
// first.
QString DriverBinding::libraryHint(quint8 hardwareType, const DriverConfig& config)
{
    return hardwareType == 0 ? config.usbLibrary : config.dongleLibrary;
}

// Throws eDriver before binding anything when the type is unknown or the library cannot be loaded.
void DriverBinding::LoadDriver(quint8 hardwareType)
{
    if (m_bound)
        return;
    if (!isKnownHardwareType(hardwareType))
        throw eDriver(QStringLiteral("Unknown HW-Type!"));

    const bool forUsb = hardwareType == 0;
    const QString name = libraryHint(hardwareType, m_config);

    // Built-in names are checked before any file, so a file with the same name as a built-in is
    // never loaded.
    if (auto it = m_builtins.constFind(name); it != m_builtins.constEnd()) {
        bindTable(*it, name, forUsb);
        return;
    }

    auto library = std::make_unique<QLibrary>();
    if (!loadProgramLibrary(*library, name))
        throw eDriver(QStringLiteral("Can´t load driver dll!"));

    m_library = std::move(library);
    DriverFunctions fn;
    try {
        // Both init slots come from the same CAN_Init export; InitCAN decides which calling form
        // to use from boundForUsb().
        fn.initDongle = reinterpret_cast<KCanInitFn>(ResolveDriverFunction("CAN_Init"));
        fn.initUsb = reinterpret_cast<KCanInitFn>(ResolveDriverFunction("CAN_Init"));
        fn.close = reinterpret_cast<KCanCloseFn>(ResolveDriverFunction("CAN_Close"));
        fn.status = reinterpret_cast<KCanStatusFn>(ResolveDriverFunction("CAN_Status"));
        fn.write = reinterpret_cast<KCanWriteFn>(ResolveDriverFunction("CAN_Write"));
        fn.read = reinterpret_cast<KCanReadFn>(ResolveDriverFunction("CAN_Read"));
        fn.versionInfo = reinterpret_cast<KCanVersionInfoFn>(ResolveDriverFunction("CAN_VersionInfo"));
    } catch (...) {
        // Nothing stays bound after a failed resolution: the next InitCAN starts over.
        m_library->unload();
        m_library.reset();
        throw;
    }
    // Optional exports: a missing one stays null, and callers test it before calling.
    fn.setOption = reinterpret_cast<KCanSetOptionFn>(m_library->resolve("CAN_SetOption"));
    fn.waitReceive = reinterpret_cast<KCanWaitReceiveFn>(m_library->resolve("CAN_WaitReceive"));
    fn.errorText = reinterpret_cast<KCanErrorTextFn>(m_library->resolve("CAN_ErrorText"));
    bindTable(fn, m_library->fileName(), forUsb);
}

QFunctionPointer DriverBinding::ResolveDriverFunction(const char* name)
{
    QFunctionPointer fn = m_library->resolve(name);
    if (!fn)
        throw eDriver(QStringLiteral("Procedure address of \"%1\" can´t be found!").arg(QLatin1String(name)));
    return fn;
}

// Serves both built-in tables and resolved libraries. A built-in table that lacks a required entry
// is refused with the same message as a library that fails to load.
void DriverBinding::bindTable(const DriverFunctions& table, const QString& name, bool forUsb)
{
    if (!table.initUsb || !table.initDongle || !table.close || !table.status || !table.write || !table.read
        || !table.versionInfo)
        throw eDriver(QStringLiteral("Can´t load driver dll!"));
    m_fn = table;
    m_boundName = name;
    m_boundForUsb = forUsb;
    m_bound = true;
    applyOptions();
}

void DriverBinding::applyOptions()
{
    if (!m_fn.setOption)
        return;
    for (const auto& [key, value] : m_config.options)
        m_fn.setOption(key.toUtf8().constData(), value.toUtf8().constData());
}

// Resetting m_fn also nulls the optional pointers. m_boundForUsb keeps its last value, but InitCAN
// reads it only after a successful bind.
void DriverBinding::release()
{
    m_fn = DriverFunctions{};
    m_bound = false;
    m_boundName.clear();
    if (m_library) {
        m_library->unload();
        m_library.reset();
    }
}
