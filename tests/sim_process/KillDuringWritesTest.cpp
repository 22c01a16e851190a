// kill -9 during writes: a writer process rewrites the settings file or the simulator's state
// file without pause and is killed at a random moment, 50 times each. Afterwards the file
// must read as a whole (no torn or empty file) and hold a counter that never went back.
// A kill before the rename may leave the save routine's temporary file beside it
// (".<name>.kestrel-save-" and six letters or digits); the next write removes it once it is an
// hour old, so in the end the file is alone in its folder.
#include "BusSetup.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "app/IniFile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <iostream>

namespace {

constexpr int kRounds = 50;


// Starts the writer, lets it write for a random few milliseconds, kills it with SIGKILL.
void killWhileWriting(const QString& mode, const QString& dir)
{
    QProcess writer;
    writer.start(QStringLiteral(KILL_WRITER_EXE), {mode, dir});
    ASSERT_TRUE(writer.waitForStarted(10000));
    ASSERT_TRUE(writer.waitForReadyRead(10000)) << "the writer did not get ready";
    ASSERT_TRUE(writer.readLine().startsWith("ready"));
    QThread::msleep(1 + QRandomGenerator::global()->bounded(30));
    ASSERT_EQ(writer.state(), QProcess::Running) << "the writer stopped by itself: " << writer.exitCode();
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The files of `dir` are `expected` and at most some temporary files of `target`; returns those.
QStringList leftovers(const QString& dir, const QStringList& expected, const QString& target)
{
    QStringList extra;
    for (const QString& name : filesIn(dir))
        if (!expected.contains(name))
            extra << name;
    const QRegularExpression temporary(QStringLiteral("^\\.") + QRegularExpression::escape(target)
                                       + QStringLiteral("\\.kestrel-save-[A-Za-z0-9]{6}$"));
    for (const QString& name : extra)
        EXPECT_TRUE(temporary.match(name).hasMatch()) << "a stray file: " << name.toStdString();
    return extra;
}

// Leftovers two hours old go with the next write; the file is alone then.
void expectLeftoversCleared(const QString& mode, const QString& dir, const QStringList& expected, const QString& target)
{
    QStringList kept = expected;
    for (const QString& name : leftovers(dir, expected, target)) {
        QFile file(QDir(dir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
    }
    QProcess writer;
    writer.start(QStringLiteral(KILL_WRITER_EXE), {mode, dir, QStringLiteral("once")});
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_EQ(writer.exitCode(), 0);
    kept.sort();
    EXPECT_EQ(filesIn(dir), kept);
}

TEST(KillDuringWrites, SettingsFileIsAlwaysWholeAndAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrel-canopen.ini"));
    const QStringList expected{QStringLiteral("kestrel-canopen.ini")};
    const QRegularExpression whole(QStringLiteral("^value-(\\d+)-x{300}$"));
    int last = 0, lastText = 0;
    QSet<QString> leftoversSeen;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(killWhileWriting(QStringLiteral("settings"), dir.path()));
        for (const QString& name : leftovers(dir.path(), expected, expected.first()))
            leftoversSeen.insert(name);
        IniFile ini(path);
        int counter = 0;
        ASSERT_NO_THROW(counter = ini.ReadInteger(QStringLiteral("Run"), QStringLiteral("Counter"), 0));
        EXPECT_GE(counter, last) << "the counter went back";
        // Counter and Text are two writes, so Text may lag behind; it is whole all the same.
        const QString text = ini.ReadString(QStringLiteral("Run"), QStringLiteral("Text"), QString());
        const QRegularExpressionMatch m = whole.match(text);
        if (!(text.isEmpty() && lastText == 0)) { // not written yet
            ASSERT_TRUE(m.hasMatch()) << "a torn value: " << text.left(20).toStdString();
            EXPECT_LE(m.captured(1).toInt(), counter);
            EXPECT_GE(m.captured(1).toInt(), lastText);
            lastText = m.captured(1).toInt();
        }
        last = counter;
    }
    EXPECT_GT(last, 1) << "the writer hardly wrote";
    expectLeftoversCleared(QStringLiteral("settings"), dir.path(), expected, expected.first());
    std::cout << "settings: " << kRounds << " kills, counter " << last << ", " << leftoversSeen.size()
              << " temporary files left by a kill" << std::endl;
}

TEST(KillDuringWrites, SimulatorStateFileIsAlwaysWholeAndAlone)
{
    QTemporaryDir dir;
    {
        QFile bench(dir.filePath(QStringLiteral("bench.ini")));
        ASSERT_TRUE(bench.open(QIODevice::WriteOnly));
        bench.write("[left]\nkind = 5120\nnode = 1\n");
    }
    const QStringList expected{QStringLiteral("bench.ini"), QStringLiteral("state.json")};
    quint32 last = 0;
    QSet<QString> leftoversSeen;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(killWhileWriting(QStringLiteral("state"), dir.path()));
        for (const QString& name : leftovers(dir.path(), expected, expected.last()))
            leftoversSeen.insert(name);
        ksim::SimBus bus;
        bus.setDeterministic(true);
        ASSERT_EQ(ksim::applyOption(bus, "Bus", dir.filePath(QStringLiteral("bench.ini")).toStdString()), 0u);
        ASSERT_EQ(ksim::applyOption(bus, "State", dir.filePath(QStringLiteral("state.json")).toStdString()), 0u);
        ASSERT_EQ(bus.open(0x011C), 0u);
        ASSERT_EQ(ksim::populateIfEmpty(bus), 0u);
        ASSERT_EQ(ksim::lastError(bus), "") << "the state file no longer reads";
        auto node = std::dynamic_pointer_cast<ksim::TransmitterNode>(bus.nodes().at(0));
        const auto& program = node->bootloader().program();
        quint32 counter = quint32(program[0x1000] | program[0x1001] << 8 | program[0x1002] << 16);
        if (counter == 0xFFFFFF) // blank memory: killed before its first write
            counter = 0;
        EXPECT_GE(counter, last) << "the counter went back";
        EXPECT_EQ(program[program.size() - 4], program[0x1000]) << "the memory holds parts of two writes";
        EXPECT_EQ(program[program.size() - 2], program[0x1002])
            << "the memory holds parts of two writes";
        last = counter;
        bus.close();
    }
    EXPECT_GT(last, 0u) << "the writer never wrote";
    expectLeftoversCleared(QStringLiteral("state"), dir.path(), expected, expected.last());
    std::cout << "state: " << kRounds << " kills, counter " << last << ", " << leftoversSeen.size()
              << " temporary files left by a kill" << std::endl;
}

} // namespace
