/*
 * Emulates a serial-line CAN adapter on a pseudo-terminal in front of the simulated bus. start
 * makes the terminal, sets its far end raw, links it at the given path and watches the near end.
 * readInput splits incoming bytes into CR-ended commands and sends each to answer, which acts on
 * the bus and builds the reply; it writes all replies at once, then runs the after-commands
 * callback. sendFromBus writes bus frames as text lines while the channel is open. writeOut
 * latches an overrun flag when the terminal takes less than the whole text, and F reports and
 * clears it.
 */
#include "SlcanHost.h"

#include "DriverStatus.h"
#include "common/Bitrates.h"
#include "common/Slcan.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The SJA1000 words of the S codes the simulated bus has; 10 kbit/s is no rate of its table.
int btrForCode(int code)
{
    // Callers pass a code from 0 to 8. Returns -1 when the bus's bitrate table lacks that rate.
    const int index = kbitrate::indexForBitsPerSecond(kslcan::kStandardRates[code]);
    return index < 0 ? -1 : kbitrate::kTable[index].btr0btr1;
}

const std::string kOk(1, kslcan::kAck);
const std::string kRefused(1, kslcan::kError);

} // namespace

SlcanHost::SlcanHost(ksim::SimBus& bus) : m_bus(bus) {}

// m_link is set only after the link was made, so a file this host did not link is never removed.
SlcanHost::~SlcanHost()
{
    m_notifier.reset();
    if (!m_link.isEmpty())
        ::unlink(QFile::encodeName(m_link).constData());
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool SlcanHost::start(const QString& path, QString& error)
{
    const QByteArray link = QFile::encodeName(path);
    const QFileInfo existing(path);
    // A dangling link does not exist by exists(), so isSymLink is checked as well; a regular file
    // or directory makes start fail.
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink()) {
            error = QStringLiteral("%1 exists and is no link; not replaced").arg(path);
            return false;
        }
        ::unlink(link.constData());
    }
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        error = QStringLiteral("no pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const char* slaveName = ::ptsname(m_master);
    // The far end stays open for the host's lifetime, and its raw mode is set before any program
    // opens it.
    m_slave = slaveName ? ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (m_slave < 0) {
        error = QStringLiteral("cannot open the pseudo-terminal's end: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw from the start: a program that does not set the line up would otherwise get echoes.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // On failure the descriptors stay open until the destructor closes them.
    if (::symlink(slaveName, link.constData()) != 0) {
        error = QStringLiteral("cannot link %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_link = path;
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readInput(); });
    return true;
}

// A command split across reads waits in m_line. LF is ignored and CR ends a command, so "S6\rO\r"
// gives two answers in a single write. A line that reaches 64 characters is replaced by "?", so it
// lands in answer's default refusal.
void SlcanHost::readInput()
{
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0)
        return;
    std::string out;
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == '\r') {
            out += answer(m_line);
            m_line.clear();
        } else if (c != '\n') {
            if (m_line.size() < 64)
                m_line += c;
            else
                m_line = "?"; // an overlong line is refused when its CR comes
        }
    }
    writeOut(out);
    if (m_afterCommands)
        m_afterCommands();
}

std::string SlcanHost::answer(const std::string& line)
{
    if (line.empty())
        return kOk; // a bare CR: adapters answer it, programs send it to clear the line
    switch (line[0]) {
    case 'S': {
        // Only while closed and only S0 to S8: "S6" looks up code 6 in the rate table.
        if (m_open || line.size() != 2 || line[1] < '0' || line[1] > '8')
            return kRefused;
        const int btr = btrForCode(line[1] - '0');
        if (btr < 0)
            return kRefused;
        m_btr = uint16_t(btr);
        return kOk;
    }
    case 's': {
        uint32_t word = 0;
        // Exactly four hex digits, and only a word that the bus's table knows.
        if (m_open || line.size() != 5 || !kslcan::parseHex(std::string_view(line).substr(1), word)
            || kbitrate::indexForBtr(uint16_t(word)) < 0)
            return kRefused;
        m_btr = uint16_t(word);
        return kOk;
    }
    case 'O':
        // Needs a bitrate chosen by S or s and a bus that opens with it. Flags latched before
        // opening are discarded.
        if (m_open || m_btr == 0 || line.size() != 1 || m_bus.open(m_btr) != 0)
            return kRefused;
        m_open = true;
        m_latched = 0;
        return kOk;
    case 'C':
        if (!m_open || line.size() != 1)
            return kRefused;
        m_bus.close();
        m_open = false;
        return kOk;
    case 'F': {
        if (!m_open || line.size() != 1)
            return kRefused;
        // The latched flags are reported once and then cleared. Bus-off adds the bus-error,
        // error-passive and error-warning flags to them.
        uint8_t flags = m_latched;
        m_latched = 0;
        if (m_bus.status() & ksim::status::kBusOff)
            flags |= kslcan::kFlagBusError | kslcan::kFlagErrorPassive | kslcan::kFlagErrorWarning;
        char text[8];
        std::snprintf(text, sizeof text, "F%02X\r", unsigned(flags));
        return text;
    }
    case 'V':
        return line.size() == 1 ? std::string("V1013\r") : kRefused;
    case 'N':
        return line.size() == 1 ? std::string("NKSIM\r") : kRefused;
    case 'Z':
        // Timestamps can be switched only while the channel is closed.
        if (m_open || line.size() != 2 || (line[1] != '0' && line[1] != '1'))
            return kRefused;
        m_timestamps = line[1] == '1';
        return kOk;
    case 't':
    case 'T':
    case 'r':
    case 'R': {
        const auto parsed = kslcan::parseFrame(line);
        // lineChars counts the trailing CR that readInput stripped, hence the -1: extra or missing
        // characters refuse the frame.
        if (!m_open || !parsed || line.size() != kslcan::lineChars(*parsed) - 1)
            return kRefused;
        ksim::CanFrame frame;
        frame.id = parsed->id;
        frame.type = parsed->type;
        frame.len = parsed->len;
        std::copy_n(parsed->data, 8, frame.data.begin());
        if (m_bus.hostWrite(frame) != 0)
            return kRefused;
        // Extended frames are acknowledged with Z and standard ones with z.
        return (parsed->type & 0x02) ? std::string("Z\r") : std::string("z\r");
    }
    default:
        return kRefused;
    }
}

void SlcanHost::sendFromBus(const ksim::CanFrame& frame)
{
    // Frames arriving while the channel is closed are dropped.
    if (!m_open)
        return;
    kslcan::Frame f;
    f.id = frame.id;
    f.type = frame.type;
    f.len = frame.len;
    std::copy_n(frame.data.begin(), 8, f.data);
    std::string text = kslcan::frameText(f);
    if (m_timestamps) {
        using namespace std::chrono;
        // The stamp counts milliseconds modulo 60000 in four hex digits: 59999 gives "EA5F", and
        // the next millisecond wraps to 0000.
        const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() % 60000;
        char stamp[8];
        std::snprintf(stamp, sizeof stamp, "%04X", unsigned(ms));
        text += stamp;
    }
    text += '\r';
    writeOut(text);
}

void SlcanHost::writeOut(const std::string& text)
{
    if (text.empty())
        return;
    // The program reads too slowly when the terminal's buffer is full: the adapter loses the
    // frame and says so in its flags, as a real one does.
    const ssize_t n = ::write(m_master, text.data(), text.size());
    // Both a partial write and a failed one (-1) latch the overrun flag; the unwritten rest of the
    // text is lost.
    if (n < ssize_t(text.size()))
        m_latched |= kslcan::kFlagDataOverrun;
}
