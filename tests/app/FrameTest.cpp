/*
 * Unit tests for helpers of the application frame: the Delay wait, the edition plan that picks
 * tabs, customer flag and title suffix from four switches, the single-instance gate on a local
 * socket, and the version label texts. Gate tests build their names from the process ID, so runs
 * in parallel do not meet each other's sockets. Raw POSIX sockets play a crashed instance or a
 * foreign client, and QSignalSpy counts the gate's activation requests.
 */
#include "app/Delay.h"
#include "app/EditionSwitches.h"
#include "app/SingleInstance.h"
#include "app/VersionInfo.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Answers every box with Ok and counts processPendingMessages calls, which is how the Delay tests
// see whether the wait kept the event loop running.
class CountingPrompt : public UserPrompt {
public:
    Answer show(Kind, Buttons, const QString&) override { return Answer::Ok; }
    void processPendingMessages() override { ++count; }
    int count = 0;
};

// Zero milliseconds returns at once without a single event pass; a negative time raises eUtils
// with its German message, and NaN raises too, also when no responsiveness is asked.
TEST(Delay, ZeroReturnsAndNegativeOrInvalidRaises)
{
    CountingPrompt prompt;
    Delay(&prompt, true, 0);
    EXPECT_EQ(prompt.count, 0);
    try {
        Delay(&prompt, true, -1);
        FAIL() << "no error";
    } catch (const eUtils& e) {
        EXPECT_EQ(e.message(), "Negatives Delay ist nicht erlaubt!");
    }
    EXPECT_THROW(Delay(&prompt, false, std::nan("")), eUtils);
}

TEST(Delay, KeepsTheWindowResponsiveOnlyWhenAsked)
{
    CountingPrompt prompt;
    // A 100 ms wait that is asked to stay responsive must pass events at least once; one that is
    // not asked must never, and a null prompt with responsiveness asked still only waits.
    Delay(&prompt, true, 100);
    EXPECT_GT(prompt.count, 0);

    CountingPrompt silent;
    Delay(&silent, false, 30);
    EXPECT_EQ(silent.count, 0);

    Delay(nullptr, true, 30); // no prompt: just waits
}

// One row of the edition table: the four switches, the expected state of each tab in the order
// listed, the customer flag and the expected title text ID.
struct EditionCase {
    const char* name;
    bool dkdLabor, bootloader, kundenSW, expert;
    // calibration, service, deviceSettings, entwicklung, kord, bootloader
    bool tabs[6];
    bool customer;
    int suffix;
};
// Lets gtest name a failing row by its name instead of printing its bytes.
void PrintTo(const EditionCase& c, std::ostream* os) { *os << c.name; }

class EditionTest : public ::testing::TestWithParam<EditionCase> {};

TEST_P(EditionTest, Plan)
{
    const EditionCase& c = GetParam();
    const EditionPlan p = planEditions(c.dkdLabor, c.bootloader, c.kundenSW, c.expert);
    // Same order as the tabs field, so each index compares the same tab.
    const bool tabs[6] = {p.tabCalibration, p.tabService, p.tabDeviceSettings,
                          p.tabEntwicklung, p.tabKord, p.tabBootloader};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tabs[i], c.tabs[i]) << "tab " << i;
    EXPECT_EQ(p.customerEdition, c.customer);
    EXPECT_EQ(p.titleSuffixId, c.suffix);
    // Only the development edition touches the menu, monitor, NMT buttons and window size.
    for (bool flag : {p.activateEntwicklung, p.showViewMenu, p.showMonitorButton, p.showExtraNmtButtons, p.maximise})
        EXPECT_EQ(flag, c.expert);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Switches, EditionTest, ::testing::Values(
    //           name                 lab    boot   kunde  expert  cal   serv   dev    entw   kord   boot   cust   suffix
    EditionCase{"None",               false, false, false, false, {true, false, true,  false, false, false}, false, 0},
    EditionCase{"DKDLabor",           true,  false, false, false, {true, true,  false, false, false, false}, false, 440},
    EditionCase{"Bootloader",         false, true,  false, false, {true, false, true,  false, false, true},  false, 0},
    EditionCase{"KundenSW",           false, false, true,  false, {true, false, true,  false, true,  false}, true,  447},
    EditionCase{"Expert",             false, false, false, true,  {true, true,  true,  true,  true,  true},  true,  441},
    EditionCase{"ExpertAndDKDLabor",  true,  false, false, true,  {true, true,  false, true,  true,  true},  true,  441},
    EditionCase{"DKDLaborBootKunde",  true,  true,  true,  false, {true, true,  false, false, true,  true},  true,  447}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

QString uniqueIdentifier(const char* what)
{
    // The process ID makes the name unique per test process, e.g. KestrelTest_gate_1234.
    return QStringLiteral("KestrelTest_%1_%2").arg(QString::fromLatin1(what)).arg(QCoreApplication::applicationPid());
}

TEST(SingleInstanceGate, SecondInstanceActivatesTheFirst)
{
    const QString id = uniqueIdentifier("gate");
    SingleInstanceGate first(id);
    ASSERT_TRUE(first.tryAcquire());
    QSignalSpy activated(&first, &SingleInstanceGate::activationRequested);

    SingleInstanceGate second(id);
    EXPECT_FALSE(second.tryAcquire());
    // The request may arrive before or after tryAcquire returns, so the spy waits up to five
    // seconds only if nothing has come yet; exactly one request is expected.
    EXPECT_TRUE(activated.count() > 0 || activated.wait(5000));
    EXPECT_EQ(activated.count(), 1);
}

TEST(SingleInstanceGate, StaleSocketOfCrashedInstanceIsTakenOver)
{
    const QString id = uniqueIdentifier("stale");
    // The gate is made but not acquired yet, so its socket path is known while the path is still
    // free.
    SingleInstanceGate gate(id);
    // What a crashed instance leaves behind: a bound socket file that nobody listens on.
    const QByteArray path = gate.serverName().toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, which the zeroed address supplies, so the path
    // must be strictly shorter.
    ASSERT_LT(size_t(path.size()), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // Binding creates the socket file; closing the descriptor leaves that file behind with no
    // listener, as a crash would.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);

    EXPECT_TRUE(gate.tryAcquire());
    SingleInstanceGate second(id);
    EXPECT_FALSE(second.tryAcquire()) << "the taken-over gate must answer later starts";
}

namespace {
// A raw client of the gate's socket: connects and sends `parts` one by one.
void sendToGate(const QString& path, const QList<QByteArray>& parts)
{
    // The ASSERTs here end only this helper, not the calling test.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    for (const QByteArray& part : parts) {
        // MSG_NOSIGNAL turns a peer that closed into an error return instead of a SIGPIPE that
        // would kill the test process.
        ASSERT_EQ(::send(fd, part.constData(), size_t(part.size()), MSG_NOSIGNAL), part.size());
        // The pause gives the gate time to read each part on its own, so a line split over two
        // sends arrives in pieces.
        QTest::qWait(20);
    }
    ::close(fd);
}
} // namespace

// Of four connections only the split "activate" line and the connection with two such lines count,
// one request each, so two; the socket file stays while the gate lives and is removed with it.
TEST(SingleInstanceGate, OnlyAWholeActivateLineActivatesAndTheSocketGoesWithTheGate)
{
    const QString id = uniqueIdentifier("lines");
    QString path;
    {
        SingleInstanceGate first(id);
        ASSERT_TRUE(first.tryAcquire());
        path = first.serverName();
        QSignalSpy activated(&first, &SingleInstanceGate::activationRequested);
        sendToGate(path, {});                      // connected and gone
        sendToGate(path, {"hello\n12"});           // something else
        sendToGate(path, {"activ", "ate\n"});       // the line in two pieces
        sendToGate(path, {"activate\nactivate\n"}); // one line per connection
        // Lets the gate's event handling take in all four connections before counting.
        QTest::qWait(100);
        EXPECT_EQ(activated.count(), 2);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SingleInstanceGate, SocketLivesInTheUsersRuntimeDirectory)
{
    // A world-writable folder would let another user take the name first and keep the window from starting.
    QTemporaryDir runtime; // private to this user, as XDG_RUNTIME_DIR is
    ASSERT_TRUE(runtime.isValid());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldUser = qgetenv("USER");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("USER", "alice");
    // serverName is read from a temporary gate that never acquires, so no socket is created here.
    const QString asAlice = SingleInstanceGate(QStringLiteral("Kestrel_CANopen")).serverName();
    qunsetenv("USER");
    // With USER unset the name must not change, which shows it is built from the user ID.
    const QString withoutUser = SingleInstanceGate(QStringLiteral("Kestrel_CANopen")).serverName();
    qputenv("USER", oldUser);
    if (oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);

    // Expected path: the runtime directory joined with the identifier and the numeric user ID.
    EXPECT_EQ(asAlice, QDir(runtime.path()).filePath(QStringLiteral("Kestrel_CANopen_%1").arg(::getuid())));
    // The name follows the user ID, not a variable anyone can set.
    EXPECT_EQ(withoutUser, asAlice);

    // The runtime directory is set again because it was restored above; acquiring now must create
    // the socket file inside it.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    SingleInstanceGate first(QStringLiteral("KestrelTest_runtime"));
    EXPECT_TRUE(first.tryAcquire());
    EXPECT_TRUE(QFileInfo::exists(first.serverName()));
    if (oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST(VersionInfo, LabelTexts)
{
    VersionInfo v;
    v.version = QStringLiteral("2.0.1.5");
    v.preRelease = true;
    v.copyright = QStringLiteral("Kestrel CANopen developers");
    v.developer = QStringLiteral("Lab team");
    v.buildDate = QDateTime(QDate(2016, 5, 14), QTime(9, 30, 42));
    // A pre-release adds "(Testversion)"; the build date is printed day.month.year hours:minutes,
    // so the 42 seconds are dropped.
    EXPECT_EQ(v.versionLine(), "Version: 2.0.1.5 (Testversion)");
    EXPECT_EQ(v.copyrightLine(), "© Kestrel CANopen developers");
    EXPECT_EQ(v.developerLine(), "Entwickler: Lab team");
    EXPECT_EQ(v.buildDateLine(), "Erstellt am: 14.05.2016 09:30");

    v.preRelease = false;
    EXPECT_EQ(v.versionLine(), "Version: 2.0.1.5");
    const VersionInfo none;
    EXPECT_EQ(none.versionLine(), "(Keine Versionsinfo)");
    EXPECT_TRUE(none.copyrightLine().isEmpty());
    EXPECT_TRUE(none.developerLine().isEmpty());
}

TEST(VersionInfo, CurrentComesFromTheBuild)
{
    const VersionInfo v = VersionInfo::current();
    EXPECT_EQ(v.productName, "Kestrel CANopen");
    // The version must be exactly four dot-separated numbers.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(v.version).hasMatch())
        << v.version.toStdString();
    EXPECT_TRUE(v.buildDate.isValid());
    EXPECT_FALSE(v.developerLine().isEmpty());
}

} // namespace
