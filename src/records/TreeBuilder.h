#pragma once

#include "service/Beat.h"
#include "service/JsonDocument.h"

#include <atomic>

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

    // The walk's part that touches no model, and so may run on another thread while nothing
    // else reads the fields and the tables: each record captured and its row appended, in
    // order, until a record that is not an object, the end, or `stop` set.
    struct Walk {
        std::uint32_t records = 0; // walked, each with its row
        bool complete = false; // every record was an object
    };
    Walk walkRecords(const JsonDocument& doc, Flags flags, const Beat& beat = {},
        const std::atomic<bool>* stop = nullptr);
    // The tree over the records a walk went through; the failure of a walk that was not
    // complete.
    static void showWalk(JsonTreeModel& model, const JsonDocumentPtr& doc, Walk walk);

    // One record: clear the captured fields, offer every pair, append the row.
    void addRecordNodes(const JsonDocument& doc, JsonDocument::Index record, Flags flags);

private:
    CapturedFields& m_fields;
    ResultTable& m_liberacoes;
    ResultTable& m_cancelamentos;
};

} // namespace kv
