/*
 * Tests where file dialogs start and which full path they propose for a name. Until a folder is
 * remembered, that is the Documents folder under a fake home. After that it is the folder stored
 * in the settings file's Files section, kept separately for each kind of file, with fallbacks when
 * the stored folder is unusable. The fixture points HOME and the XDG variables at a temporary
 * directory and resets the maker folder, so the settings file lands there; TearDown sets the saved
 * values back.
 */
#include "app/IniFile.h"
#include "app/Pathes.h"
#include "app/ProposedFiles.h"
#include "app/Settings.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A home of its own with a documents folder, and a settings file of its own.
class ProposedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The old values are kept so TearDown can put the environment back.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            saved.append({name, qgetenv(name)});
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(".local/share").toLocal8Bit());
        // Called after the variables change, so the data directory is worked out under the
        // temporary home.
        tPathes::instance().SetMakerFolder(QStringLiteral("Varnel"));
        QDir(home.path()).mkpath("Documents");
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            qputenv(name, value);
        tPathes::instance().SetMakerFolder(QStringLiteral("Varnel"));
    }
    QString documents() const { return home.filePath("Documents"); }

    QTemporaryDir home;
    QList<QPair<const char*, QByteArray>> saved;
};

TEST_F(ProposedFilesTest, DocumentsFolderUntilTheOperatorChoseAnother)
{
    EXPECT_EQ(ProposedFiles::proposedPath("Diagnosis 1100002.txt"), documents() + "/Diagnosis 1100002.txt");
    EXPECT_EQ(ProposedFiles::startFolder(), documents());

    QTemporaryDir chosen;
    ProposedFiles::rememberChoice(chosen.filePath("Diagnosis 1100002.txt"));
    // Only the folder of the chosen file is stored, under Files/LastFolder.
    EXPECT_EQ(IniFile(Settings::filePath()).ReadString("Files", "LastFolder", ""), chosen.path());
    EXPECT_EQ(ProposedFiles::proposedPath("scan.txt"), chosen.path() + "/scan.txt");
    EXPECT_EQ(ProposedFiles::startFolder(), chosen.path());

    // A name with a folder of its own stays as it is; a cancelled dialog changes nothing.
    EXPECT_EQ(ProposedFiles::proposedPath("/srv/images/eeprom.mch"), "/srv/images/eeprom.mch");
    // An empty path stands for a cancelled dialog.
    ProposedFiles::rememberChoice(QString());
    EXPECT_EQ(ProposedFiles::startFolder(), chosen.path());
}

TEST_F(ProposedFilesTest, GoneOrRelativeFoldersFallBackToDocumentsThenHome)
{
    struct Case {
        const char* name;
        QString stored;
    };
    const Case cases[] = {
        {"removed folder", home.filePath("gone")},
        {"relative folder", QStringLiteral("reports")},
        {"empty", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile(Settings::filePath()).WriteString("Files", "LastFolder", c.stored);
        // Each unusable stored value, whether missing, relative or empty, gives the Documents
        // folder.
        EXPECT_EQ(ProposedFiles::startFolder(), documents());
    }
    // With Documents gone, the home folder is next.
    ASSERT_TRUE(QDir(documents()).removeRecursively());
    EXPECT_EQ(ProposedFiles::startFolder(), home.path()) << "never the folder the program was started from";
}

// The firmware folder of a HEX file opened last is no place for a diagnosis file.
TEST_F(ProposedFilesTest, EachKindOfFileKeepsItsOwnLastFolder)
{
    struct Case {
        const char* proposedName;
        const char* filter;
        const char* kind;
    };
    const Case cases[] = {
        {"", "Firmware (*.hex);;EDS-Dateien (*.eds)", "hex"},
        {"Diagnosis 1100002.txt", "", "txt_Diagnosis"},
        {"Schreiber_20260101_120000.txt", "Text (*.txt)", "txt_Schreiber"},
        {"1100002 EEPROM.mch", "EEPROM-Inhalt (*.mch)", "mch"},
        {"", "EEPROM-Inhalt (*.mch)", "mch"},
        {"trace.log", "can-utils log (*.log);;*.*", "log"},
    };
    // The kind comes from the proposed name's extension, with its first word added for these .txt
    // names, or from the filter's first pattern when the name is empty.
    for (const Case& c : cases)
        EXPECT_EQ(ProposedFiles::kindOf(c.proposedName, c.filter), c.kind) << c.proposedName << " " << c.filter;

    QTemporaryDir firmware;
    ProposedFiles::rememberChoice(firmware.filePath("app.hex"), "hex");
    EXPECT_EQ(ProposedFiles::startFolder("hex"), firmware.path());
    // Remembering a hex folder leaves the diagnosis kind alone, which still proposes Documents.
    EXPECT_EQ(ProposedFiles::proposedPath("Diagnosis 1100002.txt", "txt_Diagnosis"),
              documents() + "/Diagnosis 1100002.txt");
    QTemporaryDir reports;
    ProposedFiles::rememberChoice(reports.filePath("Diagnosis 1100002.txt"), "txt_Diagnosis");
    EXPECT_EQ(ProposedFiles::startFolder("txt_Diagnosis"), reports.path());
    EXPECT_EQ(ProposedFiles::startFolder("hex"), firmware.path());
}

} // namespace
