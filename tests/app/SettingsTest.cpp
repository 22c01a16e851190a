/*
 * Checks the settings layer built on the INI file. It covers where the data directory and settings
 * file go under XDG_DATA_HOME, the defaults when the file or a key is absent, values written back
 * through the write calls, and the error raised for malformed or out-of-range values. The fixture
 * gives each test its own data home and resets the maker folder on both ends. Also tested are the
 * fallback values for a corrupt file, the rule that picks the program language from a stored value
 * and a system language identifier, and the mapping from a locale to that identifier.
 */
#include "app/IniFile.h"
#include "app/Pathes.h"
#include "app/Settings.h"
#include "common/KestrelError.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test gets a data home of its own; SetMakerFolder forgets the cached directory.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Kept so TearDown can restore it.
        previousHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        tPathes::instance().SetMakerFolder(QStringLiteral("Varnel"));
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", previousHome);
        tPathes::instance().SetMakerFolder(QStringLiteral("Varnel"));
    }
    void writeSettings(const QByteArray& bytes)
    {
        QFile f(Settings::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir home;
    QByteArray previousHome;
};

TEST_F(SettingsTest, DataDirectoryIsCreatedUnderDataHome)
{
    // The directory does not exist until the first GetDataDirectory call creates it.
    const QString expected = home.path() + "/Varnel/kestrel-canopen";
    EXPECT_FALSE(QDir(expected).exists());
    EXPECT_EQ(tPathes::instance().GetDataDirectory(), expected);
    EXPECT_TRUE(QDir(expected).exists());
    EXPECT_EQ(Settings::filePath(), expected + "/kestrel-canopen.ini");

    // A maker folder of blanks only counts as none, so the directory sits directly under the data
    // home.
    tPathes::instance().SetMakerFolder(QStringLiteral("  "));
    EXPECT_EQ(tPathes::instance().GetDataDirectory(), home.path() + "/kestrel-canopen");
}

TEST_F(SettingsTest, DirectoryThatCannotBeCreatedRaises)
{
    // A plain file takes the maker folder's name, so the directory below it cannot be created.
    QFile blocker(home.filePath("Varnel"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the maker folder belongs
    blocker.close();
    try {
        tPathes::instance().GetDataDirectory();
        FAIL() << "no error";
    } catch (const ePathes& e) {
        // The message names the full directory that could not be made.
        EXPECT_EQ(e.message(), "Kann " + home.path() + "/Varnel/kestrel-canopen nicht anlegen");
    }
}

TEST_F(SettingsTest, DefaultsWithoutFile)
{
    const Settings::MainSettings main = Settings::readMain();
    EXPECT_EQ(main.lastBitrate, 3);
    EXPECT_EQ(main.lastNodeId, 1);
    EXPECT_EQ(main.timeout, 500);
    EXPECT_EQ(main.language, -1);
    EXPECT_FALSE(main.dkdLabor || main.bootloader || main.kundenSW || main.expert);

    const Settings::PcanSettings pcan = Settings::readPcan();
    EXPECT_EQ(pcan.hardware, 0);
    EXPECT_EQ(pcan.ioAddress, "0378");
    // ioPort reads the stored text as hexadecimal: 0378 gives 0x378, which is 888.
    EXPECT_EQ(pcan.ioPort(), 0x378u);
    EXPECT_EQ(pcan.irq, 7);

    const Settings::SearchSettings search = Settings::readSearch();
    EXPECT_EQ(search.startSearch, 1);
    EXPECT_EQ(search.endSearch, 127);
    EXPECT_EQ(search.timeoutSearch, 100);

    const Settings::AccessSettings access = Settings::readAccess();
    EXPECT_EQ(access.calibration, "KCAL");
    EXPECT_EQ(access.configuration, "KCFG");
    EXPECT_EQ(access.memory, "KMEM");
    EXPECT_EQ(access.serviceMode, "SRVC");

    EXPECT_TRUE(Settings::readDriverSection().isEmpty());
    EXPECT_FALSE(QFile::exists(Settings::filePath())) << "reading must not create the file";
}

TEST_F(SettingsTest, ReadsStoredValuesAndWritesBack)
{
    writeSettings("[Global]\r\nTimeout=200\r\nExpert=1\r\nKundenSW=0\r\n"
                  "[Driver]\r\nUsbLibrary=libkestrel_qtcan.so\r\nBus=lab.bus\r\nPlugin=virtualcan\r\n"
                  "[Access]\r\nCalibrationCode=ABCD\r\n");
    // Each call writes into the file set up above, and keys left alone, such as Timeout, keep
    // their values.
    Settings::writeLastBitrate(5);
    Settings::writeLastNodeId(42);
    Settings::writeLanguage(0);
    // Fields in the order hardware, I/O address text and irq, matching what readPcan returns.
    Settings::writePcan({2, QStringLiteral("02A8"), 5});
    // The key given in lower case updates the existing Plugin line, so its place and spelling in
    // the section stay.
    Settings::writeDriverValue(QStringLiteral("plugin"), QStringLiteral("socketcan"));

    const Settings::MainSettings main = Settings::readMain();
    EXPECT_EQ(main.lastBitrate, 5);
    EXPECT_EQ(main.lastNodeId, 42);
    EXPECT_EQ(main.timeout, 200);
    EXPECT_EQ(main.language, 0);
    EXPECT_TRUE(main.expert);
    EXPECT_FALSE(main.kundenSW);

    const Settings::PcanSettings pcan = Settings::readPcan();
    EXPECT_EQ(pcan.hardware, 2);
    EXPECT_EQ(pcan.ioPort(), 0x2A8u);
    EXPECT_EQ(pcan.irq, 5);

    EXPECT_EQ(Settings::readAccess().calibration, "ABCD");
    // MemoryCode is not in the file, so its default comes back.
    EXPECT_EQ(Settings::readAccess().memory, "KMEM");
    EXPECT_EQ(Settings::readDriverSection(),
              (QList<QPair<QString, QString>>{
                  {"UsbLibrary", "libkestrel_qtcan.so"}, {"Bus", "lab.bus"}, {"Plugin", "socketcan"}}));
}

// One malformed file and the read call that must raise on it.
struct CorruptCase {
    const char* name;
    const char* file;
    std::function<void()> read;
};
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class CorruptSettingsTest : public SettingsTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptSettingsTest, Raises)
{
    writeSettings(GetParam().file);
    // Only the error type is checked, not its message.
    EXPECT_THROW(GetParam().read(), eKestrel);
}

// Bitrate 8 is refused where 5 was accepted, node 0 is refused, 10378 needs more than 16 bits, and
// a three-letter code is shorter than the four-letter defaults.
INSTANTIATE_TEST_SUITE_P(
    Files, CorruptSettingsTest,
    ::testing::Values(
        CorruptCase{"BitrateNotANumber", "[Device_Settings]\r\nLast_Bitrate=fast\r\n", [] { Settings::readMain(); }},
        CorruptCase{"BitrateIndexOutOfList", "[Device_Settings]\r\nLast_Bitrate=8\r\n", [] { Settings::readMain(); }},
        CorruptCase{"NodeIdZero", "[Device_Settings]\r\nLast_NodeID=0\r\n", [] { Settings::readMain(); }},
        CorruptCase{"SwitchNotANumber", "[Global]\r\nExpert=yes\r\n", [] { Settings::readMain(); }},
        CorruptCase{"IoAddressNotHex", "[PCAN_Settings]\r\nI_O_Address=03G8\r\n", [] { (void)Settings::readPcan().ioPort(); }},
        CorruptCase{"IoAddressAbove16Bits", "[PCAN_Settings]\r\nI_O_Address=10378\r\n", [] { (void)Settings::readPcan().ioPort(); }},
        CorruptCase{"SearchNotANumber", "[Global]\r\nEndSearch=x\r\n", [] { Settings::readSearch(); }},
        CorruptCase{"AccessCodeTooShort", "[Access]\r\nMemoryCode=KME\r\n", [] { Settings::readAccess(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFallback, CorruptFileFallbackIsNotTheAbsentKeyDefault)
{
    // Differs from the defaults for absent keys in timeout (100, not 500) and language (1, not
    // -1).
    const Settings::MainSettings s = Settings::MainSettings::corruptFallback();
    EXPECT_EQ(s.lastBitrate, 3);
    EXPECT_EQ(s.lastNodeId, 1);
    EXPECT_EQ(s.timeout, 100);
    EXPECT_EQ(s.language, 1);
    EXPECT_FALSE(s.dkdLabor || s.bootloader || s.kundenSW || s.expert);
}

TEST_F(SettingsTest, AccessCodeErrorDoesNotShowTheCode)
{
    writeSettings("[Access]\r\nServiceModeWord=SECRET\r\n");
    try {
        Settings::readAccess();
        FAIL() << "no error";
    } catch (const eKestrel& e) {
        // The error must not repeat the stored code.
        EXPECT_FALSE(e.message().contains("SECRET")) << e.message().toStdString();
    }
}

struct LanguageCase {
    int stored;
    quint16 systemId;
    int expected;
};
void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << "stored " << c.stored << " system 0x" << std::hex << c.systemId;
}

class LanguageRuleTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageRuleTest, Resolves)
{
    // The stored value comes first, then the system identifier.
    EXPECT_EQ(Settings::resolveLanguage(GetParam().stored, GetParam().systemId), GetParam().expected);
}

// With -1 stored, the German identifiers (those the test below maps to Germany, Switzerland and
// Austria, and 0x1407) give 0, while any other, 0 included, gives 1; a stored 0 or 1 wins over the
// system.
INSTANTIATE_TEST_SUITE_P(Systems, LanguageRuleTest,
                         ::testing::Values(LanguageCase{-1, 0x0407, 0}, LanguageCase{-1, 0x0807, 0},
                                           LanguageCase{-1, 0x0C07, 0}, LanguageCase{-1, 0x1407, 0},
                                           LanguageCase{-1, 0x040C, 1}, LanguageCase{-1, 0x0409, 1},
                                           LanguageCase{-1, 0x0000, 1},
                                           LanguageCase{0, 0x040C, 0}, LanguageCase{1, 0x0407, 1},
                                           // Values without texts follow the system, like -1.
                                           LanguageCase{2, 0x0407, 0}, LanguageCase{-5, 0x040C, 1}));

TEST(SystemLanguageId, MapsLocalesToWindowsIdentifiers)
{
    EXPECT_EQ(Settings::languageIdForLocale(QLocale(QLocale::German, QLocale::Germany)), 0x0407);
    EXPECT_EQ(Settings::languageIdForLocale(QLocale(QLocale::German, QLocale::Switzerland)), 0x0807);
    EXPECT_EQ(Settings::languageIdForLocale(QLocale(QLocale::German, QLocale::Austria)), 0x0C07);
    EXPECT_EQ(Settings::languageIdForLocale(QLocale(QLocale::French, QLocale::France)), 0x040C);
    EXPECT_EQ(Settings::languageIdForLocale(QLocale(QLocale::English, QLocale::UnitedStates)), 0x0409);
    // The C locale maps to the same identifier as US English.
    EXPECT_EQ(Settings::languageIdForLocale(QLocale::c()), 0x0409);
}

} // namespace
