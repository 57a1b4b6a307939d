#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// A file read only when it is a regular file (or a link to one) and no larger than a bound. A
// FIFO would block the reader, a device such as /dev/zero would never end: both are refused, as
// is a file that grows past the bound while it is read. The file stays open until this object
// goes, so that another reader can take the very same file through procPath().
class RegularFile {
public:
    enum class Outcome { Read, Missing, Refused };

    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    Outcome read(const QString& path, qint64 maxBytes);

    const QByteArray& bytes() const { return m_bytes; }
    // Why the file was refused, in Portuguese, naming the path.
    const QString& error() const { return m_error; }
    // The permission bits of the file that was read.
    unsigned mode() const { return m_mode; }
    // A path that names the open file itself (on Linux, /proc/self/fd/N), or the path read.
    QString procPath() const;

private:
    int m_fd = -1;
    QString m_path;
    QByteArray m_bytes;
    QString m_error;
    unsigned m_mode = 0;
};

} // namespace kv
