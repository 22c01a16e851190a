#pragma once

#include <csignal>
#include <sys/resource.h>

// A full disk without a file system of its own: a file-size limit (RLIMIT_FSIZE) makes every
// write past `bytes` fail with EFBIG ("File too large"), with SIGXFSZ ignored so the write
// reports it instead of ending the process. Any user may lower the limit and raise it back, in
// any container, so the tests that need a full disk run everywhere.
class FileSizeLimit {
public:
    // This process, for the life of the object.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes < limit.rlim_max ? bytes : limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // A child process between fork and exec (QProcess::setChildProcessModifier); the ignored
    // signal and the limit carry over into the program it runs.
    static void applyInChild(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes < limit.rlim_max ? bytes : limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};
