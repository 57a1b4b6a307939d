#pragma once

#include "service/Beat.h"
#include "service/JsonDocument.h"

namespace kv {

struct CapturedFields;
class JsonTreeModel;
class ResultTable;

// The walk over an array answer that fills the tree and, while a listing runs, the captured
// fields and the result tables.
class TreeBuilder {
public:
    struct Flags {
        bool cancelamentos = false;
        bool liberacoes = false;
    };

    TreeBuilder(CapturedFields& fields, ResultTable& liberacoes, ResultTable& cancelamentos);

    // Rebuilds the model from the document. Returns false and leaves the model untouched when
    // there is no document or its root is not an array. A record that is not an object stops
    // the walk with a Failure ("Invalid class typecast"); the model then shows the root and the
    // records walked before it, whose rows stay in their tables. `beat` is called every few
    // dozen records.
    bool buildTree(JsonTreeModel& model, const JsonDocumentPtr& doc, Flags flags, const Beat& beat = {});

    // One record: clear the captured fields, offer every pair, append the row.
    void addRecordNodes(const JsonDocument& doc, JsonDocument::Index record, Flags flags);

private:
    CapturedFields& m_fields;
    ResultTable& m_liberacoes;
    ResultTable& m_cancelamentos;
};

} // namespace kv
