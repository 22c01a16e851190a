/*
 * Fills a DriverFunctions table with the prefixed simulator entry points and registers it with the
 * process-wide DriverBinding under the built-in simulator's configured name, so the simulator
 * binds without a library file.
 */
#pragma once
// The function table of the built-in simulated driver, for DriverBinding::registerBuiltin.

#include "SimDriver.h"
#include "can/DriverBinding.h"

inline DriverFunctions builtinSimDriverFunctions()
{
    DriverFunctions fn;
    // Both init slots take the same function, since the simulator ignores the message type,
    // hardware type, port and interrupt arguments.
    fn.initDongle = ksim_CAN_Init;
    fn.initUsb = ksim_CAN_Init;
    fn.close = ksim_CAN_Close;
    fn.status = ksim_CAN_Status;
    fn.write = ksim_CAN_Write;
    fn.read = ksim_CAN_Read;
    fn.versionInfo = ksim_CAN_VersionInfo;
    fn.setOption = ksim_CAN_SetOption;
    fn.waitReceive = ksim_CAN_WaitReceive;
    fn.errorText = ksim_CAN_ErrorText;
    return fn;
}

inline void registerBuiltinSimulator()
{
    DriverBinding::instance().registerBuiltin(QString::fromLatin1(DriverConfig::BuiltinSimulator),
                                              builtinSimDriverFunctions());
}
