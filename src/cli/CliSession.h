#pragma once

// The inside of kestrel-cli, shared by the files that add commands: options, the bus session
// and the command table. Only the command-line front end includes it.

#include "app/ResourceHandler.h"
#include "app/Settings.h"
#include "bench/Bench.h"
#include "can/CANopenPEAK.h"
#include "cli/CliOutput.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kcli {

struct UsageError {
    QString message;
};
// A file the command was to write could not be (exit 1, "file").
struct FileError {
    QString message;
};

struct Options {
    bool help = false;
    bool simulate = false;
    QString driver;
    QList<QPair<QString, QString>> driverOptions;
    std::optional<int> hardware, bitrate, node, timeout;
    std::optional<DmuType> type;
    int language = -1;
    QString trace; // can-utils log of every frame of the run
    bool json = false; // one JSON document on standard output instead of text lines

    // command options
    QString unit;
    std::optional<int> repeat, interval, size, from, to;
    // options of the command table that have no field above: name -> value, and flags
    std::map<QString, QString> values;
    std::set<QString> flags;

    QString command;
    QStringList positional;
    std::set<QString> given; // option names seen, to check them against the command

    bool has(const QString& name) const { return values.count(name) || flags.count(name); }
    QString value(const QString& name, const QString& fallback = {}) const
    {
        const auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

// Decimal, or hexadecimal with "0x" or "$" in front.
std::optional<qint64> parseNumber(const QString& text);
int numberIn(const QString& text, qint64 min, qint64 max, const QString& what);
// Hexadecimal as the development tabs take it; "0x" or "$" in front allowed.
quint32 hexIn(const QString& text, quint32 max, const QString& what);
void expectPositional(const Options& o, int min, int max, const char* shape);
// The pressure unit named by --unit, none without it; a name that is no unit is a usage error.
std::optional<quint8> unitOption(const Options& o);

// A bus opened for one command and closed again however the command ends.
class Session {
public:
    Session(const Options& o, CliOutput& output) : m_o(o), output(output), err(output.err()), prompt(output) { }
    ~Session();

    int run();
    int attach(); // identify, or take the forced type
    // After attach: a command that needs reads of the identification (tCANopenDMU::IdentificationRead
    // bits) stops when one of them failed: exit 1, or 3 when the node was lost on the way.
    int requireReads(quint32 reads);
    // The unit, decimal digits and range a pressure value is scaled and shown with.
    static constexpr quint32 kScalingReads =
        tCANopenDMU::ReadOfUnit | tCANopenDMU::ReadOfDigits | tCANopenDMU::ReadOfRange;
    QString failureText(quint8 result, quint32 data, quint32 status) { return dmu.ErrorText(result, data, status); }
    // A failed transfer (result 1..3) on standard error and as the document's error:
    // sdo_abort with its code, driver with its status, or timeout. Returns exit 1.
    int transferFailed(quint8 result, quint32 data, quint32 status, const QString& text = {});
    // The node as the documents name it; the identity fields after attach.
    QJsonObject nodeFacts();

    const Options& m_o;
    CliOutput& output;
    QTextStream& err; // messages and progress
    TerminalPrompt prompt;
    tBench bench; // settings, bus and transmitter object, as the window has them
    tCANopenPEAK& channel = bench.channel();
    tCANopenDMU& dmu = bench.dmu();
    int nodeId = 1;
    int bitrate = 3;
    int searchFrom = 1, searchTo = 127, searchTimeout = 100;
    Settings::PcanSettings pcan; // as read: checked when the bus opens
    bool identified = false; // attach identified the node (no forced type)
    bool nodeFromUnreadableSettings = false; // no --node, and the settings file could not be read

    void loadSettings();
    int openBus();
    int closeBus(int commandResult);

    // the core commands (Cli.cpp)
    int identify();
    int pressure();
    int sdoRead();
    int sdoWrite();
    int nmt();
    int noMemoryArea(int area); // exit 2 with its message
    int memRead();
    int memWrite();
    int search();
    int parameterSet(bool store);
};

// One command of kestrel-cli. Each group of commands lives in a file of its own and adds its
// rows to the table through a function listed in commandTable() (Cli.cpp).
struct CliCommand {
    QString name;
    QStringList options; // command options that take a value, e.g. "--window"
    QStringList flags;   // command options without a value, e.g. "--aborts"
    QString usage;       // its lines of --help, each starting with two blanks, ending with '\n'
    bool needsBus = true;
    std::function<int(Session&)> run;
};

const std::vector<CliCommand>& commandTable();
const CliCommand* findCommand(const QString& name);

void addCoreCommands(std::vector<CliCommand>& table);
void addEepromCommands(std::vector<CliCommand>& table);
void addFactoryCommands(std::vector<CliCommand>& table);
// Where `calibrate` reads its references: standard input unless a test gives its own.
void setCliInput(QTextStream* in);
void addDevelopmentCommands(std::vector<CliCommand>& table); // DevelopmentCommands.cpp
// An LSS identity value as typed (decimal, or hexadecimal with 0x or $); a usage error otherwise.
quint32 identityIn(const QString& text, const QString& what);
// lss scan|assign|set-node-id|set-bitrate|inquire (LssCommands.cpp): false for another word.
bool runLssCommissioning(Session& s, int& exitCode);
QString lssCommissioningUsage();
void addFirmwareCommands(std::vector<CliCommand>& table);
void addDeviceCommands(std::vector<CliCommand>& table); // DeviceCommands.cpp

} // namespace kcli
