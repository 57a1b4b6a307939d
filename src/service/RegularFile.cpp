/*
 * Loads a whole file into memory under a size bound, checking the name before opening it and the
 * descriptor afterwards. Each read() starts by dropping the previous result, and bytes are kept
 * only when it ends in Read. The descriptor stays open past read() because procPath() builds its
 * answer from it, so a path taken from there lasts until the next read() or destruction.
 */
#include "service/RegularFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString RegularFile::procPath() const
{
    // Without an open descriptor, or where /proc is not mounted, the stored path is the fallback.
    const QString own = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    return m_fd >= 0 && QFileInfo::exists(own) ? own : m_path;
}

RegularFile::Outcome RegularFile::read(const QString& path, qint64 maxBytes)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path = path;
    m_bytes.clear();
    m_error.clear();
    m_mode = 0;
    const QByteArray name = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    const QString notRegular = QStringLiteral("%1 não é um arquivo comum (FIFO, dispositivo ou pasta); foi ignorado");

    // Looked at before it is opened: opening some devices already does something.
    struct stat st { };
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Outcome::Missing;
        m_error = QStringLiteral("%1 não pôde ser lido (%2)").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return Outcome::Refused;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = notRegular.arg(path);
        return Outcome::Refused;
    }
    // Non-blocking: should a FIFO have taken the file's place meanwhile, opening it does not wait.
    m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        m_error = QStringLiteral("%1 não pôde ser lido (%2)").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return errno == ENOENT ? Outcome::Missing : Outcome::Refused;
    }
    // Asks the descriptor, not the name, so the answer holds for the very file about to be read.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = notRegular.arg(path);
        return Outcome::Refused;
    }
    m_mode = unsigned(st.st_mode & 07777);
    const QString tooLarge = QStringLiteral("%1 passa do limite de %2 bytes; foi ignorado");
    if (st.st_size > maxBytes) {
        m_error = tooLarge.arg(path).arg(maxBytes);
        return Outcome::Refused;
    }
    // The spare byte lets end of file show without growing: for 100 bytes the buffer is 101, and
    // the second read returns 0.
    m_bytes.resize(qsizetype(st.st_size) + 1);
    qint64 got = 0;
    for (;;) {
        if (got == m_bytes.size()) {
            if (got > maxBytes)
                break;
            // Capped at maxBytes + 1: filling that last byte proves the file is too large. A
            // reported size of 0 grows from 1 to at most 4098.
            m_bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, got * 2 + 4096)));
        }
        const ssize_t n = ::read(m_fd, m_bytes.data() + got, std::size_t(m_bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = QStringLiteral("%1 não pôde ser lido (%2)").arg(path, QString::fromLocal8Bit(strerror(errno)));
            m_bytes.clear();
            return Outcome::Refused;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes) {
        m_error = tooLarge.arg(path).arg(maxBytes);
        m_bytes.clear();
        return Outcome::Refused;
    }
    // Trims the unused tail, so bytes() holds just what was read, even if the file shrank
    // meanwhile.
    m_bytes.resize(qsizetype(got));
    return Outcome::Read;
}

} // namespace kv
