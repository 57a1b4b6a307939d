/*
 * Turns the window's layout into a JSON file and back. read() checks the file's kind and size,
 * then its format and version, then each section, filling a local state that is returned only when
 * every check has passed, so a caller never gets half a layout. write() builds the same structure
 * and replaces the file in one step. Both sides share the format name, the version and the column
 * width limit, so a change to one of these affects reading and writing together.
 */
#include "window/LayoutState.h"

#include "service/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace kv {

namespace {
    const QString kFormat = QStringLiteral("korvantide-layout");
    constexpr qint64 kMaxFileBytes = 1 << 20;
    // Measured after decoding: 65,536 bytes take 87,384 characters of Base64 in the file.
    constexpr int kMaxBlobBytes = 64 * 1024;
    constexpr int kMaxWidth = 10000;
    constexpr int kMaxColumns = 500;

    // A missing key is no error and leaves `out` as it was, while a null or any other kind of
    // value fails.
    bool readBlob(const QJsonValue& value, QByteArray* out)
    {
        if (value.isUndefined())
            return true;
        if (!value.isString())
            return false;
        // Strict decoding matters: by default Qt skips invalid characters, and a damaged blob
        // would still yield bytes.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() > kMaxBlobBytes)
            return false;
        *out = decoded.decoded;
        return true;
    }

    // Both bounds are inclusive, and `out` is written only on success.
    bool readInt(const QJsonValue& value, int low, int high, int* out)
    {
        if (!value.isDouble())
            return false;
        const double d = value.toDouble();
        // JSON numbers arrive as doubles, so the round trip through an integer refuses fractions:
        // 120.5 becomes 120 and no longer matches, while 120.0 passes.
        if (d != double(qint64(d)) || d < low || d > high)
            return false;
        *out = int(d);
        return true;
    }

    // Columns are appended as they are checked, so after a false result `grid` may be partly
    // filled and must be discarded, as read() does.
    bool readGrid(const QJsonObject& object, ResultGrid::ColumnLayout* grid)
    {
        const QJsonValue columns = object.value(QStringLiteral("columns"));
        if (!columns.isArray() || columns.toArray().size() > kMaxColumns)
            return false;
        for (const QJsonValue& entry : columns.toArray()) {
            // toObject() gives an empty object for any other kind of value, so these lookups can
            // come before the isObject() test below.
            const QJsonObject column = entry.toObject();
            const QJsonValue field = column.value(QStringLiteral("field"));
            const QJsonValue hidden = column.value(QStringLiteral("hidden"));
            ResultGrid::ColumnState state;
            if (!entry.isObject() || !field.isString() || field.toString().isEmpty() || !hidden.isBool()
                || !readInt(column.value(QStringLiteral("width")), 1, kMaxWidth, &state.width))
                return false;
            state.field = field.toString();
            state.hidden = hidden.toBool();
            grid->columns.append(state);
        }
        const QJsonValue sort = object.value(QStringLiteral("sort"));
        // Sorting is optional, unlike the columns: without it sortField keeps its initial value.
        if (sort.isNull() || sort.isUndefined())
            return true;
        const QJsonValue field = sort.toObject().value(QStringLiteral("field"));
        const QString order = sort.toObject().value(QStringLiteral("order")).toString();
        if (!sort.isObject() || !field.isString() || field.toString().isEmpty()
            || (order != u"asc" && order != u"desc"))
            return false;
        grid->sortField = field.toString();
        grid->sortOrder = order == u"asc" ? Qt::AscendingOrder : Qt::DescendingOrder;
        return true;
    }
} // namespace

QString LayoutState::pathBeside(const QString& settingsPath)
{
    return QFileInfo(settingsPath).dir().filePath(QStringLiteral("korvantide-state.json"));
}

std::optional<LayoutState> LayoutState::read(const QString& path, QString* refused)
{
    // A FIFO would hang the start-up, a device such as /dev/zero would end it: only a regular
    // file of sensible size is read, and the operator is told when one was passed over.
    RegularFile file;
    switch (file.read(path, kMaxFileBytes)) {
    case RegularFile::Outcome::Missing:
        return std::nullopt;
    // Only this outcome fills `refused`; a missing file and the format failures further down
    // return nothing without a message.
    case RegularFile::Outcome::Refused:
        if (refused)
            *refused = QStringLiteral("o arquivo de layout %1").arg(file.error());
        return std::nullopt;
    case RegularFile::Outcome::Read:
        break;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // A missing or non-integer version reads as -1, which can never equal kVersion.
    if (root.value(QStringLiteral("format")).toString() != kFormat
        || root.value(QStringLiteral("version")).toInt(-1) != kVersion)
        return std::nullopt;

    LayoutState state;
    if (!readBlob(root.value(QStringLiteral("geometry")), &state.geometry)
        || !readBlob(root.value(QStringLiteral("windowState")), &state.windowState))
        return std::nullopt;

    const QJsonValue splitters = root.value(QStringLiteral("splitters"));
    if (!splitters.isUndefined() && !splitters.isObject())
        return std::nullopt;
    // A missing section becomes an empty object, so the loop does not run and the map stays empty.
    const QJsonObject splitterObject = splitters.toObject();
    for (auto it = splitterObject.begin(); it != splitterObject.end(); ++it) {
        if (!it->isArray() || it->toArray().isEmpty() || it->toArray().size() > 16)
            return std::nullopt;
        QList<int> sizes;
        for (const QJsonValue& v : it->toArray()) {
            int size = 0;
            // Zero is allowed here, unlike for column widths, because a collapsed splitter pane
            // has size 0.
            if (!readInt(v, 0, 100000, &size))
                return std::nullopt;
            sizes << size;
        }
        state.splitters.insert(it.key(), sizes);
    }

    const QJsonValue grids = root.value(QStringLiteral("grids"));
    if (!grids.isUndefined() && !grids.isObject())
        return std::nullopt;
    const QJsonObject gridObject = grids.toObject();
    for (auto it = gridObject.begin(); it != gridObject.end(); ++it) {
        ResultGrid::ColumnLayout grid;
        if (!it->isObject() || !readGrid(it->toObject(), &grid))
            return std::nullopt;
        state.grids.insert(it.key(), grid);
    }

    const QJsonValue folder = root.value(QStringLiteral("saveFolder"));
    if (!folder.isUndefined() && (!folder.isString() || folder.toString().size() > 4096))
        return std::nullopt;
    state.saveFolder = folder.toString();
    return state;
}

bool LayoutState::write(const QString& path, QString* error) const
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("version"), kVersion);
    root.insert(QStringLiteral("geometry"), QString::fromLatin1(geometry.toBase64()));
    root.insert(QStringLiteral("windowState"), QString::fromLatin1(windowState.toBase64()));
    QJsonObject splitterObject;
    for (auto it = splitters.begin(); it != splitters.end(); ++it) {
        QJsonArray sizes;
        for (const int size : *it)
            sizes.append(size);
        splitterObject.insert(it.key(), sizes);
    }
    root.insert(QStringLiteral("splitters"), splitterObject);
    QJsonObject gridObject;
    for (auto it = grids.begin(); it != grids.end(); ++it) {
        QJsonArray columns;
        for (const ResultGrid::ColumnState& column : it->columns) {
            // The clamp keeps the file readable: a width of 0 is written as 1, since readInt()
            // would refuse 0 and read() would then reject the whole layout.
            columns.append(QJsonObject { { QStringLiteral("field"), column.field },
                { QStringLiteral("width"), std::clamp(column.width, 1, kMaxWidth) },
                { QStringLiteral("hidden"), column.hidden } });
        }
        QJsonObject grid { { QStringLiteral("columns"), columns } };
        // An unsorted grid gets no "sort" key, which readGrid() accepts as no sorting.
        if (!it->sortField.isEmpty()) {
            grid.insert(QStringLiteral("sort"),
                QJsonObject { { QStringLiteral("field"), it->sortField },
                    { QStringLiteral("order"),
                        it->sortOrder == Qt::AscendingOrder ? QStringLiteral("asc") : QStringLiteral("desc") } });
        }
        gridObject.insert(it.key(), grid);
    }
    root.insert(QStringLiteral("grids"), gridObject);
    if (!saveFolder.isEmpty())
        root.insert(QStringLiteral("saveFolder"), saveFolder);

    // The result is not checked here: if the folder cannot be made, opening the file below fails
    // and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure before
    // that leaves the previous layout intact.
    QSaveFile file(path);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // The message is taken before cancelWriting() discards the unfinished file.
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace kv
