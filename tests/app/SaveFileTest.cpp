// The one save routine: a file that cannot be written completely leaves the old one whole.
#include "../support/FileSizeLimit.h"
#include "common/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <thread>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Ways the program hands a file its content: at once, in many small pieces (the recorder table,
// a saved trace), through a QIODevice.
struct Writer {
    const char* name;
    std::function<bool(SaveFile&, const QByteArray&)> write;
};

const Writer kWriters[] = {
    {"whole", [](SaveFile& f, const QByteArray& bytes) { return f.write(bytes); }},
    {"pieces",
     [](SaveFile& f, const QByteArray& bytes) {
         bool ok = true;
         for (qsizetype at = 0; ok && at < bytes.size(); at += 10)
             ok = f.write(bytes.mid(at, 10));
         return ok;
     }},
    {"device", [](SaveFile& f, const QByteArray& bytes) { return f.device().write(bytes) == bytes.size(); }},
};

class SaveFileTest : public ::testing::TestWithParam<Writer> {
protected:
    QString path() const { return dir.filePath("data.txt"); }
    QTemporaryDir dir;
};

TEST_P(SaveFileTest, FullDiskKeepsTheOldFileAndSaysWhy)
{
    const QByteArray old = "[1]\r\nDate=14.12.2026 10:15:02\r\nOldZS=20000\r\nOldFS=30000\r\n";
    ASSERT_TRUE(saveFile(path(), old, nullptr));
    // Past the limit, yet small enough that a buffered write would not have noticed.
    const QByteArray next = old + QByteArray(300, 'x');
    bool written = true;
    QString reason;
    {
        FileSizeLimit limit(128);
        SaveFile file(path());
        written = file.begin() && GetParam().write(file, next) && file.finish();
        reason = file.errorString();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(readAll(path()), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.txt"}) << "a temporary was left";

    // Room again: the same save goes through.
    SaveFile file(path());
    ASSERT_TRUE(file.begin() && GetParam().write(file, next) && file.finish()) << file.errorString().toStdString();
    EXPECT_EQ(readAll(path()), next);
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveFileTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveFile, NewFileThatCannotBeWrittenIsNotCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.mch");
    QString reason;
    {
        FileSizeLimit limit(100);
        EXPECT_FALSE(saveFile(path, QByteArray(1000, '0'), &reason));
    }
    EXPECT_EQ(reason, "File too large");
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A pipe or a device holds nothing to keep: written as it is, never replaced by a file.
TEST(SaveFile, PipeIsWrittenNotReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QByteArray received;
    std::thread reader([&] {
        QFile pipe(path);
        if (pipe.open(QIODevice::ReadOnly))
            received = pipe.readAll();
    });
    QString reason;
    EXPECT_TRUE(saveFile(path, "frames\n", &reason)) << reason.toStdString();
    reader.join();
    EXPECT_EQ(received, "frames\n");
    EXPECT_FALSE(QFileInfo(path).isFile());
}

// Files beside the saved one are the user's, whatever they look like: only the save routine's own
// temporaries (".<name>.kestrel-save-" and six letters or digits), an hour old, are removed.
TEST(SaveFile, UsersFilesBesideTheSavedOneSurvive)
{
    struct Case {
        const char* saved;
        QStringList beside;
    };
    const Case cases[] = {
        {"KH32 05-19.ini",
         {"KH32 05-19.ini.202412", "KH32 05-19.ini.copy01", "KH32 05-19.ini.orig01", "KH32 05-19.ini.backup",
          "KH32 05-19.ini.Ab3dE9", "KH32 05-19.ini~", ".KH32 05-19.ini.swp", "KH32 05-19.ini.kestrel-save-Ab3dE9",
          ".KH32 05-19.ini.kestrel-save-Ab3dE", ".KH32 05-19.ini.kestrel-save-Ab3dE9x", ".KH32 05-19.ini.kestrel-save-Ab3-E9",
          ".KH32 05-19.in.kestrel-save-Ab3dE9", "x.KH32 05-19.ini.kestrel-save-Ab3dE9"}},
        {"img.mch", {"img.mch.2024Q1", "img.mch.old", "img.mch.QSAVE1", "img.mch.tmp", "img.mch.1", ".img.mch"}},
        {"[1]*.ini", {"[1]*.ini.2024Q1", "[1]x.ini.orig01", ".[1]x.ini.kestrel-save-Ab3dE9"}},
    };
    const QDateTime twoHoursAgo = QDateTime::currentDateTime().addSecs(-7200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        QTemporaryDir dir;
        QStringList expected{c.saved};
        for (const QString& name : c.beside) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
            f.write("the user's own\n");
            ASSERT_TRUE(f.setFileTime(twoHoursAgo, QFileDevice::FileModificationTime));
            expected << name;
        }
        // The routine's own leftovers: an old one goes, one just made may be another writer's.
        const QString old = QStringLiteral(".%1.kestrel-save-Ab3dE9").arg(c.saved);
        const QString young = QStringLiteral(".%1.kestrel-save-7Xq0Lm").arg(c.saved);
        for (const QString& name : {old, young}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            if (name == old) {
                ASSERT_TRUE(f.setFileTime(twoHoursAgo, QFileDevice::FileModificationTime));
            }
        }
        expected << young;
        QString reason;
        ASSERT_TRUE(saveFile(dir.filePath(c.saved), "saved\r\n", &reason)) << reason.toStdString();
        ASSERT_TRUE(saveFile(dir.filePath(c.saved), "saved again\r\n", &reason)) << reason.toStdString();
        expected.sort();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        EXPECT_EQ(readAll(dir.filePath(c.saved)), "saved again\r\n");
        for (const QString& name : c.beside)
            EXPECT_EQ(readAll(dir.filePath(name)), "the user's own\n") << name.toStdString();
    }
}

// The saved file keeps the old one's permissions; a link stays a link to the file it named.
TEST(SaveFile, ReplacedFileKeepsPermissionsAndLinks)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini"), link = dir.filePath("link.ini");
    ASSERT_TRUE(saveFile(real, "one\n", nullptr));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(saveFile(link, "two\n", nullptr));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(real), "two\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
