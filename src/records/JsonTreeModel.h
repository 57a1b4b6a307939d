#pragma once

#include "service/JsonDocument.h"

#include <QAbstractItemModel>

#include <functional>
#include <vector>

namespace kv {

// The number that multiplied by `odd` gives 1 (modulo 2^32); Newton's steps double the correct
// low bits each time.
constexpr std::uint32_t inverseOfOdd(std::uint32_t odd)
{
    std::uint32_t x = odd;
    for (int i = 0; i < 5; ++i)
        x *= 2u - odd * x;
    return x;
}

// The tree of an array answer, read straight from its document: a root counting the elements,
// one node per record, one node per pair of a record, and a marker under every array pair.
// Nothing is stored per node; captions are made when a view asks for them.
class JsonTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // IconRole gives the node's picture as an index of the window's icon list; the pictures
    // themselves belong to the widgets' side (JsonTreeIconModel).
    // WholeValueRole gives what copying a node gives: a field's whole value text (which its
    // caption may show cut, see ShownValue.h), any other node's caption.
    enum Role { StyleTagRole = Qt::UserRole + 1, IconRole, WholeValueRole };
    // Style tags read by the tree's drawing.
    enum StyleTag { TagRoot = -1, TagArrayField = -1, TagRecord = -2, TagField = -3, TagEmptyArray = -4 };
    enum NodeKind { RootNode, RecordNode, FieldNode, MarkerNode, NoNode };
    // Icon indexes of the window's icon list.
    enum Icon { IconRoot = 20, IconRecord = 22, IconField = 4, IconMarker = 23 };

    explicit JsonTreeModel(QObject* parent = nullptr);

    // Shows the root of an array document and its first recordCount records (fewer than the
    // element count when a walk stopped early). A null document or a non-array root clears.
    void setDocument(JsonDocumentPtr doc, std::uint32_t recordCount);
    void setDocument(JsonDocumentPtr doc);
    void clear();
    const JsonDocumentPtr& document() const { return m_doc; }
    int recordCount() const { return int(m_records); }

    // What a view shows with every node expanded: its nodes (the root included) and, of them,
    // the parents (each one a view remembers as expanded). Counted no further than just past
    // nodes + parentWeight × parents > stopPast.
    struct ExpandedSize {
        std::uint64_t nodes = 0;
        std::uint64_t parents = 0;
    };
    ExpandedSize expandedSize(std::uint64_t parentWeight, std::uint64_t stopPast) const;
    // The size of the answer the tree shows, in bytes of text.
    std::size_t answerBytes() const { return m_doc ? m_doc->textBytes() : 0; }

    QModelIndex rootIndex() const;
    QModelIndex recordIndex(int record) const;
    NodeKind nodeKind(const QModelIndex& index) const;
    QString caption(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Type-ahead asks for the next sibling whose caption starts with what was typed; the
    // captions are compared where they stand in the document, and built only where a prefix
    // reaches past a field's label. Other kinds of search go the general way.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;
    bool captionStartsWith(const QModelIndex& index, QStringView prefix, Qt::CaseSensitivity cs) const;
    // The first node, in the order a view shows them, from `start` on (after it when
    // `skipStart`), whose caption starts with `prefix`; past the last node it goes on from the
    // top. `expanded` says which nodes show their children. Invalid when none matches.
    QModelIndex nextCaptionMatch(const QModelIndex& start, bool skipStart, QStringView prefix, Qt::CaseSensitivity cs,
        const std::function<bool(const QModelIndex&)>& expanded) const;

    // The pair label: name + ": " when the name is not empty; name + " [0]" for an array.
    static QString pairLabel(std::string_view name, bool isArray);

private:
    struct Node {
        NodeKind kind = NoNode;
        std::uint32_t record = 0;
        std::uint32_t field = 0;
    };
    // internalId layout: kind in the top 2 bits, field in the next 31, record in the low 31.
    // The record goes low because views keep expanded nodes in a hash of model indexes keyed
    // on row + internalId's low bits; records in the high bits made 100,000 of them collide.
    static constexpr int FieldBits = 31;
    static constexpr quintptr FieldMask = (quintptr(1) << FieldBits) - 1;
    // The record is also scattered (times an odd number, which can be undone): Qt's hashes
    // probe linearly, and ids that run in step (record r's array field next to record r + 1's
    // marker) made long runs in which every look-up searched: collapsing 20,000 expanded
    // records with an array each took minutes.
    static constexpr std::uint32_t Scatter = 0x2545F491u;
    static constexpr std::uint32_t Gather = inverseOfOdd(Scatter);
    static_assert(Scatter * Gather == 1u);
    static quintptr encode(NodeKind kind, std::uint32_t record, std::uint32_t field)
    {
        return (quintptr(kind) << 62) | (quintptr(field & FieldMask) << FieldBits) | ((record * Scatter) & FieldMask);
    }
    static Node decode(quintptr id)
    {
        return Node { NodeKind(id >> 62), std::uint32_t((std::uint32_t(id & FieldMask) * Gather) & FieldMask),
            std::uint32_t((id >> FieldBits) & FieldMask) };
    }
    JsonDocument::Index recordValue(std::uint32_t record) const;
    JsonDocument::Index fieldValue(std::uint32_t record, std::uint32_t field) const;
    bool fieldCaptionStartsWith(std::uint32_t record, std::uint32_t field, QStringView prefix,
        Qt::CaseSensitivity cs) const;

    // Whether a record has an array member: a field of any other record is a leaf without a
    // look at its value. Views ask every node they lay out, several times; made on the first
    // question after a new document.
    bool recordHasArray(std::uint32_t record) const;

    JsonDocumentPtr m_doc;
    std::uint32_t m_records = 0;
    mutable std::vector<bool> m_recordHasArray;
    mutable bool m_arraysKnown = false;
};

} // namespace kv
