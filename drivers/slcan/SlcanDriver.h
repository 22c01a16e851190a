#pragma once
// A Lawicel serial-line CAN ("slcan") adapter behind the driver ABI: CANUSB-, CANable- and
// USBtin-class adapters on a USB-serial or UART port. One command is on the line at a time and
// its answer (CR, "z"/"Z", a text, or BEL) is matched to it; frames from the bus arrive between
// answers. A receive thread reads the port and wakes waiting callers; a send thread empties a
// bounded transmit queue, frame by frame at no more than the bus can carry.

#include "can/KCanDriverAbi.h"
#include "common/Slcan.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class SlcanDriver {
public:
    static constexpr size_t kTxQueueFrames = 32;
    static constexpr size_t kRxQueueFrames = 4096;
    // How long the adapter may take to answer a command before it counts as not answering.
    static constexpr std::chrono::milliseconds kAnswerTime{500};

    SlcanDriver() = default;
    ~SlcanDriver();
    SlcanDriver(const SlcanDriver&) = delete;
    SlcanDriver& operator=(const SlcanDriver&) = delete;

    uint32_t setOption(const std::string& key, const std::string& value);
    uint32_t init(uint16_t btr0btr1);
    uint32_t close();
    uint32_t status();
    uint32_t write(const KCanMsg& msg);
    uint32_t read(KCanMsg& msg);
    uint32_t waitReceive(uint32_t timeoutMicros);
    std::string versionText();
    std::string errorText();

private:
    struct Answer {
        bool ok = false;
        std::string text;
    };
    uint32_t openPort();
    void stopThreads();
    // Sends a command (without CR) ahead of queued frames and waits for its answer; nullopt when
    // the adapter does not answer in time or is gone.
    std::optional<Answer> command(const std::string& text);
    void receiveLoop();
    void sendLoop();
    void onLine(const std::string& line);
    void onAnswer(bool ok, std::string text);
    void lose(const std::string& why);
    bool writeAll(const std::string& text);
    void setError(const std::string& text);

    // Options.
    std::string m_port;
    int m_baud = 115200;

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_receiver;
    std::thread m_sender;

    std::mutex m_mutex;
    std::condition_variable m_rxReady;   // frames arrived, or the adapter went
    std::condition_variable m_sendWork;  // a command or a frame to send, or the end
    std::condition_variable m_answered;  // the command on the line was answered
    bool m_open = false;
    bool m_stopping = false;
    bool m_gone = false;
    std::deque<kslcan::Frame> m_rx;
    std::deque<kslcan::Frame> m_tx;
    std::optional<std::string> m_pendingCommand;       // a caller's command waiting for the line
    std::optional<Answer> m_commandAnswer;             // its answer, for the caller
    bool m_awaiting = false;                           // a command is on the line
    std::optional<Answer> m_lineAnswer;                // the answer to it
    uint64_t m_commandSerial = 0, m_answerSerial = 0;  // matches a caller to its answer
    uint32_t m_bitsPerSecond = 0;
    uint32_t m_latched = 0; // conditions kept until CAN_Status reports them
    uint8_t m_lastFlags = 0;
    std::string m_version;
    std::string m_error;
};
