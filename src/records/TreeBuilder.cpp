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
    const JsonDocument::Index root = doc->root();
    const std::uint32_t count = doc->size(root);
    model.clear();
    // Every record makes at most one row; an answer of millions of tiny values that are not
    // records gets no more than a million rows' worth of room ahead.
    const std::size_t rows = std::min<std::size_t>(count, std::size_t(1) << 20);
    if (flags.cancelamentos)
        m_cancelamentos.reserveRows(rows);
    if (flags.liberacoes)
        m_liberacoes.reserveRows(rows);
    for (std::uint32_t i = 0; i < count; ++i) {
        const JsonDocument::Index record = doc->at(root, i);
        if (!doc->isObject(record)) {
            model.setDocument(doc, i);
            throw Failure(QStringLiteral("Invalid class typecast"));
        }
        addRecordNodes(*doc, record, flags);
        // A walk over a large answer takes seconds' worth of records.
        if ((i & 63) == 63)
            beat();
    }
    model.setDocument(doc, count);
    return true;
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
