/*
 * Exercises the INI reader and writer against real files in a per-test temporary directory. Each
 * test puts raw bytes on disk with writeRaw, opens the file with a fresh IniFile and checks either
 * the values it reads or the exact bytes through readRaw. The tests cover case-insensitive names,
 * file order of sections and keys, quote stripping and integer parsing with hexadecimal and range
 * limits. They also check that writes change one line in place and keep the rest byte for byte.
 * The failing cases (read-only file, size limit, UTF-16, over-long line, a directory in the file's
 * place, names that would break the format) must raise the error and leave the file as it was.
 */
#include "../support/FileSizeLimit.h"
#include "app/IniFile.h"
#include "common/KestrelError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Same name under the fixture's directory on every call, so writeRaw, readRaw and every
    // IniFile in a test address one file.
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    // Replaces the whole file with exactly these bytes, because WriteOnly truncates.
    void writeRaw(const QByteArray& bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, so a missing file compares like an
    // empty one.
    QByteArray readRaw() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Created with the fixture and removed with it, so each test starts in an empty directory.
    QTemporaryDir dir;
};

// A file as an old installation left it: CR LF, odd case, blanks, comments, a German number.
const QByteArray kOldFile = "[Device_Settings]\r\n"
                            "last_bitrate = 5\r\n"
                            "Last_NodeID=12\r\n"
                            "\r\n"
                            "[GLOBAL]\r\n"
                            "; Expert=1\r\n"
                            "Factor=15,123\r\n"
                            "Language=0\r\n"
                            "\r\n"
                            "[PCAN_Settings]\r\n"
                            "I_O_Address=0378\r\n";

TEST_F(IniFileTest, ReadsOldFileCaseInsensitiveRawAndInOrder)
{
    writeRaw(kOldFile);
    const IniFile ini(path());

    // Section and key match in any case, and the blanks around '=' belong to neither key nor
    // value.
    EXPECT_EQ(ini.ReadInteger("device_settings", "LAST_BITRATE", 3), 5);
    EXPECT_EQ(ini.ReadString("Global", "factor", "x"), "15,123");
    // As text the value reads fine, but as an integer the comma makes it invalid, so ReadInteger
    // raises instead of returning the default 0.
    EXPECT_THROW(ini.ReadInteger("Global", "Factor", 0), eKestrel);
    // ReadString gives the text as stored, so the leading zero stays.
    EXPECT_EQ(ini.ReadString("PCAN_Settings", "I_O_Address", ""), "0378");
    EXPECT_FALSE(ini.hasKey("Global", "Expert")) << "a commented-out line is no key";
    EXPECT_EQ(ini.ReadInteger("Global", "Missing", 77), 77);
    EXPECT_EQ(ini.ReadString("NoSuchSection", "Language", "d"), "d");

    // Names come back spelled as in the file and in file order, even when asked for in another
    // case.
    EXPECT_EQ(ini.Sections(), QStringList({"Device_Settings", "GLOBAL", "PCAN_Settings"}));
    EXPECT_EQ(ini.Keys("global"), QStringList({"Factor", "Language"}));

    // Hand-edited files: matching quotes around a value are not part of it; a lone one is.
    writeRaw("[PCAN_Settings]\r\nI_O_Address = \"0378\"\r\nIRQ='7'\r\nName=\"half\r\nEmpty=\"\"\r\n");
    EXPECT_EQ(ini.ReadString("PCAN_Settings", "I_O_Address", ""), "0378");
    // IRQ exists only in the rewritten file, so the object built before the rewrite reads the disk
    // again on each call; the single quotes around 7 are stripped before parsing.
    EXPECT_EQ(ini.ReadInteger("PCAN_Settings", "IRQ", 0), 7);
    // One opening quote with no partner stays part of the value.
    EXPECT_EQ(ini.ReadString("PCAN_Settings", "Name", ""), "\"half");
    // A pair of quotes with nothing between them is an empty value, not an absent one, so the
    // default x is not returned.
    EXPECT_EQ(ini.ReadString("PCAN_Settings", "Empty", "x"), "");
}

TEST_F(IniFileTest, WritesInPlaceAppendsAndIsOnDiskAtOnce)
{
    writeRaw(kOldFile);
    IniFile ini(path());

    // The line is rewritten in place, keeping the key's spelling from the file (last_bitrate) and
    // dropping the blanks around '='.
    ini.WriteInteger("device_settings", "LAST_BITRATE", 2); // existing key, spelled otherwise
    // Appended after the section's last key and before its trailing blank line.
    ini.WriteString("Global", "Timeout", "250");            // new key in a section
    // An unknown section goes at the end of the file with no blank line before it; later keys
    // follow in the order they were written.
    ini.WriteString("Driver", "Plugin", "socketcan");        // new section
    ini.WriteString("Driver", "Interface", "can0");

    // Nothing is cached in a writer: the bytes are on disk after each call.
    EXPECT_EQ(readRaw(), QByteArray("[Device_Settings]\r\n"
                                    "last_bitrate=2\r\n"
                                    "Last_NodeID=12\r\n"
                                    "\r\n"
                                    "[GLOBAL]\r\n"
                                    "; Expert=1\r\n"
                                    "Factor=15,123\r\n"
                                    "Language=0\r\n"
                                    "Timeout=250\r\n"
                                    "\r\n"
                                    "[PCAN_Settings]\r\n"
                                    "I_O_Address=0378\r\n"
                                    "[Driver]\r\n"
                                    "Plugin=socketcan\r\n"
                                    "Interface=can0\r\n"));
    // A second IniFile reads the pairs back in file order under the section name in another case.
    EXPECT_EQ(IniFile(path()).SectionValues("driver"),
              (QList<QPair<QString, QString>>{{"Plugin", "socketcan"}, {"Interface", "can0"}}));
}

TEST_F(IniFileTest, CreatesMissingFileAndKeepsUtf8)
{
    IniFile ini(path());
    // With no file the default comes back.
    EXPECT_EQ(ini.ReadInteger("Global", "Language", -1), -1);
    // The first write creates the file, writing UTF-8 with CR LF line ends.
    ini.WriteString("Backup", "Name", "Prüfstand");
    EXPECT_EQ(readRaw(), QByteArray("[Backup]\r\nName=Prüfstand\r\n"));
    EXPECT_EQ(IniFile(path()).ReadString("backup", "name", ""), "Prüfstand");
}

TEST_F(IniFileTest, ReadsLfAndLatin1Files)
{
    // The byte \xFC on its own is not valid UTF-8, so the line is read as Latin-1 and gives ü;
    // LF-only line ends work as well.
    writeRaw("[Backup]\nName=M\xFCller\nNode=4\n");
    const IniFile ini(path());
    EXPECT_EQ(ini.ReadString("Backup", "Name", ""), QString::fromUtf8("Müller"));
    EXPECT_EQ(ini.ReadInteger("Backup", "Node", 0), 4);
}

// One value for key K: valid says whether ReadInteger must succeed, and expected is its result
// then.
struct IntegerCase {
    const char* value;
    bool valid;
    int expected;
};
// Lets gtest name a failing case by its value text.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

// Each parameter gets the temporary-file fixture and so a file of its own.
class IniIntegerTest : public IniFileTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IniIntegerTest, ParsesOrRaises)
{
    const IntegerCase& c = GetParam();
    // The value goes into the file verbatim, blanks included.
    writeRaw(QByteArray("[S]\r\nK=") + c.value + "\r\n");
    const IniFile ini(path());
    if (c.valid) {
        // 99 is the default, so the empty-value case expects 99: an empty value reads as absent.
        EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.expected);
    } else {
        try {
            ini.ReadInteger("S", "K", 99);
            FAIL() << "no error for " << c.value;
        } catch (const eKestrel& e) {
            // The error must name the file so the bad setting can be found.
            EXPECT_TRUE(e.message().contains(path())) << e.message().toStdString();
        }
    }
}

// $FFFFFFFF fills 32 bits and gives -1, while $100000000 needs 33 bits and is refused; 2147483647
// is the largest int and 2147483648 one past it. The smallest value is written as -2147483647 - 1
// because the literal 2147483648 does not fit in int.
INSTANTIATE_TEST_SUITE_P(Values, IniIntegerTest,
                         ::testing::Values(IntegerCase{"42", true, 42}, IntegerCase{"  -7  ", true, -7},
                                           IntegerCase{"0x1F", true, 31}, IntegerCase{"$ff", true, 255},
                                           IntegerCase{"$FFFFFFFF", true, -1}, IntegerCase{"", true, 99},
                                           IntegerCase{"2147483647", true, 2147483647},
                                           IntegerCase{"-2147483648", true, -2147483647 - 1},
                                           IntegerCase{"abc", false, 0}, IntegerCase{"12abc", false, 0},
                                           IntegerCase{"1.5", false, 0}, IntegerCase{"0x", false, 0},
                                           IntegerCase{"$", false, 0}, IntegerCase{"2147483648", false, 0},
                                           IntegerCase{"$100000000", false, 0}, IntegerCase{"yes", false, 0}));

TEST_F(IniFileTest, ReadOnlyFileRaisesAndStaysUnchanged)
{
    writeRaw(kOldFile);
    // Read permission for owner, group and others but no write, so the write cannot open the file.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    IniFile ini(path());
    try {
        ini.WriteInteger("Device_Settings", "Last_Bitrate", 1);
        FAIL() << "write to a read-only file succeeded";
    } catch (const eKestrel& e) {
        EXPECT_TRUE(e.message().contains(path())) << e.message().toStdString();
    }
    // The failed write left the old bytes unchanged.
    EXPECT_EQ(readRaw(), kOldFile);
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(IniFileTest, FullDiskRaisesWithTheReasonAndKeepsTheFile)
{
    writeRaw(kOldFile);
    IniFile ini(path());
    {
        // The limit is the present file's size, so any write that adds the Expert line goes past
        // it.
        FileSizeLimit limit(kOldFile.size());
        try {
            ini.WriteString("Global", "Expert", "1");
            FAIL() << "a write past the file-size limit succeeded";
        } catch (const eKestrel& e) {
            // The message is the file name followed by the system's reason.
            EXPECT_EQ(e.message(), "Cannot write " + path() + ": File too large");
        }
    }
    // Outside the limit's block the file still holds its old bytes: nothing was replaced.
    EXPECT_EQ(readRaw(), kOldFile);
}

// Files the old program never wrote: refused (IniFile corrupt!) rather than read as empty,
// or read for minutes.
TEST_F(IniFileTest, Utf16AndOverlongLinesAreNoSettingsFile)
{
    const QString text = QStringLiteral("[Global]\r\nLanguage=1\r\n");
    const struct {
        const char* label;
        QByteArray bytes;
    } rows[] = {
        {"UTF-16 LE with mark",
         QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)},
        {"UTF-16 BE without mark", [&] {
             // Big-endian UTF-16 with no byte-order mark: the high byte of each code unit comes
             // first.
             QByteArray b;
             for (QChar c : text)
                 b += char(c.unicode() >> 8), b += char(c.unicode() & 0xFF);
             return b;
         }()},
        {"over-long line", "[Global]\r\nLanguage=1\r\nBus=" + QByteArray(70 * 1024, 'a') + "\r\n"},
    };
    // For each row both reading and writing raise, and the refused write leaves the bytes exactly
    // as they were.
    for (const auto& row : rows) {
        writeRaw(row.bytes);
        IniFile ini(path());
        EXPECT_THROW(ini.ReadInteger("Global", "Language", -1), eKestrel) << row.label;
        EXPECT_THROW(ini.WriteString("Global", "Language", "0"), eKestrel) << row.label;
        EXPECT_EQ(readRaw(), row.bytes) << row.label;
    }
    // A long line that is still a line: read as it is.
    writeRaw("[Driver]\r\nBus=" + QByteArray(60 * 1024, 'a') + "\r\n");
    // 60 KiB is read, while the 70 KiB line above was refused, so the line-length limit lies
    // between the two.
    EXPECT_EQ(IniFile(path()).ReadString("Driver", "Bus", "").size(), 60 * 1024);
}

TEST_F(IniFileTest, DirectoryInPlaceOfFileRaisesOnReadAndWrite)
{
    // A directory with the settings file's name, so reading and writing both fail to open it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("settings.ini"));
    IniFile ini(path());
    EXPECT_THROW(ini.ReadInteger("Global", "Language", -1), eKestrel);
    EXPECT_THROW(ini.WriteString("Global", "Language", "1"), eKestrel);
}

TEST_F(IniFileTest, RejectsWritesThatWouldBreakTheFile)
{
    IniFile ini(path());
    // A line break would split the value over two lines, '=' in a key would end the key early on
    // reading, and ']' in a section name would close the header early.
    EXPECT_THROW(ini.WriteString("Global", "Key", "two\r\nlines"), eKestrel);
    EXPECT_THROW(ini.WriteString("Global", "Key=1", "x"), eKestrel);
    EXPECT_THROW(ini.WriteString("Glo]bal", "Key", "x"), eKestrel);
    // These keys would be written as a comment or a section header and never read back.
    for (const char* key : {";Key", "#Key", "[Key", " ;Key"})
        EXPECT_THROW(ini.WriteString("Global", key, "x"), eKestrel) << key;
    // Every write was refused before anything touched the disk, so the file was never created.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(IniFileTest, NamesWithSurroundingBlanksAreTheNamesWithout)
{
    // Found by the settings-file fuzz target: a key written with a blank (or a tab, a vertical
    // tab) around it did not read back, and each write added another line.
    writeRaw("[Global]\r\nTimeout=100\r\n");
    IniFile ini(path());
    // Blanks, a tab and a vertical tab around the names are trimmed, so this rewrites the existing
    // Timeout line instead of adding one.
    ini.WriteString(" Global\t", "\vTimeout ", "200");
    ini.WriteString("New ", " Key", "1");
    // This write finds the line the previous one made under the trimmed names, so the file ends
    // with a single Key=2.
    ini.WriteString("New", "Key", "2");
    EXPECT_EQ(ini.ReadString("Global", "Timeout", ""), "200");
    EXPECT_EQ(ini.ReadString(" global", "timeout\t", ""), "200");
    EXPECT_TRUE(ini.hasKey(" New", "Key "));
    EXPECT_EQ(readRaw(), "[Global]\r\nTimeout=200\r\n[New]\r\nKey=2\r\n");
}

} // namespace

TEST_F(IniFileTest, AWriteRemovesOldTemporaryFilesOfAKilledWriterOnly)
{
    // A writer killed before its rename leaves ".<name>.kestrel-save-XXXXXX" behind; every
    // other name beside the file is the operator's.
    const auto make = [&](const QString& name, int ageSeconds) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Half]\r\n");
        f.flush();
        // Backdates the modification time so the file looks ageSeconds old.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    // This is the only name that goes: it has the temporary pattern for settings.ini and is two
    // hours old.
    make(QStringLiteral(".settings.ini.kestrel-save-Ab3xYz"), 7200);
    // The same pattern, but only 5 seconds old, so it stays.
    make(QStringLiteral(".settings.ini.kestrel-save-Cd4uVw"), 5); // may be another writer's, just now
    // No leading dot and no save marker, so this is no temporary.
    make(QStringLiteral("settings.ini.Ab3xYz"), 7200);
    make(QStringLiteral("settings.ini.backup"), 7200);
    // A temporary, but one belonging to another file.
    make(QStringLiteral(".other.ini.kestrel-save-Gh6rSt"), 7200);
    IniFile(path()).WriteInteger(QStringLiteral("A"), QStringLiteral("B"), 1);
    // Hidden files included and sorted by name, so the list shows exactly what survived the write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".other.ini.kestrel-save-Gh6rSt"), QStringLiteral(".settings.ini.kestrel-save-Cd4uVw"),
                           QStringLiteral("settings.ini"), QStringLiteral("settings.ini.Ab3xYz"),
                           QStringLiteral("settings.ini.backup")}));
}
