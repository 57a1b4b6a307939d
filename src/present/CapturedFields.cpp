/*
 * Finds which CapturedFields member a JSON key belongs to, using pointers to members held in two
 * separate tables, one for cancellations and one for clearances. Each table is filled from its
 * field list macro and can be searched by display label ("key: ") or by bare name. The capture
 * methods look up a label and pass the result, null for an unknown key, to offer() with the value.
 */
#include "present/CapturedFields.h"

#include <QHash>
#include <string>
#include <unordered_map>

namespace kv {

// Blank means only code units up to 32, control characters included; an empty text is blank, while
// a no-break space (160) counts as content.
bool isBlankText(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString trimmedText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    // Stops at `begin`, so an all-blank text gives an empty string. For "\t 12 \n" begin is 2 and
    // end is 4, leaving "12".
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin).toString();
}

namespace {

    // The views in byName point into string literals, which outlive the table; a key from a
    // temporary string would dangle.
    struct KeyTable {
        QHash<QString, CapturedFields::Member> byLabel;
        std::unordered_map<std::string_view, CapturedFields::Member> byName;
    };

    // Built once: one hash probe per pair instead of one comparison per field.
    const KeyTable& cancelamentoKeys()
    {
        static const KeyTable table = [] {
            KeyTable t;
// Keys must be unique within a list: on a duplicate, insert() keeps the last member but emplace()
// the first, so the two lookups would disagree.
#define KV_ADD_KEY(member, key) \
    t.byLabel.insert(QStringLiteral(key ": "), &CapturedFields::member); \
    t.byName.emplace(std::string_view(key), &CapturedFields::member);
            KV_CANCELAMENTO_FIELDS(KV_ADD_KEY)
            return t;
        }();
        return table;
    }

    const KeyTable& liberacaoKeys()
    {
        static const KeyTable table = [] {
            KeyTable t;
            KV_LIBERACAO_FIELDS(KV_ADD_KEY)
#undef KV_ADD_KEY
            return t;
        }();
        return table;
    }

    CapturedFields::Member lookupLabel(const KeyTable& t, QStringView label)
    {
        // Every key ends in ": " and is at least 4 characters; skip the hash for the rest.
        if (label.size() < 4 || !label.endsWith(u": "))
            return nullptr;
        auto it = t.byLabel.constFind(label.toString());
        return it == t.byLabel.constEnd() ? nullptr : it.value();
    }

    CapturedFields::Member lookupName(const KeyTable& t, std::string_view name)
    {
        if (name.empty())
            return nullptr;
        auto it = t.byName.find(name);
        return it == t.byName.end() ? nullptr : it->second;
    }

} // namespace

// Empties the fields of both lists, whichever kind of record filled them, so no value carries over
// into the next record.
void CapturedFields::clear()
{
// Emptied, not released: the next record's values are written into the same buffers.
#define KV_CLEAR_FIELD(member, key) member.truncate(0);
    KV_CANCELAMENTO_FIELDS(KV_CLEAR_FIELD)
    KV_LIBERACAO_FIELDS(KV_CLEAR_FIELD)
#undef KV_CLEAR_FIELD
}

// The label must include its ": " ending; a bare key finds no member here.
void CapturedFields::captureCancelamentoField(const QString& label, const QString& valueText)
{
    offer(cancelamentoMemberForLabel(label), valueText);
}

void CapturedFields::captureLiberacaoField(const QString& label, const QString& valueText)
{
    offer(liberacaoMemberForLabel(label), valueText);
}

CapturedFields::Member CapturedFields::cancelamentoMemberForLabel(QStringView label)
{
    return lookupLabel(cancelamentoKeys(), label);
}

CapturedFields::Member CapturedFields::liberacaoMemberForLabel(QStringView label)
{
    return lookupLabel(liberacaoKeys(), label);
}

// Takes the bare key, without ": ", and matches it byte for byte, so case matters.
CapturedFields::Member CapturedFields::cancelamentoMemberForName(std::string_view name)
{
    return lookupName(cancelamentoKeys(), name);
}

CapturedFields::Member CapturedFields::liberacaoMemberForName(std::string_view name)
{
    return lookupName(liberacaoKeys(), name);
}

} // namespace kv
