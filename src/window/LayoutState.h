#pragma once

#include "present/ResultGrid.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace kv {

// The window's layout as the operator left it: geometry and state, splitter positions, and each
// grid's columns (order, widths, hidden ones) and sort. It lives in a file of its own beside the
// settings file, never in the settings file, which may hold credentials.
struct LayoutState {
    QByteArray geometry; // QWidget::saveGeometry
    QByteArray windowState; // QMainWindow::saveState
    QMap<QString, QList<int>> splitters; // by object name
    QMap<QString, ResultGrid::ColumnLayout> grids; // by object name
    QString saveFolder; // where the last file was saved or exported; empty: none yet

    // The state file that belongs beside this settings file.
    static QString pathBeside(const QString& settingsPath);
    // Nothing when the file is missing or damaged in any way (not our JSON, another version,
    // a value of the wrong kind or out of range): a damaged file is ignored as a whole. A path
    // that is no regular file (a FIFO, a device, a link to one) or is too large is not read at
    // all, and `refused` says so in Portuguese.
    static std::optional<LayoutState> read(const QString& path, QString* refused = nullptr);
    // Writes atomically, making the folder when needed.
    bool write(const QString& path, QString* error = nullptr) const;

    static constexpr int kVersion = 1;
};

} // namespace kv
