// The unit list read from a units answer, and the ID list the listings then make of it.

#include "FuzzSupport.h"

#include "service/Failure.h"
#include "service/JsonDocument.h"
#include "service/Operations.h"

#include <cstdint>
#include <optional>

using kv::JsonDocument;
using kv::JsonKind;

namespace {

// The list the answer should give, worked out from the document alone; nullopt when it must fail.
std::optional<QString> expectedList(const JsonDocument* doc)
{
    if (!doc || !doc->isArray(doc->root()))
        return std::nullopt;
    QString list;
    const auto root = doc->root();
    for (std::uint32_t i = 0; i < doc->size(root); ++i) {
        const auto element = doc->at(root, i);
        if (!doc->isObject(element))
            return std::nullopt;
        auto id = JsonDocument::npos;
        for (std::uint32_t m = 0; m < doc->size(element) && id == JsonDocument::npos; ++m)
            if (doc->name(element, m) == "id_filial")
                id = doc->at(element, m);
        if (id == JsonDocument::npos)
            return std::nullopt;
        switch (doc->kind(id)) {
        case JsonKind::String:
        case JsonKind::Number: {
            const auto t = doc->text(id);
            list += QString::fromUtf8(t.data(), qsizetype(t.size()));
            break;
        }
        case JsonKind::True:
            list += u"true";
            break;
        case JsonKind::False:
            list += u"false";
            break;
        case JsonKind::Null:
            break;
        default:
            return std::nullopt;
        }
        list += u','; // every id is followed by one; the window drops the last
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto doc = JsonDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::optional<QString> expected = expectedList(doc.get());
    QString partial = QStringLiteral("untouched");
    QString list;
    try {
        list = kv::loadUnitList(doc.get(), &partial);
    } catch (const kv::Failure& f) {
        fuzz::check(!expected, "unit list refused a good answer", fuzz::utf8(f.message()));
        fuzz::check(partial != QStringLiteral("untouched"), "failure left the partial list unset");
        return 0;
    }
    fuzz::check(expected.has_value(), "unit list accepted a bad answer", fuzz::utf8(list));
    fuzz::check(list == *expected, "unit list text differs", fuzz::utf8(list));
    fuzz::check(partial == list, "partial list differs from the result");

    // The window drops the last "," and the listings turn the rest into their ID list.
    if (list.endsWith(u','))
        list.chop(1);
    try {
        (void)kv::parseIdList(list);
    } catch (const kv::Failure&) {
    }
    return 0;
}
