#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reading a file a user or a setting names: a regular file only, and at most `maxBytes` of it.
// A FIFO would block the open or the read for ever, a device such as /dev/zero never ends, and
// a file of gigabytes would take the memory: each is refused at once with a reason instead.
// The reason is a phrase to put after the file's name: "it is no regular file", "it is larger
// than 4 MiB", or the system's ("No such file or directory").
inline QString fileSizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// `cut`: a longer file gives its first maxBytes bytes (for a reader that knows what the rest
// can hold) instead of the refusal.
inline bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* reason, bool cut = false)
{
    auto fail = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    auto systemReason = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(systemReason());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(systemReason());
    if (S_ISDIR(st.st_mode))
        return fail(QStringLiteral("it is a directory"));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("it is no regular file"));
    const QString tooLarge = QStringLiteral("it is larger than %1").arg(fileSizeText(maxBytes));
    if (st.st_size > maxBytes && !cut)
        return fail(tooLarge);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QByteArray data;
    data.resize(qsizetype(std::min<qint64>(st.st_size, maxBytes) + 1));
    qint64 done = 0;
    // The file may grow while it is read: one byte past the cap tells.
    for (;;) {
        if (done == data.size()) {
            if (done > maxBytes && cut)
                break;
            if (done > maxBytes)
                return fail(tooLarge);
            data.resize(qsizetype(std::min<qint64>(maxBytes + 1, done * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(systemReason());
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxBytes && !cut)
        return fail(tooLarge);
    data.truncate(qsizetype(std::min(done, maxBytes)));
    if (bytes)
        *bytes = std::move(data);
    return true;
}
