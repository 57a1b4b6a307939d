#include "records/TreeBuilder.h"

#include "records/CapturedFields.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTables.h"
#include "records/ValueText.h"
#include "service/Failure.h"

namespace kv {

TreeBuilder::TreeBuilder(CapturedFields& fields, ResultTable& liberacoes, ResultTable& cancelamentos)
    : m_fields(fields)
    , m_liberacoes(liberacoes)
    , m_cancelamentos(cancelamentos)
{
}

bool TreeBuilder::buildTree(JsonTreeModel& model, const JsonDocumentPtr& doc, Flags flags, const Beat& beat)
{
    if (!doc || !doc->isArray(doc->root()))
        return false;
    model.clear();
    showWalk(model, doc, walkRecords(*doc, flags, beat));
    return true;
}

TreeBuilder::Walk TreeBuilder::walkRecords(const JsonDocument& doc, Flags flags, const Beat& beat,
    const std::atomic<bool>* stop)
{
    Walk walk;
    if (!doc.isArray(doc.root()))
        return walk;
    const JsonDocument::Index root = doc.root();
    const std::uint32_t count = doc.size(root);
    // Every record makes at most one row; an answer of millions of tiny values that are not
    // records gets no more than a million rows' worth of room ahead.
    const std::size_t rows = std::min<std::size_t>(count, std::size_t(1) << 20);
    if (flags.cancelamentos)
        m_cancelamentos.reserveRows(rows);
    if (flags.liberacoes)
        m_liberacoes.reserveRows(rows);
    for (std::uint32_t i = 0; i < count; ++i) {
        const JsonDocument::Index record = doc.at(root, i);
        if (!doc.isObject(record))
            return walk;
        addRecordNodes(doc, record, flags);
        walk.records = i + 1;
        // A walk over a large answer takes seconds' worth of records.
        if ((i & 63) == 63) {
            beat();
            if (stop && stop->load(std::memory_order_relaxed))
                return walk;
        }
    }
    walk.complete = true;
    return walk;
}

void TreeBuilder::showWalk(JsonTreeModel& model, const JsonDocumentPtr& doc, Walk walk)
{
    model.setDocument(doc, walk.records);
    if (!walk.complete)
        throw Failure(QStringLiteral("Invalid class typecast"));
}

void TreeBuilder::addRecordNodes(const JsonDocument& doc, JsonDocument::Index record, Flags flags)
{
    m_fields.clear();
    if (flags.cancelamentos || flags.liberacoes) {
        const std::uint32_t pairs = doc.size(record);
        for (std::uint32_t j = 0; j < pairs; ++j) {
            const JsonDocument::Index value = doc.at(record, j);
            // An array's label ends in " [0]" and an unnamed pair's is empty: neither can
            // match a key, so only named non-array pairs are looked up, by name.
            if (doc.isArray(value))
                continue;
            const std::string_view name = doc.name(record, j);
            CapturedFields::Member c = flags.cancelamentos ? CapturedFields::cancelamentoMemberForName(name) : nullptr;
            CapturedFields::Member l = flags.liberacoes ? CapturedFields::liberacaoMemberForName(name) : nullptr;
            if (!c && !l)
                continue;
            m_fields.offer(c, doc, value);
            m_fields.offer(l, doc, value);
        }
    }
    if (flags.cancelamentos)
        AppendCancelamento(m_fields, m_cancelamentos);
    if (flags.liberacoes)
        AppendLiberacao(m_fields, m_liberacoes);
}

} // namespace kv
