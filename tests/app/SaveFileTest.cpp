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

} // namespace
