#pragma once

#include "app/Settings.h"
#include "can/CANopenPEAK.h"
#include "transmitter/CANopenDMU.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// What lies between the settings file, the adapter and the transmitter, once for both front
// ends: reading and checking the settings, choosing the driver, opening and closing the bus.
// It owns the channel that opens the bus and the transmitter object that talks over it.
class tBench {
public:
    // The command line's say on the driver; left empty, the settings' [Driver] section decides.
    struct DriverChoice {
        bool simulate = false;
        QString driver;
        QList<QPair<QString, QString>> options;
    };
    // The adapter settings after the checks: values the driver can take as they are.
    struct Adapter {
        quint8 hardware = 0;
        quint16 ioPort = 0x378;
        quint8 irq = 7;
    };

    tBench() = default;
    ~tBench(); // a bus still open is closed
    tBench(const tBench&) = delete;
    tBench& operator=(const tBench&) = delete;

    tCANopenPEAK& channel() { return m_channel; }
    tCANopenDMU& dmu() { return m_dmu; }

    // [Device_Settings] and [Global]; after a corrupt file its fallback, with `corrupt` set.
    static Settings::MainSettings readMain(bool& corrupt);
    // [PCAN_Settings] as written; after a corrupt file the defaults, with `corrupt` set.
    static Settings::PcanSettings readAdapterSettings(bool& corrupt);
    // Hardware type (or the command line's), I/O address and interrupt checked; throws eDriver
    // with the operator text ("Unknown HW-Type!", or which key holds what).
    static Adapter checkAdapter(const Settings::PcanSettings& pcan, std::optional<int> hardware = {});
    // [Driver] with the command line on top, handed to the process-wide driver binding (which is
    // released first). False when [Driver] could not be read: the command line and defaults hold.
    static bool configureDriver(const DriverChoice& choice);

    // [Global] StartSearch, EndSearch and TimeoutSearch, node IDs bounded to 1..127. A key that
    // cannot be read, a range out of order or a timeout beyond 0..65535 ms gives the whole range
    // and 100 ms, with `corrupt` set.
    struct SearchRange {
        int first = 1;
        int last = 127;
        int timeoutMillis = 100;
    };
    static SearchRange readSearchRange(bool& corrupt);

    // The built-in simulator is the bound driver: there is a simulated bench.
    static bool simulatorBound();
    // Applies `pressure` (in the node's own unit) to the simulated transmitter with this node ID
    // (and bitrate, when given), as a calibration bench would. False when the bus is not the
    // built-in simulator or no such simulated transmitter is on it.
    static bool applySimulatedPressure(int nodeId, std::optional<int> bitrateIndex, double pressure);

    // [Access] into the transmitter object; false (and the defaults) when it cannot be used.
    bool applyAccessCodes();
    void applySdoTimeout(int milliseconds);

    // Opens the bus; the transmitter object takes the bitrate on success. The driver's status
    // comes back unchanged; eDriver when no driver can be bound.
    quint32 open(int bitrateIndex, const Adapter& adapter);
    quint32 close();
    bool isOpen() const { return m_open; }

    // Text 130 with the status text, and on a line of its own what the driver says went wrong.
    static QString openFailureText(quint32 status);
    // What the driver has to say about a bus it did open (a simulator state file it cannot use).
    static QString openWarning();
    // Text 131 with the status text.
    static QString closeFailureText(quint32 status);

private:
    tCANopenPEAK m_channel;
    tCANopenDMU m_dmu;
    bool m_open = false;
};
