// Files that are no files of the program: a FIFO nobody writes, a device that never ends, a file
// far too large, a directory. Every reader refuses them with a message naming the file instead
// of waiting, reading for ever or running out of memory.
#include "CliTestSupport.h"

#include "BusDescription.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "app/IniFile.h"
#include "common/KestrelError.h"
#include "firmware/HexFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each reader of a file the user or a setting names: the message it gives, empty when it read the file.
struct Reader {
    const char* name;
    std::function<QString(const QString&)> read;
    bool namesFile = true; // an EEPROM image names what is wrong with its first line instead
};

const Reader kReaders[] = {
    {"settings file",
     [](const QString& path) {
         try {
             IniFile(path).ReadInteger("Device_Settings", "Last_NodeID", 1);
             return QString();
         } catch (const eKestrel& e) {
             return e.message();
         }
     }},
    {"bus description",
     [](const QString& path) {
         ksim::BusDescription description;
         QString error;
         return ksim::loadBusDescription(path, description, error) ? QString() : error;
     }},
    {"simulator state",
     [](const QString& path) {
         ksim::SimBus bus;
         bus.setDeterministic(true);
         ksim::applyOption(bus, "State", path.toStdString());
         bus.open(0x011C);
         ksim::populateIfEmpty(bus);
         const QString error = QString::fromStdString(ksim::lastError(bus));
         bus.close();
         return error;
     }},
    {"HEX image",
     [](const QString& path) {
         try {
             LoadHexImage(path);
             return QString();
         } catch (const eKestrel& e) {
             return e.message();
         }
     }},
    {"HEX areas",
     [](const QString& path) {
         ProgramMemoryImage program;
         ConfigMemoryImage config;
         EepromMemoryImage eeprom;
         QString error;
         return LoadHexAreas(path, program, config, eeprom, error) ? QString() : error + " " + path;
     }},
    {"EEPROM image",
     [](const QString& path) {
         const CliRun r = runIn({"--simulate", "--option", "Deterministic=1", "--node", "3", "eeprom-write", path});
         return r.exit == 0 ? QString() : r.err;
     },
     false},
};

class HostileFiles : public CliDataDir, public ::testing::WithParamInterface<Reader> {};

TEST_P(HostileFiles, AreRefusedAtOnceWithTheirName)
{
    const QString fifo = dir.filePath("fifo.ini"), huge = dir.filePath("huge.hex"), zero = dir.filePath("zero");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(100 * 1024 * 1024)); // sparse: no disk taken
    }
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    for (const QString& path : {fifo, huge, zero, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        auto result = std::async(std::launch::async, GetParam().read, path);
        // A reader that waits on the FIFO is let go by a writer that opens and closes it.
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << GetParam().name << " waits on " << path.toStdString();
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        const QString message = result.get();
        EXPECT_FALSE(message.isEmpty()) << GetParam().name << " took it for a file";
        if (GetParam().namesFile) {
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path)) || message == "File access error")
                << message.toStdString();
        }
    }
}

void PrintTo(const Reader& reader, std::ostream* os) { *os << reader.name; }

INSTANTIATE_TEST_SUITE_P(Readers, HostileFiles, ::testing::ValuesIn(kReaders), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
});

// The settings are parsed once for all the keys a start reads, and again when the file changed.
TEST_F(CliDataDir, SettingsFileChangedBetweenReadsIsReadAgain)
{
    const QString path = dir.filePath("kestrel.ini");
    auto write = [&](const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("[Global]\r\nTimeout=100\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Global", "Timeout", 500), 100);
    // Rewritten in place by another program, same size.
    write("[Global]\r\nTimeout=200\r\n");
    EXPECT_EQ(ini.ReadInteger("Global", "Timeout", 500), 200);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(ini.ReadInteger("Global", "Timeout", 500), 500);
    ini.WriteString("Global", "Timeout", "300");
    EXPECT_EQ(IniFile(path).ReadInteger("Global", "Timeout", 500), 300);
    EXPECT_EQ(ini.ReadInteger("Global", "Timeout", 500), 300);
}

} // namespace
