// The tree build over an array answer, with record capture and row append under each listing
// flag. The first input byte picks the flags, the rest is the answer.

#include "FuzzSupport.h"

#include "records/CapturedFields.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "records/ResultTables.h"
#include "records/TreeBuilder.h"
#include "records/ValueText.h"
#include "service/Failure.h"
#include "service/JsonDocument.h"

#include <cstdint>
#include <memory>
#include <set>

using kv::JsonDocument;

namespace {

// The clearance/cancellation key of a record as capture sees it: the first non-blank value
// text of a non-array pair named "id_check_list".
QString recordKey(const JsonDocument& doc, JsonDocument::Index record)
{
    // A blank value does not end the search: " " followed by "56" under the same name gives "56".
    // A record without a usable value gives an empty string, which the caller leaves out of its
    // key set.
    for (std::uint32_t m = 0; m < doc.size(record); ++m) {
        const auto v = doc.at(record, m);
        if (doc.name(record, m) != "id_check_list" || doc.isArray(v))
            continue;
        const QString text = kv::valueText(doc, v);
        if (!kv::isBlankText(text))
            return text;
    }
    return {};
}

// Takes the number of records walked, not the array's length, because a build that stops early
// must still leave a consistent tree of the records before the stop. Rows are compared with the
// document by position, so a repeated field name needs a row for each occurrence.
void checkModel(const kv::JsonTreeModel& model, const JsonDocument& doc, std::uint32_t records)
{
    fuzz::check(model.recordCount() == int(records), "model shows another record count");
    fuzz::check(model.rowCount() == 1, "model without its single root");
    const QModelIndex root = model.rootIndex();
    fuzz::check(model.rowCount(root) == int(records), "root row count differs");
    // The caption counts every element of the array, even those the walk never reached: six
    // elements with a number in fifth place show four records under "Registros [6]".
    fuzz::check(model.caption(root) == QStringLiteral("Registros [%1]").arg(doc.size(doc.root())), "root caption");
    for (int r = 0; r < int(records); ++r) {
        const QModelIndex rec = model.index(r, 0, root);
        fuzz::check(model.parent(rec) == root, "record's parent is not the root");
        const auto value = doc.at(doc.root(), std::uint32_t(r));
        fuzz::check(model.rowCount(rec) == int(doc.size(value)), "record row count differs");
        (void)model.caption(rec);
        for (int f = 0; f < model.rowCount(rec); ++f) {
            const QModelIndex field = model.index(f, 0, rec);
            fuzz::check(model.parent(field) == rec, "field's parent is not its record");
            (void)model.data(field, Qt::DisplayRole);
            const int tag = model.data(field, kv::JsonTreeModel::StyleTagRole).toInt();
            const bool array = doc.isArray(doc.at(value, std::uint32_t(f)));
            fuzz::check(tag == (array ? kv::JsonTreeModel::TagArrayField : kv::JsonTreeModel::TagField),
                "field style tag");
            // Any array field has exactly one child, the fixed marker, whether the array is empty
            // or holds values like [1,2]. Other fields, nested objects among them, have no
            // children.
            fuzz::check(model.rowCount(field) == (array ? 1 : 0), "array marker missing or extra");
            if (array) {
                const QModelIndex marker = model.index(0, 0, field);
                fuzz::check(model.parent(marker) == field, "marker's parent is not its field");
                fuzz::check(model.caption(marker) == QStringLiteral("(array vazio)"), "marker caption");
                fuzz::check(model.rowCount(marker) == 0, "marker with children");
            }
        }
    }
}

// The expected keys come from the document alone, so the table is judged without relying on the
// builder. Records that share a key count once: keys 55, 55 and 56 call for two rows.
void checkTable(const kv::ResultTable& table, bool flagged, const std::set<QString>& keys)
{
    if (!flagged) {
        fuzz::check(table.rowCount() == 0, "row appended without the listing flag");
        return;
    }
    fuzz::check(table.rowCount() == int(keys.size()), "one row per distinct record key expected");
    const int key = table.keyColumn();
    fuzz::check(key >= 0, "table without its key column");
    for (int r = 0; r < table.rowCount(); ++r) {
        fuzz::check(keys.count(table.value(r, key)) == 1, "row with a key no record has");
        // The values are discarded; the loop only makes sure that each cell can be read.
        for (int c = 0; c < table.columnCount(); ++c)
            (void)table.valueView(r, c);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Only the two low bits count, so a first byte of 3 fills both tables and 0 fills neither. A
    // one-byte input leaves an empty answer to parse.
    kv::TreeBuilder::Flags flags;
    flags.cancelamentos = data[0] & 1;
    flags.liberacoes = data[0] & 2;
    const auto doc = JsonDocument::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    kv::CapturedFields fields;
    // Declared before the builder, which receives references to them, so the tables are destroyed
    // after it.
    std::unique_ptr<kv::ResultTable> liberacoes(kv::createLiberacoesTable());
    std::unique_ptr<kv::ResultTable> cancelamentos(kv::createCancelamentosTable());
    kv::JsonTreeModel model;
    kv::TreeBuilder builder(fields, *liberacoes, *cancelamentos);

    const bool array = doc && doc->isArray(doc->root());
    // Records walked before the first non-object element, and their distinct keys.
    std::uint32_t walked = 0;
    bool stops = false;
    std::set<QString> keys;
    if (array) {
        const auto root = doc->root();
        // On leaving the loop, walked is both the index of the first non-object and the number of
        // records before it. For an object followed by [1], it is 1 and stops is set; for an empty
        // array, it is 0 and the build must still succeed.
        for (; walked < doc->size(root); ++walked) {
            const auto record = doc->at(root, walked);
            if (!doc->isObject(record)) {
                stops = true;
                break;
            }
            const QString key = recordKey(*doc, record);
            if (!key.isEmpty())
                keys.insert(key);
        }
    }

    bool built = false;
    bool failed = false;
    // Three outcomes are told apart: true, false and a Failure. Only the typecast message is
    // accepted as a failure.
    try {
        built = builder.buildTree(model, doc, flags);
    } catch (const kv::Failure& f) {
        failed = true;
        fuzz::check(f.message() == QStringLiteral("Invalid class typecast"), "unexpected failure",
            fuzz::utf8(f.message()));
    }

    // An answer that did not parse or whose root is not an array must be turned down by returning
    // false, without throwing and without touching the model or the tables.
    if (!array) {
        fuzz::check(!built && !failed, "a non-array answer built a tree");
        fuzz::check(model.rowCount() == 0, "a non-array answer left nodes");
        fuzz::check(liberacoes->rowCount() == 0 && cancelamentos->rowCount() == 0, "a non-array answer appended rows");
        return 0;
    }
    fuzz::check(failed == stops, "the walk stops exactly at a non-object element");
    fuzz::check(built == !stops, "build result disagrees with the walk");
    // These checks run after a failed walk too: the records before the bad element must remain in
    // the model, and their rows in the flagged tables.
    checkModel(model, *doc, walked);
    checkTable(*liberacoes, flags.liberacoes, keys);
    checkTable(*cancelamentos, flags.cancelamentos, keys);
    return 0;
}
