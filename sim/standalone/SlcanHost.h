#pragma once
// A Lawicel serial-line CAN adapter inside kestrel-sim: a pseudo-terminal whose other end a
// program opens as it would /dev/ttyACM0, with the simulated bus behind it. It answers as the
// Lawicel CANUSB does: Sn (S0..S8, S7 = 800 kbit/s) and sxxyy (SJA1000 BTR0/BTR1) for the
// bitrate while closed, O and C, t/T/r/R (acknowledged "z"/"Z"), F (status flags, cleared by
// reading), V, N and Z0/Z1 (timestamps); CR acknowledges, BEL refuses.

#include "SimBus.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

class SlcanHost {
public:
    explicit SlcanHost(ksim::SimBus& bus);
    ~SlcanHost();
    SlcanHost(const SlcanHost&) = delete;
    SlcanHost& operator=(const SlcanHost&) = delete;

    // Makes the pseudo-terminal and links it at `path` (an old link there is replaced, any
    // other file is left alone). False with `error` set when it cannot.
    bool start(const QString& path, QString& error);
    // A frame from the bus for the program, when the channel is open.
    void sendFromBus(const ksim::CanFrame& frame);
    // Runs after a command reached the bus (to look for what became due).
    void setAfterCommands(std::function<void()> after) { m_afterCommands = std::move(after); }
    bool isOpen() const { return m_open; }

    // One command line without its CR; the answer to send (CR, BEL or a text with CR).
    std::string answer(const std::string& line);

private:
    void readInput();
    void writeOut(const std::string& text);

    ksim::SimBus& m_bus;
    int m_master = -1;
    int m_slave = -1; // held open so that a program closing its end is no hang-up for us
    QString m_link;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::string m_line;
    uint16_t m_btr = 0; // 0: no bitrate chosen yet
    bool m_open = false;
    bool m_timestamps = false;
    uint8_t m_latched = 0; // flags kept until F reads them
    std::function<void()> m_afterCommands;
};
