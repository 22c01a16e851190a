// Writes the settings file or the simulator's state file over and over until it is killed,
// for the kill -9 test. Each write carries a counter that goes on from what the file holds.
//   kill_writer settings DIR [once]   DIR/kestrel-canopen.ini, [Run] Counter and Text
//   kill_writer state DIR [once]      DIR/state.json of the bus in DIR/bench.ini (node 1's program memory)
// With "once" it writes one time and ends.
#include "BusSetup.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "app/IniFile.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

QString killWriterText(int counter) { return QStringLiteral("value-%1-").arg(counter) + QString(300, QLatin1Char('x')); }

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    const bool once = argc == 4;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("settings")) {
        IniFile ini(dir.filePath(QStringLiteral("kestrel-canopen.ini")));
        int counter = ini.ReadInteger(QStringLiteral("Run"), QStringLiteral("Counter"), 0);
        std::puts("ready");
        std::fflush(stdout);
        for (;;) {
            ++counter;
            ini.WriteInteger(QStringLiteral("Run"), QStringLiteral("Counter"), counter);
            ini.WriteString(QStringLiteral("Run"), QStringLiteral("Text"), killWriterText(counter));
            if (once)
                return 0;
        }
    }
    if (mode == QLatin1String("state")) {
        ksim::SimBus bus;
        bus.setDeterministic(true);
        if (ksim::applyOption(bus, "Bus", dir.filePath(QStringLiteral("bench.ini")).toStdString()) != 0
            || ksim::applyOption(bus, "State", dir.filePath(QStringLiteral("state.json")).toStdString()) != 0
            || bus.open(0x011C) != 0 || ksim::populateIfEmpty(bus) != 0 || !ksim::lastError(bus).empty())
            return 3;
        auto node = std::dynamic_pointer_cast<ksim::TransmitterNode>(bus.nodes().at(0));
        auto& program = node->bootloader().program();
        quint32 counter = quint32(program[0x1000] | program[0x1001] << 8 | program[0x1002] << 16);
        if (counter == 0xFFFFFF) // blank memory
            counter = 0;
        std::puts("ready");
        std::fflush(stdout);
        for (;;) {
            ++counter;
            // The whole memory changes with each write, so a torn file could not pass for a good one.
            for (size_t a = 0x1000; a < program.size(); a += 4) {
                program[a] = quint8(counter);
                program[a + 1] = quint8(counter >> 8);
                program[a + 2] = quint8(counter >> 16);
            }
            ksim::saveState(bus);
            if (once)
                return 0;
        }
    }
    return 2;
}
