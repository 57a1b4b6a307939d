// The answer reader and the two texts made from it: the laid-out JSON text and the pane's lines.

#include "FuzzSupport.h"

#include "service/JsonDocument.h"
#include "service/JsonText.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using kv::JsonDocument;
using kv::JsonKind;

namespace {

// find() agrees with the members' names: each name, and the name with a quote after it or its
// last byte cut, finds the first member of exactly that name, or nothing. Only the first
// members are looked up, so that a large object costs no quadratic time.
void checkFind(const JsonDocument& doc, JsonDocument::Index object)
{
    std::map<std::string_view, JsonDocument::Index> first;
    for (std::uint32_t i = doc.size(object); i > 0; --i)
        first[doc.name(object, i - 1)] = doc.at(object, i - 1);
    const auto expected = [&](std::string_view name) {
        const auto it = first.find(name);
        return it == first.end() ? JsonDocument::npos : it->second;
    };
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(doc.size(object), 16); ++i) {
        const std::string_view name = doc.name(object, i);
        const std::string quoted = std::string(name) + '"';
        fuzz::check(doc.find(object, name) == expected(name), "find() misses a member's name", std::string(name));
        fuzz::check(doc.find(object, quoted) == expected(quoted), "find() gives another name", quoted);
        if (!name.empty()) {
            const std::string_view cut = name.substr(0, name.size() - 1);
            fuzz::check(doc.find(object, cut) == expected(cut), "find() gives another name", std::string(cut));
        }
    }
}

// The document against the tree the reader builds by itself, for an answer the reader takes
// as it stands (valid UTF-8, no number past a double's range, no escaped lone high surrogate):
// the same values, sizes, member names and texts. The reader's own tree shares nothing with
// the document's placement of texts in the answer.
void checkAgainstReaderTree(const JsonDocument* doc, std::string_view input)
{
    // Read from a NUL-terminated text, as the document reads (a byte-order mark is no blank);
    // a NUL byte would end it early, where the document refuses what follows.
    if (!fuzz::wellFormedUtf8(input) || input.find('\0') != std::string_view::npos)
        return;
    const std::string text(input);
    rapidjson::Document tree;
    tree.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(text.c_str());
    if (tree.HasParseError())
        return;
    struct Pending {
        const rapidjson::Value* value;
        JsonDocument::Index index;
        std::uint32_t depth; // of the containers around it
    };
    std::vector<Pending> stack { { &tree, 0, 0 } };
    std::uint32_t deepest = 0;
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const rapidjson::Value& v = *p.value;
        const JsonDocument::Index d = p.index;
        if (v.IsArray() || v.IsObject())
            deepest = std::max(deepest, p.depth + 1);
        if (!doc) {
            if (v.IsArray())
                for (const rapidjson::Value& e : v.GetArray())
                    stack.push_back({ &e, 0, p.depth + 1 });
            else if (v.IsObject())
                for (const auto& m : v.GetObject())
                    stack.push_back({ &m.value, 0, p.depth + 1 });
            continue;
        }
        if (v.IsString()) {
            // Numbers arrive as their literals.
            const JsonKind kind = doc->kind(d);
            fuzz::check(kind == JsonKind::String || kind == JsonKind::Number, "a text of another kind");
            const std::string_view text(v.GetString(), v.GetStringLength());
            // An escaped lone low surrogate reads as U+FFFD, as many bytes.
            fuzz::check(fuzz::wellFormedUtf8(text) ? doc->text(d) == text : doc->text(d).size() == text.size(),
                "a text differs from the reader's", text);
        } else if (v.IsArray()) {
            fuzz::check(doc->isArray(d) && doc->size(d) == v.Size(), "an array differs from the reader's");
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
                stack.push_back({ &v[i], doc->at(d, i), p.depth + 1 });
        } else if (v.IsObject()) {
            fuzz::check(doc->isObject(d) && doc->size(d) == v.MemberCount(), "an object differs from the reader's");
            std::uint32_t i = 0;
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m, ++i) {
                const std::string_view name(m->name.GetString(), m->name.GetStringLength());
                fuzz::check(fuzz::wellFormedUtf8(name) ? doc->name(d, i) == name
                                                       : doc->name(d, i).size() == name.size(),
                    "a member's name differs from the reader's", name);
                stack.push_back({ &m->value, doc->at(d, i), p.depth + 1 });
            }
        } else {
            const JsonKind kind = v.IsNull() ? JsonKind::Null : v.IsTrue() ? JsonKind::True : JsonKind::False;
            fuzz::check(doc->kind(d) == kind, "a literal differs from the reader's");
        }
    }
    // The document refuses only what nests too deep.
    fuzz::check(doc || deepest > JsonDocument::maxDepth, "an answer the reader takes is refused");
}

// Every value is reachable from the root exactly once, and no container reaches past the end.
// Returns true when some string or name holds a CR or an LF.
bool checkStructure(const JsonDocument& doc)
{
    bool breaks = false;
    std::vector<JsonDocument::Index> stack { doc.root() };
    std::size_t seen = 0;
    while (!stack.empty()) {
        const JsonDocument::Index v = stack.back();
        stack.pop_back();
        fuzz::check(v < doc.valueCount(), "value index past the end");
        ++seen;
        // Escaped lone surrogates are stored as U+FFFD (see regressions/json/): no exception.
        fuzz::check(fuzz::wellFormedUtf8(doc.text(v)), "value text is not UTF-8", doc.text(v));
        fuzz::check(fuzz::wellFormedUtf8(doc.memberName(v)), "member name is not UTF-8", doc.memberName(v));
        breaks = breaks || doc.text(v).find_first_of("\r\n") != std::string_view::npos
            || doc.memberName(v).find_first_of("\r\n") != std::string_view::npos;
        if (!doc.isContainer(v)) {
            fuzz::check(doc.size(v) == 0, "scalar with a size");
            continue;
        }
        for (std::uint32_t i = 0; i < doc.size(v); ++i) {
            if (!doc.isObject(v))
                fuzz::check(doc.memberName(doc.at(v, i)).empty(), "array element with a name");
            stack.push_back(doc.at(v, i));
        }
        if (doc.isObject(v))
            checkFind(doc, v);
    }
    fuzz::check(seen == doc.valueCount(), "values not reached exactly once from the root");
    return breaks;
}

// The texts that hold a line break, in the order the layout writes them (a member's name, then
// its value).
std::vector<std::string_view> textsWithBreaks(const JsonDocument& doc)
{
    const auto withBreak = [](std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; };
    std::vector<std::string_view> out;
    std::vector<JsonDocument::Index> stack { doc.root() };
    while (!stack.empty()) {
        const JsonDocument::Index v = stack.back();
        stack.pop_back();
        if (withBreak(doc.memberName(v)))
            out.push_back(doc.memberName(v));
        if (!doc.isContainer(v)) {
            if (withBreak(doc.text(v)))
                out.push_back(doc.text(v));
            continue;
        }
        for (std::uint32_t i = doc.size(v); i > 0; --i)
            stack.push_back(doc.at(v, i - 1));
    }
    return out;
}

// The layout with the line breaks inside its strings and names written as their escapes, as the
// pane shows them. Each such text is looked for, quoted as the layout quotes it, after the one
// before it.
std::string breaksEscaped(const JsonDocument& doc, const std::string& layout)
{
    const std::vector<std::string_view> texts = textsWithBreaks(doc);
    std::string out;
    std::size_t pos = 0;
    for (std::string_view t : texts) {
        std::string quoted = "\"", shown = "\"";
        for (char c : t) {
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
            shown += c == '"' ? std::string("\\\"")
                : c == '\n'   ? std::string("\\n")
                : c == '\r'   ? std::string("\\r")
                              : std::string(1, c);
        }
        quoted += '"';
        shown += '"';
        const std::size_t at = layout.find(quoted, pos);
        fuzz::check(at != std::string::npos, "a text with a line break is missing from the layout", std::string(t));
        out.append(layout, pos, at - pos);
        out += shown;
        pos = at + quoted.size();
    }
    out.append(layout, pos, std::string::npos);
    return out;
}

// The pane's rule, written out plainly: cut at every CR LF, drop lines that hold nothing above
// code 32, join the rest with LF.
std::string nonBlankLines(std::string_view layout)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = layout.find("\r\n", start);
        const std::string_view line = layout.substr(start,
            end == std::string_view::npos ? std::string_view::npos : end - start);
        bool blank = true;
        for (char c : line)
            if (static_cast<unsigned char>(c) > 32)
                blank = false;
        if (!blank) {
            if (!out.empty())
                out += '\n';
            out += line;
        }
        if (end == std::string_view::npos)
            return out;
        start = end + 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApp();
    return 0;
}

// Read in two halves (a second core reading the second half of a root array's records, as
// for a large answer), the document is the same, value for value; and it refuses the same texts.
void checkHalves(const JsonDocument* doc, std::string_view input)
{
    JsonDocument::setSplitFrom(0, true);
    const kv::JsonDocumentPtr halves = JsonDocument::parse(input);
    JsonDocument::setSplitFrom(std::size_t(-1));
    fuzz::check(bool(halves) == bool(doc), "read in halves, another text is refused");
    if (!doc)
        return;
    fuzz::check(halves->valueCount() == doc->valueCount(), "read in halves, another count of values");
    for (JsonDocument::Index i = 0; i < doc->valueCount(); ++i) {
        fuzz::check(halves->kind(i) == doc->kind(i) && halves->text(i) == doc->text(i)
                && halves->memberName(i) == doc->memberName(i) && halves->size(i) == doc->size(i)
                && (!doc->size(i) || halves->at(i, 0) == doc->at(i, 0)),
            "read in halves, another value");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    JsonDocument::setSplitFrom(std::size_t(-1));
    const kv::JsonDocumentPtr doc = JsonDocument::parse(input);
    checkAgainstReaderTree(doc.get(), input);
    checkHalves(doc.get(), input);
    if (!doc)
        return 0;
    const bool breaksInStrings = checkStructure(*doc);

    const kv::JsonTexts texts = kv::jsonTexts(*doc);
    fuzz::check(texts.layout.size() >= 2 && texts.layout.compare(texts.layout.size() - 2, 2, "\r\n") == 0,
        "layout text does not end with CR LF", texts.layout);
    fuzz::check(fuzz::wellFormedUtf8(texts.layout), "layout text is not UTF-8");
    // Memory stays bounded by the answer: laid-out size <= k x answer + c, however deep the
    // nesting (the indent is capped), the masked login text included.
    const std::size_t bound = kv::layoutSizeFactor * size + kv::layoutSizeSlack;
    fuzz::check(texts.layout.size() <= bound, "layout text larger than its bound");
    // The pane shows a line break inside a string as its two-character escape: one for every
    // escape of two or more bytes in the answer.
    fuzz::check(texts.pane.size() <= texts.layout.size() + size / 2, "pane text larger than its bound");
    const std::string masked = kv::jsonLayoutTextMasked(*doc);
    fuzz::check(masked.size() <= bound, "masked layout text larger than its bound");
    fuzz::check(fuzz::wellFormedUtf8(masked), "masked layout text is not UTF-8");
    fuzz::check(texts.layout == kv::jsonLayoutText(*doc), "layout differs between the one-walk and the single writer");
    fuzz::check(texts.pane == kv::jsonPaneText(*doc), "pane text differs between the one-walk and the single writer");
    const kv::PaneTextSize paneSize = kv::jsonPaneTextSize(*doc);
    fuzz::check(paneSize.bytes == texts.pane.size(), "pane text size differs from the text");
    fuzz::check(paneSize.lines == std::size_t(std::count(texts.pane.begin(), texts.pane.end(), '\n')) + 1,
        "pane line count differs from the text");
    std::string joined;
    fuzz::check(kv::jsonPaneTextBlocks(*doc, 1 + size % 97,
                    [&](std::string_view block) {
                        joined.append(block);
                        return true;
                    }),
        "pane text blocks refused");
    fuzz::check(joined == texts.pane, "pane text made in blocks differs");

    // The pane shows the layout's CR LF lines minus the blank ones. A line break inside a
    // string or name stays in the laid-out text but the pane shows its escape, so that one
    // laid-out line is one pane line.
    // A value shown cut, or the compact layout that an answer of tiny or deeply nested values
    // gets, departs from the laid-out lines; the compact layout then says why on its last line.
    fuzz::check(texts.pane.find('\r') == std::string::npos, "pane text holds a CR", texts.pane);
    if (paneSize.compact) {
        const std::string why = kv::compactLayoutLine(paneSize.laidOut);
        fuzz::check(texts.pane.size() >= why.size() && texts.pane.compare(texts.pane.size() - why.size(), why.size(), why) == 0,
            "compact pane text does not end with its reason", texts.pane);
    } else if (!paneSize.cut) {
        const std::string expected
            = nonBlankLines(breaksInStrings ? breaksEscaped(*doc, texts.layout) : texts.layout);
        fuzz::check(texts.pane == expected, "pane text is not the layout without its blank lines", texts.pane);
    }

    // The pane never opens or ends with a line break: its first and last lines hold text.
    if (!texts.pane.empty())
        fuzz::check(static_cast<unsigned char>(texts.pane.front()) > 32 && texts.pane.back() != '\n',
            "pane text starts blank or ends with a break", texts.pane);
    return 0;
}
