#pragma once

#include "service/JsonDocument.h"

#include <QStringView>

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

    // True when the pane's text, trimmed, starts with "[" (the refresh check).
    static bool paneTextStartsArray(QStringView paneText);

    // Rebuilds the model from the document. Returns false and leaves the model untouched when
    // there is no document or its root is not an array. A record that is not an object stops
    // the walk with a Failure ("Invalid class typecast"); the model then shows the root and the
    // records walked before it, whose rows stay in their tables.
    bool buildTree(JsonTreeModel& model, const JsonDocumentPtr& doc, Flags flags);

    // One record: clear the captured fields, offer every pair, append the row.
    void addRecordNodes(const JsonDocument& doc, JsonDocument::Index record, Flags flags);

private:
    CapturedFields& m_fields;
    ResultTable& m_liberacoes;
    ResultTable& m_cancelamentos;
};

} // namespace kv
