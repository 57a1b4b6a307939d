/*
 * Delivers output to standard output or, for a named file, to a temporary file that takes the
 * target's place only on commit. The order is open(), write, commit(); destroying the object
 * without a successful commit removes the temporary and leaves an existing target as it was.
 */
#include "cli/OutputFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::cli {

OutputFile::OutputFile(QString path)
    : m_path(std::move(path))
{
}

OutputFile::~OutputFile()
{
    if (m_file.isOpen())
        m_file.close();
    // m_temporary is set only once mkstemp() has created the file, so standard output leaves
    // nothing to remove.
    if (!m_committed && !m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
}

QString OutputFile::displayName() const { return m_path.isEmpty() ? QStringLiteral("a saída padrão") : m_path; }

bool OutputFile::fail(const QString& what, int error)
{
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool OutputFile::open()
{
    if (m_path.isEmpty()) {
        if (!m_file.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return fail(QStringLiteral("a saída padrão não pôde ser aberta"), EBADF);
        return true;
    }
    const QFileInfo target(m_path);
    if (target.isDir())
        return fail(QStringLiteral("é uma pasta"), EISDIR);
    // mkstemp creates the file with mode 0600, whatever the umask.
    QByteArray pattern = QFile::encodeName(target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
    // Created in the target's own folder because rename() cannot cross file systems. mkstemp()
    // writes the chosen name back into `pattern`.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return fail(QStringLiteral("a pasta %1 não aceita o arquivo").arg(QDir::toNativeSeparators(target.absolutePath())), errno);
    m_temporary = QFile::decodeName(pattern);
    // On failure QFile has not taken over the descriptor, so it is closed by hand; the destructor
    // removes the file.
    if (!m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("o arquivo temporário não pôde ser aberto"), EBADF);
    }
    return true;
}

bool OutputFile::commit()
{
    // Empties QFile's own buffer first, since fsync() below covers only bytes already handed to
    // the system.
    if (!m_file.flush())
        return fail(QStringLiteral("a gravação falhou"), errno ? errno : EIO);
    if (m_path.isEmpty()) {
        m_committed = true;
        if (std::fflush(stdout) != 0)
            return fail(QStringLiteral("a gravação falhou"), errno);
        return true;
    }
    const int fd = m_file.handle();
    // Synced before the rename, so that the final name is not given to data still waiting to reach
    // the disk.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::fsync(fd) != 0)
        return fail(QStringLiteral("a gravação falhou"), errno);
    m_file.close();
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("o arquivo não pôde ser posto no lugar"), errno);
    m_committed = true;
    return true;
}

} // namespace kv::cli
