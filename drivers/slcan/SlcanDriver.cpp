/*
 * Drives a Lawicel-protocol serial CAN adapter: init opens and configures the tty, starts a
 * receive thread and a send thread, then exchanges setup commands with the adapter. The send
 * thread takes the one pending command or else the next queued frame, writes it with a CR and
 * waits up to kAnswerTime for the answer, which the receive thread parses from the incoming line
 * and hands back through m_lineAnswer. Callers of command() are matched to their answer by serial
 * numbers, while the receive thread splits input at CR, queues frame lines for read and treats
 * every other line or the error byte as the answer to whatever is on the line. A lost port sets
 * m_gone through lose(), which wakes every waiter so each call reports ILLHW. stopThreads ends
 * both threads through m_stopping and a wake pipe and closes the descriptors only after joining
 * them.
 */
#include "SlcanDriver.h"

#include "common/Bitrates.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Only the rates listed here pass the Baud option, and m_baud starts at a listed rate, so openPort
// dereferences the result without a check.
std::optional<speed_t> speedFor(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 2000000: return B2000000;
    case 3000000: return B3000000;
    default: return std::nullopt;
    }
}

// Four uppercase zero-padded hex digits, so 0x1C gives "001C"; used in messages and as the
// argument of the s command.
std::string hex4(uint16_t word)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(word));
    return text;
}

} // namespace

SlcanDriver::~SlcanDriver()
{
    stopThreads();
}

// Keys match case-insensitively; Port is stored unchecked and only tried at the next init.
uint32_t SlcanDriver::setOption(const std::string& key, const std::string& value)
{
    auto is = [&](const char* name) { return strcasecmp(key.c_str(), name) == 0; };
    if (is("Port")) {
        m_port = value;
        return KCAN_ERR_OK;
    }
    if (is("Baud")) {
        char* end = nullptr;
        const long baud = std::strtol(value.c_str(), &end, 10);
        // Rejects an empty value, trailing characters such as "115200x" and any rate speedFor
        // lacks; a refused value leaves the previous speed in place.
        if (value.empty() || *end != 0 || !speedFor(int(baud))) {
            setError("Baud=" + value + " is no serial line speed this driver can set");
            return KCAN_ERR_ILLPARAMVAL;
        }
        m_baud = int(baud);
        return KCAN_ERR_OK;
    }
    return KCAN_ERR_OK; // keys of other drivers in a shared [Driver] section are not ours
}

void SlcanDriver::setError(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_error = text;
}

uint32_t SlcanDriver::openPort()
{
    if (m_port.empty()) {
        setError("no serial port set (Port=, for example /dev/ttyACM0)");
        return KCAN_ERR_ILLHW;
    }
    // O_NOCTTY keeps the port from becoming a controlling terminal; O_NONBLOCK lets writeAll and
    // the receive loop wait in poll rather than block in write or read.
    m_fd = ::open(m_port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        setError("cannot open " + m_port + ": " + std::strerror(errno));
        return KCAN_ERR_ILLHW;
    }
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) {
        setError(m_port + " is no serial port: " + std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return KCAN_ERR_ILLHW;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver, which raw mode alone
    // does not turn on.
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, *speedFor(m_baud));
    ::cfsetospeed(&tio, *speedFor(m_baud));
    ::tcsetattr(m_fd, TCSANOW, &tio);
    ::tcflush(m_fd, TCIOFLUSH); // what the adapter said before we came is no answer to us
    // The pipe's write end is how stopThreads wakes the receive thread out of its poll, which has
    // no timeout.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return KCAN_ERR_RESOURCE;
    }
    // Every per-session field is reset before the threads start, so a reopen after a loss or close
    // sees no old queue, answer, latched flag or reason.
    m_stopping = false;
    m_gone = false;
    m_rx.clear();
    m_tx.clear();
    m_pendingCommand.reset();
    m_awaiting = false;
    m_latched = 0;
    m_lastFlags = 0;
    m_error.clear();
    m_receiver = std::thread([this] { receiveLoop(); });
    m_sender = std::thread([this] { sendLoop(); });
    return KCAN_ERR_OK;
}

// Order matters: m_stopping is set and all waiters woken first so sendLoop and command() return,
// the pipe byte then ends the receive poll, and the descriptors close only after both threads are
// joined, so neither thread touches a closed descriptor.
void SlcanDriver::stopThreads()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_sendWork.notify_all();
    m_answered.notify_all();
    if (m_wake[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const auto n = ::write(m_wake[1], &c, 1);
    }
    if (m_receiver.joinable())
        m_receiver.join();
    if (m_sender.joinable())
        m_sender.join();
    for (int& fd : m_wake)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_rxReady.notify_all();
}

// A word missing from the program's bitrate table is refused before the port is touched; a second
// init first tears down the running session.
uint32_t SlcanDriver::init(uint16_t btr0btr1)
{
    const int index = kbitrate::indexForBtr(btr0btr1);
    if (index < 0) {
        setError("bit-timing word 0x" + hex4(btr0btr1) + " is no bitrate of the program");
        return KCAN_ERR_ILLPARAMVAL;
    }
    if (m_fd >= 0)
        stopThreads();
    if (const uint32_t status = openPort())
        return status;
    // The reason lose() recorded when the port went away wins over the step that noticed it, and
    // the text is set after stopThreads so it is what remains afterwards.
    auto fail = [this](uint32_t status, const std::string& why) {
        std::string gone;
        {
            std::lock_guard lock(m_mutex);
            gone = m_gone ? m_error : std::string();
        }
        stopThreads();
        setError(gone.empty() ? why : gone);
        return status;
    };
    // Two bare CRs end whatever half line the adapter holds; only silence is a fault here.
    if (!command("") || !command(""))
        return fail(KCAN_ERR_ILLHW, "the adapter on " + m_port + " does not answer");
    command("C"); // a channel left open by an earlier program; refused when it was closed
    command("Z0"); // timestamps off; adapters without them refuse, which is what we want
    // V and N answers are optional; each is kept only when acknowledged, and both are joined with
    // a space, e.g. "V1013" and "NA123" give "V1013 NA123".
    std::string version;
    if (const auto v = command("V"); v && v->ok)
        version = v->text;
    if (const auto n = command("N"); n && n->ok)
        version += (version.empty() ? "" : " ") + n->text;
    const uint32_t bps = kbitrate::kTable[index].bitsPerSecond;
    const int code = kslcan::unambiguousCode(bps);
    // 800 kbit/s is S7 on Lawicel's adapters but 750 kbit/s on others: ask with the SJA1000
    // registers instead, which an adapter without them refuses.
    const std::string rateCommand = code >= 0 ? "S" + std::to_string(code) : "s" + hex4(btr0btr1);
    // Refusal and silence both fail init with ILLPARAMVAL and close the port again.
    const auto rate = command(rateCommand);
    if (!rate || !rate->ok)
        return fail(KCAN_ERR_ILLPARAMVAL,
                    "the adapter refused " + std::to_string(bps / 1000) + " kbit/s (" + rateCommand + ")"
                        + (code < 0 ? "; it has no unambiguous code for this bitrate" : ""));
    const auto open = command("O");
    if (!open || !open->ok)
        return fail(KCAN_ERR_ILLHW, "the adapter refused to open the channel (O)");
    // The session counts as open only after O succeeds; write and status check m_open under the
    // lock.
    std::lock_guard lock(m_mutex);
    m_version = version;
    m_bitsPerSecond = bps;
    m_open = true;
    return KCAN_ERR_OK;
}

// Returns ILLHW when no port is open and otherwise OK, even when queued frames did not leave
// before the deadline.
uint32_t SlcanDriver::close()
{
    if (m_fd < 0)
        return KCAN_ERR_ILLHW;
    // gone is read before the wait, so a port lost during the wait still gets a C attempt, which
    // command() abandons at once.
    bool gone;
    {
        std::lock_guard lock(m_mutex);
        gone = m_gone;
    }
    // Frames still queued go out before the channel closes, as long as the adapter takes them.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime * 2;
    {
        std::unique_lock lock(m_mutex);
        m_answered.wait_until(lock, deadline, [this] { return m_gone || (m_tx.empty() && !m_awaiting); });
    }
    if (!gone)
        command("C");
    stopThreads();
    return KCAN_ERR_OK;
}

// Both waits share one deadline of 1.5 s, three times kAnswerTime: whatever the line takes to free
// up is no longer available for the answer.
std::optional<SlcanDriver::Answer> SlcanDriver::command(const std::string& text)
{
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime * 3;
    // One caller's command at a time.
    if (!m_answered.wait_until(lock, deadline, [this] { return m_gone || m_stopping || !m_pendingCommand; }))
        return std::nullopt;
    if (m_gone || m_stopping)
        return std::nullopt;
    // The send thread takes m_pendingCommand ahead of queued frames; the caller then waits until
    // m_answerSerial reaches its own serial, so the answer left from an earlier command is never
    // taken for this one.
    m_pendingCommand = text;
    m_commandAnswer.reset();
    const uint64_t serial = ++m_commandSerial;
    m_sendWork.notify_all();
    m_answered.wait_until(lock, deadline,
                          [&] { return m_gone || m_stopping || m_answerSerial == serial; });
    // Timed out, stopped or lost: the command may still go out later, and its late answer then
    // reaches nobody.
    if (m_answerSerial != serial)
        return std::nullopt;
    return m_commandAnswer;
}

// The lock is held except during the write, and a pending command is always chosen before a queued
// frame.
void SlcanDriver::sendLoop()
{
    std::unique_lock lock(m_mutex);
    auto nextFrameAt = std::chrono::steady_clock::now();
    for (;;) {
        m_sendWork.wait(lock, [this] { return m_stopping || m_gone || m_pendingCommand || !m_tx.empty(); });
        if (m_stopping || m_gone)
            return;
        const bool isCommand = m_pendingCommand.has_value();
        std::string text;
        kslcan::Frame frame;
        if (isCommand) {
            text = *m_pendingCommand;
        } else {
            // The adapter keeps a frame or two; sent faster than the bus carries them, it refuses.
            if (std::chrono::steady_clock::now() < nextFrameAt) {
                m_sendWork.wait_until(lock, nextFrameAt, [this] { return m_stopping || m_gone || m_pendingCommand; });
                continue;
            }
            frame = m_tx.front();
            m_tx.pop_front();
            text = kslcan::frameText(frame);
            const bool extended = frame.type & 0x02;
            // Frames are spaced by worst-case wire time, bits times 1000000 divided by bit/s: if
            // maxFrameBits gives 125 at 500000 bit/s, the next frame waits 250 µs; before a
            // bitrate is known, 1 Mbit/s is assumed.
            nextFrameAt = std::chrono::steady_clock::now()
                          + std::chrono::microseconds(uint64_t(kbitrate::maxFrameBits(frame.len, extended)) * 1000000u
                                                      / (m_bitsPerSecond ? m_bitsPerSecond : 1000000u));
        }
        // m_awaiting opens the window in which onAnswer accepts an answer and the old answer is
        // cleared, both before unlocking, so an answer that arrives during the write is kept.
        m_awaiting = true;
        m_lineAnswer.reset();
        lock.unlock();
        const bool written = writeAll(text + '\r');
        lock.lock();
        // A failed write skips the wait, because writeAll has already called lose().
        if (written)
            m_answered.wait_for(lock, kAnswerTime, [this] { return m_gone || m_stopping || m_lineAnswer.has_value(); });
        m_awaiting = false;
        const std::optional<Answer> answer = m_lineAnswer;
        // A command's outcome, including no answer, goes back to its caller; a frame's silence or
        // refusal is latched as XMTFULL with a reason for the next status call.
        if (isCommand) {
            m_commandAnswer = answer;
            m_answerSerial = m_commandSerial;
            m_pendingCommand.reset();
        } else if (!answer && !m_gone && !m_stopping) {
            m_latched |= KCAN_ERR_XMTFULL;
            m_error = "the adapter did not acknowledge a frame within "
                      + std::to_string(kAnswerTime.count()) + " ms";
        } else if (answer && !answer->ok) {
            m_latched |= KCAN_ERR_XMTFULL;
            m_error = "the adapter refused a frame (" + text + ")";
        }
        m_answered.notify_all();
    }
}

// Resumes after partial writes; when the non-blocking port is full it polls up to kAnswerTime for
// room, and a timeout, error or hang-up counts as the adapter being lost.
bool SlcanDriver::writeAll(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, int(kAnswerTime.count())) <= 0 || (p.revents & (POLLERR | POLLHUP))) {
                lose("the adapter on " + m_port + " takes no more data");
                return false;
            }
            continue;
        }
        lose("the adapter on " + m_port + " is gone (" + std::string(n == 0 ? "nothing written" : std::strerror(errno)) + ")");
        return false;
    }
    return true;
}

// A loss while stopping is ignored and only the first reason of a session is kept; all three
// condition variables are woken so every waiter sees m_gone.
void SlcanDriver::lose(const std::string& why)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    if (!m_gone)
        m_error = why;
    m_gone = true;
    m_rxReady.notify_all();
    m_answered.notify_all();
    m_sendWork.notify_all();
}

// Any event on the wake pipe ends the thread; bytes form lines at CR, LF is dropped, and a line
// stops growing at 64 characters so input without CR cannot grow it without bound.
void SlcanDriver::receiveLoop()
{
    std::string line;
    char buffer[1024];
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            lose(std::string("cannot wait for the adapter: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            // An unplugged USB adapter: EOF, EIO or a hang-up; a killed pseudo-terminal the same.
            lose("the adapter on " + m_port + " is gone ("
                 + (n == 0 ? std::string("end of file") : std::string(std::strerror(errno))) + ")");
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            // The error byte refuses the command on the line at once and discards any half line
            // before it.
            if (c == kslcan::kError) {
                line.clear();
                onAnswer(false, {});
            } else if (c == '\r') {
                onLine(line);
                line.clear();
            } else if (c != '\n' && line.size() < 64) {
                line += c;
            }
        }
    }
}

// A t, T, r or R line that parses is queued for read, and with 4096 frames waiting it is dropped
// and QOVERRUN latched; anything else, an empty line from a bare CR or an unparsable frame line
// included, is a positive answer.
void SlcanDriver::onLine(const std::string& line)
{
    if (!line.empty() && (line[0] == 't' || line[0] == 'T' || line[0] == 'r' || line[0] == 'R')) {
        if (const auto frame = kslcan::parseFrame(line)) {
            std::lock_guard lock(m_mutex);
            if (m_rx.size() < kRxQueueFrames)
                m_rx.push_back(*frame);
            else
                m_latched |= KCAN_ERR_QOVERRUN;
            m_rxReady.notify_all();
            return;
        }
    }
    // CR, "z" or "Z" acknowledge; "F..", "V..", "N.." answer with a text.
    onAnswer(true, line == "z" || line == "Z" ? std::string() : line);
}

// Only the first answer while a command is on the line counts.
void SlcanDriver::onAnswer(bool ok, std::string text)
{
    std::lock_guard lock(m_mutex);
    if (!m_awaiting || m_lineAnswer)
        return; // nobody asked: a stray answer, dropped
    m_lineAnswer = Answer{ok, std::move(text)};
    m_answered.notify_all();
}

// Turns the adapter's F flags into ABI bits, OR-ed with the latched conditions, which are cleared;
// the answer must be F plus two hex digits, so "F20" gives 0x20. With nothing to report and no
// frame waiting it returns QRCVEMPTY, so zero means frames are ready.
uint32_t SlcanDriver::status()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_gone)
            return KCAN_ERR_ILLHW;
        if (!m_open)
            return KCAN_ERR_ILLHW;
    }
    const auto flags = command("F");
    std::lock_guard lock(m_mutex);
    // The port may have been lost while command() waited without the lock.
    if (m_gone)
        return KCAN_ERR_ILLHW;
    uint32_t result = m_latched;
    m_latched = 0;
    uint32_t value = 0;
    if (flags && flags->ok && flags->text.size() == 3 && flags->text[0] == 'F'
        && kslcan::parseHex(std::string_view(flags->text).substr(1), value)) {
        // Kept for write, which refuses frames while the last reading had the bus-error flag.
        m_lastFlags = uint8_t(value);
        if (value & kslcan::kFlagBusError)
            result |= KCAN_ERR_BUSOFF;
        if (value & kslcan::kFlagErrorPassive)
            result |= KCAN_ERR_BUSHEAVY;
        if (value & kslcan::kFlagErrorWarning)
            result |= KCAN_ERR_BUSLIGHT;
        if (value & kslcan::kFlagDataOverrun)
            result |= KCAN_ERR_OVERRUN;
        if (value & kslcan::kFlagRxFull)
            result |= KCAN_ERR_QOVERRUN;
        if (value & kslcan::kFlagTxFull)
            result |= KCAN_ERR_XMTFULL;
    } else if (!m_gone) {
        m_error = "the adapter did not answer the status request (F)";
        result |= KCAN_ERR_ILLHW;
    }
    if (result == 0 && m_rx.empty())
        result = KCAN_ERR_QRCVEMPTY;
    return result;
}

// Never waits for the adapter: the ID is masked to 29 or 11 bits by the extended flag, only the
// low two MSGTYPE bits are kept, and the frame joins a queue of at most 32 that the send thread
// drains.
uint32_t SlcanDriver::write(const KCanMsg& msg)
{
    if (msg.LEN > 8)
        return KCAN_ERR_ILLPARAMVAL;
    std::lock_guard lock(m_mutex);
    if (m_gone || !m_open)
        return KCAN_ERR_ILLHW;
    if (m_lastFlags & kslcan::kFlagBusError)
        return KCAN_ERR_BUSOFF;
    if (m_tx.size() >= kTxQueueFrames) {
        m_error = "the transmit queue is full (" + std::to_string(kTxQueueFrames) + " frames wait for the adapter)";
        return KCAN_ERR_QXMTFULL;
    }
    kslcan::Frame f;
    f.id = msg.ID & ((msg.MSGTYPE & KCAN_MSGTYPE_EXTENDED) ? 0x1FFFFFFFu : 0x7FFu);
    f.type = msg.MSGTYPE & 0x03;
    f.len = msg.LEN;
    std::memcpy(f.data, msg.DATA, 8);
    m_tx.push_back(f);
    m_sendWork.notify_all();
    return KCAN_ERR_OK;
}

// Frames received before a loss are still handed out; only an empty queue reports ILLHW, so a
// polling caller learns of the loss.
uint32_t SlcanDriver::read(KCanMsg& msg)
{
    std::lock_guard lock(m_mutex);
    if (m_rx.empty())
        return m_gone ? KCAN_ERR_ILLHW : KCAN_ERR_QRCVEMPTY;
    const kslcan::Frame f = m_rx.front();
    m_rx.pop_front();
    msg.ID = f.id;
    msg.MSGTYPE = f.type;
    msg.LEN = f.len;
    std::memcpy(msg.DATA, f.data, 8);
    return KCAN_ERR_OK;
}

// Returns as soon as a frame waits or the port is lost; a timeout of 0 only checks.
uint32_t SlcanDriver::waitReceive(uint32_t timeoutMicros)
{
    std::unique_lock lock(m_mutex);
    m_rxReady.wait_for(lock, std::chrono::microseconds(timeoutMicros), [this] { return m_gone || !m_rx.empty(); });
    if (!m_rx.empty())
        return KCAN_ERR_OK;
    return m_gone ? KCAN_ERR_ILLHW : KCAN_ERR_QRCVEMPTY;
}

// Adds the port and the adapter's V and N answers from the last good init when they are known.
std::string SlcanDriver::versionText()
{
    std::lock_guard lock(m_mutex);
    std::string text = "Kestrel slcan driver";
    if (!m_port.empty())
        text += " on " + m_port;
    if (!m_version.empty())
        text += ", adapter " + m_version;
    return text;
}

std::string SlcanDriver::errorText()
{
    std::lock_guard lock(m_mutex);
    return m_error;
}
