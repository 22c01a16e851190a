#pragma once

#include "can/KCanDriverAbi.h"

#include <QLibrary>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <memory>

// The entry points of one bound driver library. The two optional ones may stay null.
struct DriverFunctions {
    KCanInitFn initDongle = nullptr;
    KCanInitFn initUsb = nullptr;
    KCanCloseFn close = nullptr;
    KCanStatusFn status = nullptr;
    KCanWriteFn write = nullptr;
    KCanReadFn read = nullptr;
    KCanVersionInfoFn versionInfo = nullptr;
    KCanSetOptionFn setOption = nullptr;     // optional
    KCanWaitReceiveFn waitReceive = nullptr; // optional
    KCanErrorTextFn errorText = nullptr;     // optional
};

// Which library backs which hardware type, and the options handed to CAN_SetOption.
struct DriverConfig {
    static constexpr const char* BuiltinSimulator = "sim";

    QString usbLibrary = BuiltinSimulator;          // hardware type 0
    QString dongleLibrary = "libkestrel_qtcan.so";  // hardware types 2, 3, 5, 6
    QList<QPair<QString, QString>> options;         // in file order

    // The settings' [Driver] section (UsbLibrary, DongleLibrary, every other key an option),
    // overridden by the command line: `simulate` or a `driverPath` for every hardware type,
    // and further options after those of the file.
    static DriverConfig compose(const QList<QPair<QString, QString>>& driverSection, bool simulate,
                                const QString& driverPath, const QList<QPair<QString, QString>>& extraOptions);
};

// Process-wide driver binding: filled once by the first successful load and kept
// for the rest of the run. Library names registered as built-in resolve to an
// in-process function table instead of a file (the simulator, test fakes).
class DriverBinding {
public:
    static DriverBinding& instance();

    void setConfig(const DriverConfig& config) { m_config = config; }
    const DriverConfig& config() const { return m_config; }

    void registerBuiltin(const QString& name, const DriverFunctions& table);

    // Binds the library for the hardware type unless one is bound already.
    // Throws eDriver with the operator messages.
    void LoadDriver(quint8 hardwareType);

    bool isBound() const { return m_bound; }
    bool boundForUsb() const { return m_boundForUsb; }
    QString boundLibrary() const { return m_boundName; }
    const DriverFunctions& functions() const { return m_fn; }

    // Unbinds and unloads (program end, tests).
    void release();

    static bool isKnownHardwareType(quint8 hardwareType);
    static QString libraryHint(quint8 hardwareType, const DriverConfig& config);

private:
    DriverBinding() = default;
    void bindTable(const DriverFunctions& table, const QString& name, bool forUsb);
    QFunctionPointer ResolveDriverFunction(const char* name);
    void applyOptions();

    DriverConfig m_config;
    QMap<QString, DriverFunctions> m_builtins;
    std::unique_ptr<QLibrary> m_library;
    DriverFunctions m_fn;
    QString m_boundName;
    bool m_bound = false;
    bool m_boundForUsb = true;
};
