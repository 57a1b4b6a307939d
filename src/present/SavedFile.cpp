#include "present/SavedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kv {

namespace {
    // On the open file itself: the name may stand for another file by now.
    bool ownerOnly(int fd, QString* error)
    {
        if (fd >= 0 && ::fchmod(fd, SavedFile::kMode) == 0)
            return true;
        if (error)
            *error = QStringLiteral("não foi possível deixar o arquivo legível só pelo dono (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
} // namespace

bool SavedFile::write(const QString& path, QString* error, const std::function<bool(QIODevice&)>& produce,
    InPlace inPlace)
{
    QString modeError;
    {
        QSaveFile file(path);
        const bool opened = file.open(QIODevice::WriteOnly);
        if (opened && !ownerOnly(file.handle(), &modeError)) {
            file.cancelWriting();
            if (error)
                *error = modeError;
            return false;
        }
        if (opened && produce(file) && file.commit())
            return true;
        const bool folderRefused = !opened || file.error() == QFileDevice::RenameError;
        const QString atomicError = file.errorString();
        file.cancelWriting();
        // The atomic way needs the folder: a temporary file beside the target, renamed over it.
        // When the folder refuses that but the file itself may be written, write it in place.
        if (!(inPlace == InPlace::WhenFolderRefuses && folderRefused && QFileInfo(path).isFile())) {
            if (error)
                *error = atomicError;
            return false;
        }
    }
    // Opened without truncating: its mode is narrowed before any of its old text goes.
    QFile direct(path);
    if (!direct.open(QIODevice::ReadWrite)) {
        if (error)
            *error = direct.errorString();
        return false;
    }
    if (!ownerOnly(direct.handle(), error))
        return false;
    if (direct.resize(0) && produce(direct) && direct.flush())
        return true;
    if (error)
        *error = direct.errorString();
    return false;
}

} // namespace kv
