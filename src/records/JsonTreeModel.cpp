/*
 * Presents a parsed JSON array as a tree: a root, its records, their fields, and one marker under
 * a field that holds an array. No node objects exist: encode() packs a node's kind, record and
 * field numbers into the index's internal id, and the methods decode it and read the document on
 * demand. The shape is stated in index(), parent(), rowCount(), hasChildren(), flags() and
 * expandedSize(), which have to agree. setDocument() replaces the document and drops the array
 * flags cached by recordHasArray(). nextCaptionMatch() walks the same shape without building an
 * index for every step.
 */
#include "records/JsonTreeModel.h"

#include "records/ShownValue.h"
#include "records/ValueText.h"

#include <QVarLengthArray>

namespace kv {

static_assert(sizeof(quintptr) >= 8, "node ids need 64 bits");

JsonTreeModel::JsonTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

void JsonTreeModel::setDocument(JsonDocumentPtr doc, std::uint32_t recordCount)
{
    // Ids are mere positions, so an index kept from the old document would point at unrelated
    // nodes of the new one; the reset makes views drop theirs.
    beginResetModel();
    if (doc && doc->isArray(doc->root())) {
        m_doc = std::move(doc);
        // Capping at the root's size keeps every record number below m_records valid in the
        // document.
        m_records = std::min(recordCount, m_doc->size(m_doc->root()));
    } else {
        m_doc.reset();
        m_records = 0;
    }
    // The flags describe the old document's records; they are rebuilt at the next recordHasArray()
    // call.
    m_recordHasArray.clear();
    m_arraysKnown = false;
    endResetModel();
}

void JsonTreeModel::setDocument(JsonDocumentPtr doc)
{
    // The count is taken in a statement of its own: inside the call below, doc might already have
    // been moved from when it is read.
    const std::uint32_t n = doc && doc->isArray(doc->root()) ? doc->size(doc->root()) : 0;
    setDocument(std::move(doc), n);
}

void JsonTreeModel::clear() { setDocument(nullptr, 0); }

// The first call after a document change scans the fields of every shown record, stopping in each
// at its first array; later calls only look up the stored flag. A record number out of range gives
// false.
bool JsonTreeModel::recordHasArray(std::uint32_t record) const
{
    if (!m_arraysKnown) {
        m_recordHasArray.assign(m_records, false);
        for (std::uint32_t r = 0; r < m_records; ++r) {
            const JsonDocument::Index rec = recordValue(r);
            const std::uint32_t fields = m_doc->size(rec);
            for (std::uint32_t f = 0; f < fields; ++f) {
                if (m_doc->isArray(m_doc->at(rec, f))) {
                    m_recordHasArray[r] = true;
                    break;
                }
            }
        }
        m_arraysKnown = true;
    }
    return record < m_recordHasArray.size() && m_recordHasArray[record];
}

JsonDocument::Index JsonTreeModel::recordValue(std::uint32_t record) const { return m_doc->at(m_doc->root(), record); }

JsonDocument::Index JsonTreeModel::fieldValue(std::uint32_t record, std::uint32_t field) const
{
    return m_doc->at(recordValue(record), field);
}

// Counts the nodes and parents that a full expansion would show. Two records of three fields, one
// of the fields an array, give 1 + 2 + 6 + 1 = 10 nodes and 1 + 2 + 1 = 4 parents; at a weight of
// 8 that is 42. Once the weighted sum is past stopPast the count ends early, so a result above the
// limit is good for comparing with it but not as a total.
JsonTreeModel::ExpandedSize JsonTreeModel::expandedSize(std::uint64_t parentWeight, std::uint64_t stopPast) const
{
    ExpandedSize size;
    if (!m_doc)
        return size;
    // The root and all records are counted up front, so a listing whose records alone pass the
    // limit never enters the loop.
    size.nodes = 1 + std::uint64_t(m_records);
    size.parents = m_records > 0 ? 1 : 0;
    auto past = [&] { return size.nodes + parentWeight * size.parents > stopPast; };
    for (std::uint32_t r = 0; r < m_records && !past(); ++r) {
        const JsonDocument::Index rec = recordValue(r);
        const std::uint32_t fields = m_doc->size(rec);
        size.nodes += fields;
        size.parents += fields > 0 ? 1 : 0;
        // The fields need a second look only where the cached flag says that one of them is an
        // array.
        if (!recordHasArray(r))
            continue;
        for (std::uint32_t f = 0; f < fields; ++f) {
            if (m_doc->isArray(m_doc->at(rec, f))) {
                ++size.nodes; // its marker
                ++size.parents;
            }
        }
    }
    return size;
}

QModelIndex JsonTreeModel::rootIndex() const
{
    return m_doc ? createIndex(0, 0, encode(RootNode, 0, 0)) : QModelIndex();
}

QModelIndex JsonTreeModel::recordIndex(int record) const
{
    // The sign is tested first, as a negative number would turn into a huge unsigned one in the
    // cast.
    if (!m_doc || record < 0 || std::uint32_t(record) >= m_records)
        return {};
    return createIndex(record, 0, encode(RecordNode, std::uint32_t(record), 0));
}

JsonTreeModel::NodeKind JsonTreeModel::nodeKind(const QModelIndex& index) const
{
    // The internal id of another model's index has a meaning of its own and must not be decoded
    // here.
    return index.isValid() && index.model() == this ? decode(index.internalId()).kind : NoNode;
}

QModelIndex JsonTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_doc || row < 0 || column != 0)
        return {};
    // The invisible top level holds a single row, the root node.
    if (!parent.isValid())
        return row == 0 ? rootIndex() : QModelIndex();
    const Node p = decode(parent.internalId());
    switch (p.kind) {
    case RootNode:
        return recordIndex(row);
    case RecordNode:
        // Other methods read the document at the decoded position without checking it again, so an
        // index must not be made for a field that is not there.
        if (std::uint32_t(row) >= m_doc->size(recordValue(p.record)))
            return {};
        return createIndex(row, 0, encode(FieldNode, p.record, std::uint32_t(row)));
    case FieldNode:
        // An array field has exactly one child, its marker, in row 0.
        if (row != 0 || !m_doc->isArray(fieldValue(p.record, p.field)))
            return {};
        return createIndex(0, 0, encode(MarkerNode, p.record, p.field));
    default:
        return {};
    }
}

QModelIndex JsonTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !m_doc)
        return {};
    const Node n = decode(child.internalId());
    switch (n.kind) {
    case RecordNode:
        return rootIndex();
    case FieldNode:
        return recordIndex(int(n.record));
    case MarkerNode:
        // The marker's id repeats its field's number, which is also the row of that field under
        // its record.
        return createIndex(int(n.field), 0, encode(FieldNode, n.record, n.field));
    default:
        return {};
    }
}

int JsonTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!m_doc || parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return 1;
    const Node p = decode(parent.internalId());
    switch (p.kind) {
    case RootNode:
        return int(m_records);
    case RecordNode:
        return int(m_doc->size(recordValue(p.record)));
    case FieldNode:
        // An array counts as one row whatever its length: its elements are not nodes.
        return m_doc->isArray(fieldValue(p.record, p.field)) ? 1 : 0;
    default:
        return 0;
    }
}

int JsonTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool JsonTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!m_doc || parent.column() > 0)
        return false;
    // The root node exists as soon as there is a document, even one without records, which matches
    // the 1 from rowCount().
    if (!parent.isValid())
        return true;
    // Asked for every node a view lays out: straight to the one fact that decides.
    const Node p = decode(parent.internalId());
    switch (p.kind) {
    case RootNode:
        return m_records > 0;
    case RecordNode:
        return m_doc->size(recordValue(p.record)) > 0;
    case FieldNode:
        return m_doc->isArray(fieldValue(p.record, p.field));
    default:
        return false;
    }
}

// Gives "cpf: " for a plain pair and "cpf [0]" for an array. A plain pair with an empty name gets
// no separator, so its caption is the value alone.
QString JsonTreeModel::pairLabel(std::string_view name, bool isArray)
{
    QString label = documentText(name);
    if (isArray)
        return label + QStringLiteral(" [0]");
    if (!label.isEmpty())
        label += QStringLiteral(": ");
    return label;
}

QString JsonTreeModel::caption(const QModelIndex& index) const
{
    if (!index.isValid() || !m_doc)
        return {};
    const Node n = decode(index.internalId());
    switch (n.kind) {
    case RootNode:
        // This is the size of the whole array, which exceeds the number of rows below when
        // setDocument() was given a smaller record count.
        return QStringLiteral("Registros [") + QString::number(m_doc->size(m_doc->root())) + u']';
    case RecordNode:
        return QString::number(n.record) + QStringLiteral(" {") + QString::number(m_doc->size(recordValue(n.record)))
            + u'}';
    case FieldNode: {
        // A long name or value is shown cut: a caption is measured and painted whole.
        const JsonDocument::Index rec = recordValue(n.record);
        const JsonDocument::Index v = m_doc->at(rec, n.field);
        const std::string_view name = m_doc->name(rec, n.field);
        const bool isArray = m_doc->isArray(v);
        // The suffix is added after a long name is cut, so the cut cannot remove it; pairLabel()
        // adds it for the shorter names.
        QString label = name.size() > shownCaptionBytes ? shownDocumentText(name) : pairLabel(name, isArray);
        if (name.size() > shownCaptionBytes)
            label += isArray ? QStringLiteral(" [0]") : QStringLiteral(": ");
        const std::string_view text = m_doc->text(v);
        return label + (text.size() > shownCaptionBytes ? shownDocumentText(text) : valueText(*m_doc, v));
    }
    case MarkerNode:
        return QStringLiteral("(array vazio)");
    default:
        return {};
    }
}

QVariant JsonTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_doc)
        return {};
    const Node n = decode(index.internalId());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return caption(index);
    case WholeValueRole:
        // A field yields its value without the label; the other kinds of node have no value and
        // yield their caption.
        if (n.kind == FieldNode) {
            // A number too long for its caption is copied as written.
            const JsonDocument::Index v = fieldValue(n.record, n.field);
            const std::string_view text = m_doc->text(v);
            if (m_doc->kind(v) == JsonKind::Number && text.size() > shownCaptionBytes)
                return documentText(text);
            return valueText(*m_doc, v);
        }
        return caption(index);
    // TreeItemDelegate reads this role; an invalid answer leaves the row's style alone.
    case StyleTagRole:
        switch (n.kind) {
        case RootNode:
            return int(TagRoot);
        case RecordNode:
            return int(TagRecord);
        case FieldNode:
            return m_doc->isArray(fieldValue(n.record, n.field)) ? int(TagArrayField) : int(TagField);
        case MarkerNode:
            return int(TagEmptyArray);
        default:
            return {};
        }
    case IconRole:
        switch (n.kind) {
        case RootNode:
            return int(IconRoot);
        case RecordNode:
            return int(IconRecord);
        case FieldNode:
            return int(IconField);
        case MarkerNode:
            return int(IconMarker);
        default:
            return {};
        }
    default:
        return {};
    }
}

// Root, record and marker captions are short and are built whole; a field goes through the path
// that avoids building its text.
bool JsonTreeModel::captionStartsWith(const QModelIndex& index, QStringView prefix, Qt::CaseSensitivity cs) const
{
    if (!index.isValid() || !m_doc)
        return false;
    const Node n = decode(index.internalId());
    if (n.kind != FieldNode)
        return caption(index).startsWith(prefix, cs);
    return fieldCaptionStartsWith(n.record, n.field, prefix, cs);
}

// Compares the prefix with the field's name and suffix, and builds the caption only when those
// cannot decide. For a plain field "cpf", the prefix "cp" is settled by the name and "cpf:" by the
// name and suffix, while "cpf: 1" needs the value.
bool JsonTreeModel::fieldCaptionStartsWith(std::uint32_t record, std::uint32_t field, QStringView prefix,
    Qt::CaseSensitivity cs) const
{
    // The label's first characters, decoded on the stack from the pair's name.
    const JsonDocument::Index rec = recordValue(record);
    const std::string_view name = m_doc->name(rec, field);
    const QModelIndex self = createIndex(int(field), 0, encode(FieldNode, record, field));
    // A byte below 0x80 is a whole character in UTF-8; a higher one is part of a sequence and
    // cannot be compared alone.
    if (!prefix.isEmpty() && !name.empty() && static_cast<unsigned char>(name[0]) < 0x80) {
        // Most fields are told apart by their first letter.
        const QChar first(char16_t(static_cast<unsigned char>(name[0])));
        if (cs == Qt::CaseSensitive ? first != prefix[0] : first.toCaseFolded() != prefix[0].toCaseFolded())
            return false;
    }
    const bool isArray = m_doc->isArray(m_doc->at(rec, field));
    // The inline room keeps prefixes of up to 64 characters off the heap.
    QVarLengthArray<char16_t, 64> head;
    const qsizetype want = prefix.size();
    std::size_t i = 0;
    while (i < name.size() && head.size() < want) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80)
            return caption(self).startsWith(prefix, cs); // rare: let QString decode it
        head.append(char16_t(c));
        ++i;
    }
    // The name ran out before the prefix did, so the suffix comes next.
    if (head.size() < want) {
        // Has to stay the same as the suffixes from pairLabel() and caption(), or this path would
        // give other answers than the caption.
        const char16_t* suffix = isArray ? u" [0]" : name.empty() ? u"" : u": ";
        for (const char16_t* p = suffix; *p && head.size() < want; ++p)
            head.append(*p);
        if (head.size() < want) // the prefix reaches into the value: the whole caption decides
            return caption(self).startsWith(prefix, cs);
    }
    // Here head is exactly as long as the prefix, so this amounts to an equality test under cs; an
    // empty prefix matches.
    return QStringView(head.constData(), head.size()).startsWith(prefix, cs);
}

// Finds the next node whose caption begins with the prefix, in the order a view shows its rows,
// going from the last row back to the root. The callback tells which nodes are expanded, and
// children of collapsed ones are passed over. With skipStart the start node is tried last instead
// of first. Gives an invalid index when nothing matches.
QModelIndex JsonTreeModel::nextCaptionMatch(const QModelIndex& start, bool skipStart, QStringView prefix,
    Qt::CaseSensitivity cs, const std::function<bool(const QModelIndex&)>& expanded) const
{
    if (!m_doc)
        return {};
    // Without a usable start the search begins at the root.
    const Node first = start.isValid() && start.model() == this ? decode(start.internalId()) : Node { RootNode, 0, 0 };
    Node at = first;
    // The record being walked: its value and pair count, read once.
    JsonDocument::Index recValue = 0;
    std::uint32_t fieldCount = 0;
    // Has to run whenever the walk moves to another record: step() and matches() read recValue and
    // fieldCount and trust them to belong to the current node's record.
    auto enter = [&](std::uint32_t r) {
        recValue = recordValue(r);
        fieldCount = m_doc->size(recValue);
    };
    // A start inside a record needs its values before the first step; from the root, step() loads
    // record 0 itself.
    if (at.kind == FieldNode || at.kind == MarkerNode || at.kind == RecordNode)
        enter(at.record);
    // One step in the order of a view: into the children of an expanded node, else on to the next
    // sibling or the parent's next sibling; past the end, the root again.
    auto step = [&](Node n) -> Node {
        switch (n.kind) {
        case RootNode:
            if (m_records > 0 && expanded(rootIndex())) {
                enter(0);
                return { RecordNode, 0, 0 };
            }
            return { RootNode, 0, 0 };
        case RecordNode:
            if (fieldCount > 0 && expanded(recordIndex(int(n.record))))
                return { FieldNode, n.record, 0 };
            break;
        case FieldNode:
            if (m_doc->isArray(m_doc->at(recValue, n.field))
                && expanded(createIndex(int(n.field), 0, encode(FieldNode, n.record, n.field))))
                return { MarkerNode, n.record, n.field };
            // A field that is collapsed or holds no array moves on as a marker does, to the next
            // field of the record.
            [[fallthrough]];
        case MarkerNode:
            if (n.field + 1 < fieldCount)
                return { FieldNode, n.record, n.field + 1 };
            break;
        default:
            return { RootNode, 0, 0 };
        }
        // The record is used up or collapsed, so its next sibling follows; after the last record
        // the walk returns to the root.
        if (n.record + 1 < m_records) {
            enter(n.record + 1);
            return { RecordNode, n.record + 1, 0 };
        }
        return { RootNode, 0, 0 };
    };
    // Most fields are told apart by the first letter of their name.
    const bool asciiFirst = !prefix.isEmpty() && prefix[0].unicode() < 0x80;
    const char16_t p0 = asciiFirst ? prefix[0].unicode() : 0;
    // The same letter in the other case, 32 away in ASCII: 'c' (99) gives 'C' (67). Digits and
    // punctuation stand for themselves, as does every character in a case-sensitive search.
    const char16_t p0other = asciiFirst && cs == Qt::CaseInsensitive ? (p0 >= 'a' && p0 <= 'z' ? p0 - 32
                                     : p0 >= 'A' && p0 <= 'Z'                                  ? p0 + 32
                                                                                               : p0)
                                                                     : p0;
    // Rejects a field on the first byte of its name where it can, before any index or caption is
    // made. Empty names and names that begin outside ASCII go on to the full comparison.
    auto matches = [&](const Node& n) {
        if (n.kind == FieldNode) {
            if (asciiFirst) {
                const std::string_view name = m_doc->memberName(m_doc->at(recValue, n.field));
                if (!name.empty()) {
                    const auto c = static_cast<unsigned char>(name[0]);
                    if (c < 0x80 && c != p0 && c != p0other)
                        return false;
                }
            }
            return fieldCaptionStartsWith(n.record, n.field, prefix, cs);
        }
        // The root and a marker are both in row 0 of their parent.
        const int row = n.kind == RecordNode ? int(n.record) : 0;
        return caption(createIndex(row, 0, encode(n.kind, n.record, n.field))).startsWith(prefix, cs);
    };
    auto indexOf = [&](const Node& n) -> QModelIndex {
        const int row = n.kind == RecordNode ? int(n.record) : n.kind == FieldNode ? int(n.field) : 0;
        return n.kind == NoNode ? QModelIndex() : createIndex(row, 0, encode(n.kind, n.record, n.field));
    };
    auto same = [](const Node& a, const Node& b) {
        return a.kind == b.kind && a.record == b.record && a.field == b.field;
    };
    if (skipStart)
        at = step(at);
    int laps = 0; // a start the view does not show is never met again: one lap then
    for (;;) {
        if (matches(at))
            return indexOf(at);
        at = step(at);
        // Without skipStart the start was already tested in the first round, so coming back to it
        // means that nothing matched.
        if (same(at, first)) // back where the search began: the answer only if it was skipped
            return skipStart && matches(at) ? indexOf(at) : QModelIndex();
        // A start under a collapsed record is left behind at once and same() never holds. The
        // first arrival at the root then opens one full lap over the visible nodes, and the second
        // ends the search.
        if (at.kind == RootNode && ++laps > 1)
            return {};
    }
}

// Answers a prefix search on the display text among the siblings of start without making a
// QVariant for each row; other kinds of search go to the base class.
QModelIndexList JsonTreeModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
    Qt::MatchFlags flags) const
{
    const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
    if (role != Qt::DisplayRole || kind != Qt::MatchStartsWith || (flags & Qt::MatchRecursive) || !m_doc
        || !start.isValid() || value.userType() != QMetaType::QString)
        return QAbstractItemModel::match(start, role, value, hits, flags);
    const QString prefix = value.toString();
    const Qt::CaseSensitivity cs = (flags & Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QModelIndex parentIndex = start.parent();
    const int rows = rowCount(parentIndex);
    QModelIndexList result;
    const int from = start.row();
    // Wrapping splits the rows in two passes without overlap: with 10 rows and a start in row 7,
    // rows 7 to 9 come first, then 0 to 6. A start in row 0 needs one pass. Negative hits means no
    // limit.
    const int passes = (flags & Qt::MatchWrap) && from > 0 ? 2 : 1;
    for (int pass = 0; pass < passes && (hits < 0 || result.size() < hits); ++pass) {
        const int begin = pass == 0 ? from : 0;
        const int end = pass == 0 ? rows : from;
        for (int r = begin; r < end && (hits < 0 || result.size() < hits); ++r) {
            const QModelIndex candidate = index(r, start.column(), parentIndex);
            if (captionStartsWith(candidate, prefix, cs))
                result.append(candidate);
        }
    }
    return result;
}

Qt::ItemFlags JsonTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Telling the view which nodes are leaves keeps expand-all from remembering every field
    // of every record as expanded (millions of entries on a large listing).
    constexpr Qt::ItemFlags leaf = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // An index from elsewhere is treated as a leaf, since its id cannot be decoded here.
    if (index.model() != this || !m_doc)
        return leaf;
    const Node n = decode(index.internalId());
    bool parent = false;
    switch (n.kind) {
    case RootNode:
        parent = m_records > 0;
        break;
    case RecordNode:
        parent = m_doc->size(recordValue(n.record)) > 0;
        break;
    case FieldNode:
        // The cached flag is asked first, which spares the document lookup for fields of records
        // without arrays.
        parent = recordHasArray(n.record) && m_doc->isArray(fieldValue(n.record, n.field));
        break;
    default:
        break;
    }
    // Has to agree with hasChildren(): a parent marked as never having children could not be
    // expanded in the view.
    return parent ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : leaf;
}

} // namespace kv
