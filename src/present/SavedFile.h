#pragma once

#include <QString>

#include <functional>

class QIODevice;

namespace kv {

// Every file the operator saves (the pane's text, the answer as it came, a grid's CSV) is written
// here, so that each is made the same way: readable and writable by its owner only (0600),
// whatever the umask, since the records carry personal documents; and atomically, through a
// temporary file beside the target that takes its place only once it is whole.
namespace SavedFile {
    enum class InPlace {
        Never, // a failure leaves an existing file as it was
        WhenFolderRefuses, // the folder allows no temporary file or rename: write the file itself
    };

    // False, with the reason in `error`, when the file could not be written whole.
    bool write(const QString& path, QString* error, const std::function<bool(QIODevice&)>& produce,
        InPlace inPlace = InPlace::Never);

    constexpr unsigned kMode = 0600;
}

} // namespace kv
