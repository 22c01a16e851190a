/*
 * Tests the search for the operating manual: the current folder's Doku, then the program folder's
 * Doku, then the installation's documentation folder next to bin, and the message that lists those
 * folders when none has it. Each test builds a current folder and a prefix/bin in its own
 * temporary directory, and put creates a copy of the manual, a file holding only a PDF header
 * line, wherever a case needs one. The lookup reports the copy found and every path searched up to
 * it.
 */
#include "app/HelpDocument.h"
#include "app/ResourceHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kName = QStringLiteral("SO_PE_KestrelCANopen_IM_en_de.pdf");

// A started-from folder and an installation (bin/ and its documentation folder).
class HelpDocumentTest : public ::testing::Test {
protected:
    // Only the current folder and bin are made here; the Doku and share folders appear only when
    // put writes a copy into them.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath("cwd");
        QDir(root.path()).mkpath("prefix/bin");
    }
    QString cwd() const { return root.filePath("cwd"); }
    QString bin() const { return root.filePath("prefix/bin"); }
    QString cwdCopy() const { return cwd() + "/Doku/" + kName; }
    QString programCopy() const { return bin() + "/Doku/" + kName; }
    QString installedCopy() const { return root.filePath("prefix/share/doc/kestrel-canopen/") + kName; }
    static void put(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
    }

    QTemporaryDir root;
};

TEST_F(HelpDocumentTest, CurrentFolderFirstThenProgramFolderThenInstallation)
{
    // The installation folder is given relative to bin: prefix/bin/../share/doc/kestrel-canopen.
    EXPECT_EQ(InstalledDocumentationFromProgram(), "../share/doc/kestrel-canopen");
    struct Case {
        const char* name;
        bool inCwd, inProgram, installed;
        int expected; // 0 none, 1 cwd, 2 program, 3 installed
    };
    const Case cases[] = {
        {"only installed", false, false, true, 3},
        {"build tree", false, true, false, 2},
        {"program's own before the installation", false, true, true, 2},
        {"current folder before all", true, true, true, 1},
        {"nowhere", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every copy is removed before each case, so no earlier case's file changes the result.
        for (const QString& p : {cwdCopy(), programCopy(), installedCopy()})
            QFile::remove(p);
        if (c.inCwd)
            put(cwdCopy());
        if (c.inProgram)
            put(programCopy());
        if (c.installed)
            put(installedCopy());
        const HelpDocumentLookup lookup = FindHelpDocument(kName, cwd(), bin());
        // The installed copy is expected in cleaned form, without the "bin/.." the relative path
        // brings.
        const QStringList all{cwdCopy(), programCopy(), QDir::cleanPath(installedCopy())};
        EXPECT_EQ(lookup.found, c.expected == 0 ? QString() : all[c.expected - 1]);
        // The searched list ends at the hit: expected 2 gives the current-folder and program
        // copies, and no hit gives all three.
        EXPECT_EQ(lookup.searched, all.mid(0, c.expected == 0 ? 3 : c.expected));
    }
}

TEST_F(HelpDocumentTest, StartedInTheProgramFolderLooksThereOnce)
{
    // When the current folder is the program folder, that Doku is searched once, so two paths are
    // listed.
    const HelpDocumentLookup lookup = FindHelpDocument(kName, bin(), bin());
    EXPECT_EQ(lookup.searched, (QStringList{programCopy(), QDir::cleanPath(installedCopy())}));
    EXPECT_TRUE(lookup.found.isEmpty());
}

TEST_F(HelpDocumentTest, MissingTextNamesEveryFolderInTheCurrentLanguage)
{
    const QStringList searched = FindHelpDocument(kName, cwd(), bin()).searched;
    auto& texts = TResourceHandler::instance();
    const int before = texts.LanguageIndex;
    // Index 1 yields the English text and 0 the German, as the expectations show; the index in use
    // is restored afterwards.
    texts.LanguageIndex = 1;
    const QString english = HelpDocumentMissingText(kName, searched);
    texts.LanguageIndex = 0;
    const QString german = HelpDocumentMissingText(kName, searched);
    texts.LanguageIndex = before;

    EXPECT_EQ(english, QString("The operating manual \"%1\" was not found. Looked for it in:\n%2/Doku\n%3/Doku\n%4")
                           .arg(kName, cwd(), bin(), root.filePath("prefix/share/doc/kestrel-canopen")));
    EXPECT_TRUE(german.startsWith(QString("Die Bedienungsanleitung \"%1\" wurde nicht gefunden. Gesucht in:\n").arg(kName)));
    // The German text must end with the same folder list as the English one, i.e. everything after
    // its first line.
    EXPECT_TRUE(german.endsWith(english.section('\n', 1)));
}

} // namespace
