#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace kv::cli {

// Where an export goes: a file written whole or not at all, or standard output.
//
// A file is written into a temporary file beside it, created readable and writable by its owner
// only (0600), flushed to the disk and renamed over the target: an existing file is replaced
// only by a complete one, and a failure leaves it as it was. The target ends with mode 0600
// whatever mode an earlier file had.
class OutputFile {
public:
    // Empty path: standard output.
    explicit OutputFile(QString path);
    ~OutputFile(); // a file never committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open();
    QIODevice& device() { return m_file; }
    // Makes the file the target; false (with errorString) when any of it failed.
    bool commit();

    QString errorString() const { return m_error; }
    // The target as the messages name it: the path, or "a saída padrão".
    QString displayName() const;

private:
    bool fail(const QString& what, int error);

    QString m_path;
    QString m_temporary;
    QFile m_file;
    QString m_error;
    bool m_committed = false;
};

} // namespace kv::cli
