/*
 * Tests WriteDiagnosisFile, which proposes a file name built from the serial number and asks the
 * context for a save path. It then reads a fixed set of objects from the connected node and writes
 * them as CRLF text lines. The cases cover cancelling, replacing an old file, counting failed
 * reads, an unwritable path and a node type with no read list. Prompts, status messages and
 * proposed names are checked through the fake context and the scripted prompt.
 */
#include "TabsFixture.h"

#include "ui/DiagnosisFileAction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class DiagnosisActionTest : public TabsTest {
protected:
    // Returns an empty array when the file cannot be opened, so a missing file compares as empty
    // content.
    QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

TEST_F(DiagnosisActionTest, CancelReadsNothing)
{
    connectNode("5120");
    dmu.SerialNumber = 1234567;
    // An empty save answer acts as a cancel: the name is still proposed, but nothing is read and
    // no box appears.
    ctx.saveFileAnswer.clear();
    WriteDiagnosisFile(ctx);
    EXPECT_EQ(ctx.proposedNames, QStringList{QStringLiteral("Diagnosis 1234567.txt")});
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(DiagnosisActionTest, ReplacesAnExistingFileWithCrLfLines)
{
    connectNode("5120");
    const QString path = dir.filePath(QStringLiteral("Diagnosis.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old file is longer than the new content, so the missing "xxx" shows that the file
        // was truncated and not just overwritten from the start.
        old.write(QByteArray(20000, 'x'));
    }
    ctx.saveFileAnswer = path;
    WriteDiagnosisFile(ctx);
    const QByteArray content = readAll(path);
    EXPECT_TRUE(content.startsWith("Diagnosis file for pressure transmitter!\r\n\r\nDMU-type\tK5120\r\n"));
    EXPECT_TRUE(content.endsWith("\r\n*****\r\n"));
    EXPECT_FALSE(content.contains("xxx"));
    // The CRLF count equals the LF count, so every one of the 268 line ends is a CRLF.
    EXPECT_EQ(content.count("\r\n"), 268);
    EXPECT_EQ(content.count('\n'), 268);
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(ctx.statusMessages, QStringList{"Diagnosis file written: " + QDir::toNativeSeparators(path)});
}

// The bus closed while the file was read: the file is written with the failure lines, and the
// status message does not read as a good file.
TEST_F(DiagnosisActionTest, ReadsThatFailedAreCountedInTheStatusMessage)
{
    connectNode("5120");
    const QString path = dir.filePath(QStringLiteral("Diagnosis.txt"));
    ctx.saveFileAnswer = path;
    int calls = 0;
    // onProcess counts one call per read. Calls 1 to 240 succeed, and closing the channel on call
    // 241 makes reads 241 to 257 fail, which gives 17 failures.
    prompt.onProcess = [&] {
        if (++calls == 241) // before subindex 239 of 0x20FF (0x1800/1 was the first read)
            channel.CloseCAN();
    };
    // After 16 failed reads in a row it asks whether to go on; Yes reads the rest.
    prompt.answer(UserPrompt::Answer::Yes);
    WriteDiagnosisFile(ctx);
    // The confirmation comes once, after the 16th failure in a row; the Yes answer lets the 17th
    // failing read go ahead.
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Confirmation);
    // Each failed read writes the closed channel's status text into the file, so it appears once
    // per failure.
    EXPECT_EQ(readAll(path).count(tCANopenPEAK::CANStatusText(0x1400).toLatin1()), 17);
    EXPECT_EQ(ctx.statusMessages,
              QStringList{"Diagnosis file written (17 of 257 reads failed): " + QDir::toNativeSeparators(path)});
}

TEST_F(DiagnosisActionTest, UnwritablePathIsReportedAndNothingChanges)
{
    connectNode("5120");
    // A directory cannot be opened as a file, so an error box names the path.
    ctx.saveFileAnswer = dir.path(); // a directory
    prompt.answerOk();
    WriteDiagnosisFile(ctx);
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
    EXPECT_TRUE(prompt.boxes()[0].text.contains(dir.path()));
}

TEST_F(DiagnosisActionTest, TypeWithoutWindowsIsReportedWithoutAskingForAFile)
{
    connectNode("5120");
    // With this type there is no read list, so the action stops with a text box before any name is
    // proposed or frame sent.
    dmu.Type = DmuType::RTX_J1939;
    prompt.answerOk();
    WriteDiagnosisFile(ctx);
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Unknown DMU Type")});
    EXPECT_TRUE(ctx.proposedNames.isEmpty());
    EXPECT_TRUE(hostFrames().empty());
}

} // namespace
