#pragma once

#include "common/SaveFileLeftovers.h"

#include <QByteArray>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Writes all of `data` to a file opened unbuffered: a short write is followed by the rest, which
// then fails with the reason (ENOSPC, EFBIG) the short one did not give. False with it in `error`.
inline bool writeFully(QFileDevice& file, const char* data, qint64 size, QString* error)
{
    for (qint64 done = 0; done < size;) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0) {
            if (error)
                *error = file.errorString();
            return false;
        }
        done += n;
    }
    return true;
}

// The one way the program writes a file: into a temporary beside it (a name of the program's own,
// see SaveFileLeftovers.h), every byte checked, flushed to the disk, then renamed over the old
// file, whose permissions it takes; a symbolic link is followed to the file it names. Whatever
// goes wrong (a full disk, a file-size limit, a read-only file), the old file stays as it was and
// errorString() gives the system's reason. QSaveFile does not do this: opened buffered it commits
// after a failed flush, it takes a short write or a failed sync for success, and its temporary's
// name ("<name>.XXXXXX") is one a user gives too.
//
//     SaveFile file(path);
//     if (!file.begin() || !file.write(bytes) || !file.finish()) ... file.errorString()
// or, for the whole content at once, saveFile(path, bytes, &error).
class SaveFile {
public:
    explicit SaveFile(const QString& path) : m_path(path) {}
    ~SaveFile() { discard(); }
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    const QString& path() const { return m_path; }

    bool begin()
    {
        const QFileInfo info(m_path);
        // The rename would also replace a read-only file; a file without any write bit counts as
        // read-only for every user, root included.
        constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (info.exists() && (info.isDir() || !info.isWritable() || !(info.permissions() & anyWrite)))
            return fail(info.isDir() ? QStringLiteral("it is a directory") : QStringLiteral("the file is read-only"));
        // A device or a pipe (/dev/null, a FIFO) holds nothing to keep and must never be
        // renamed over: it is written as it is.
        if (info.exists() && !info.isFile()) {
            m_special.setFileName(m_path);
            if (!m_special.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return fail(m_special.errorString());
            return true;
        }
        return openTemporary();
    }

    // False once anything could not be written; later calls write nothing. Small writes are
    // gathered, so a failure may show only at a later call or at finish().
    bool write(const char* data, qint64 size)
    {
        if (!m_error.isEmpty() || !out().isOpen())
            return false;
        if (m_buffer.size() + size <= kChunk) {
            m_buffer.append(data, size);
            return true;
        }
        return flushBuffer() && writeOut(data, size);
    }
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }

    // For code that writes to a QIODevice: its writes go through write().
    QIODevice& device()
    {
        if (!m_device)
            m_device = std::make_unique<Device>(*this);
        return *m_device;
    }

    // Syncs and renames; false (the old file untouched, the temporary gone) when anything failed.
    bool finish()
    {
        if (m_special.isOpen()) {
            const bool ok = flushBuffer();
            m_special.close();
            return ok;
        }
        if (!m_file.isOpen())
            return m_error.isEmpty() ? fail(QStringLiteral("not open")) : false;
        if (!flushBuffer())
            return discard();
        // Some file systems report a full disk only when the data goes out.
        if (::fsync(m_file.handle()) != 0)
            return failWithErrno() || discard();
        m_file.close();
        if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0)
            return failWithErrno() || discard();
        m_temporary.clear();
        return true;
    }

    QString errorString() const { return m_error; }

private:
    static constexpr qint64 kChunk = 64 * 1024;

    class Device : public QIODevice {
    public:
        explicit Device(SaveFile& file) : m_file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 size) override { return m_file.write(data, size) ? size : -1; }

    private:
        SaveFile& m_file;
    };

    bool writeOut(const char* data, qint64 size)
    {
        QString reason;
        if (!m_error.isEmpty())
            return false;
        return writeFully(out(), data, size, &reason) || fail(reason);
    }
    bool flushBuffer()
    {
        const bool ok = writeOut(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
        return ok;
    }

    QFileDevice& out() { return m_special.isOpen() ? static_cast<QFileDevice&>(m_special) : m_file; }

    // The temporary beside the file (beside the file a link names), created with the old
    // file's permissions, or with the usual ones less the umask for a new file.
    bool openTemporary()
    {
        m_target = m_path;
        for (int hops = 0; hops < 40 && QFileInfo(m_target).isSymLink(); ++hops)
            m_target = QFileInfo(m_target).symLinkTarget();
        m_target = QFileInfo(m_target).absoluteFilePath();
        removeSaveFileLeftovers(m_target);
        struct stat old {};
        const bool exists = ::stat(QFile::encodeName(m_target).constData(), &old) == 0;
        const mode_t mode = exists ? (old.st_mode & 07777) : 0666;
        const QFileInfo target(m_target);
        const QString stem = target.absolutePath() + QLatin1Char('/') + save_file::temporaryStem(target.fileName());
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = stem;
            for (int i = 0; i < save_file::kRandomLength; ++i)
                name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
            const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return failWithErrno();
            m_temporary = name;
            if (exists)
                ::fchmod(fd, mode); // the umask must not take bits the old file had
            if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                return fail(m_file.errorString()) || discard();
            }
            return true;
        }
        return fail(QStringLiteral("no free temporary file name"));
    }

    // Closes and removes the temporary; always false, for the failure paths.
    bool discard()
    {
        if (m_file.isOpen())
            m_file.close();
        if (!m_temporary.isEmpty())
            ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
        return false;
    }

    bool failWithErrno() { return fail(QString::fromLocal8Bit(std::strerror(errno))); }

    bool fail(const QString& reason)
    {
        if (m_error.isEmpty())
            m_error = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
        return false;
    }

    QString m_path;
    QString m_target; // the file replaced: m_path, or the file its link names
    QString m_temporary; // while it exists
    QFile m_file;
    QFile m_special;
    QString m_error;
    QByteArray m_buffer;
    std::unique_ptr<Device> m_device;
};

// `bytes` as the whole new content of `path`; false with the system's reason in `error`.
inline bool saveFile(const QString& path, const QByteArray& bytes, QString* error)
{
    SaveFile file(path);
    if (file.begin() && file.write(bytes) && file.finish())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
