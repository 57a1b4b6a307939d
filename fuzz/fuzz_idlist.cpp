// The ID-list conversion of the listing and marking edits.

#include "FuzzSupport.h"

#include "service/Failure.h"
#include "service/Operations.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// For the plain decimal items (spaces, a sign, digits) the expected value is easy to know
// without the code under test: the number when it fits 32 bits, a refusal otherwise.
std::optional<std::optional<qint32>> decimalExpectation(const QString& item)
{
    qsizetype i = 0;
    while (i < item.size() && item[i] == u' ')
        ++i;
    bool negative = false;
    if (i < item.size() && (item[i] == u'+' || item[i] == u'-'))
        negative = item[i++] == u'-';
    if (i == item.size())
        return std::nullopt;
    qint64 value = 0;
    bool overflow = false;
    for (; i < item.size(); ++i) {
        const char16_t c = item[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt; // not a plain decimal item: no expectation
        if (!overflow) {
            value = value * 10 + (c - u'0');
            if (value > qint64(1) << 32)
                overflow = true;
        }
    }
    if (negative)
        value = -value;
    if (overflow || value > INT32_MAX || value < INT32_MIN)
        return std::optional<qint32> {};
    return std::optional<qint32> { qint32(value) };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList items = kv::splitCommaText(text);

    for (const QString& item : items) {
        std::optional<qint32> got;
        try {
            got = kv::parseIdItem(item);
        } catch (const kv::Failure& f) {
            fuzz::check(f.message().contains(item), "refusal does not name the item", fuzz::utf8(f.message()));
        }
        if (const auto expected = decimalExpectation(item))
            fuzz::check(*expected == got, "decimal item read wrongly", fuzz::utf8(item));
    }

    std::vector<qint32> ids;
    try {
        ids = kv::parseIdList(text);
    } catch (const kv::Failure&) {
        return 0;
    }
    fuzz::check(ids.size() == std::size_t(items.size()), "one ID per item");

    // What was read comes back the same when written as a plain list.
    QStringList parts;
    for (qint32 id : ids)
        parts << QString::number(id);
    const std::vector<qint32> again = kv::parseIdList(parts.join(u", "));
    fuzz::check(again == ids, "IDs do not survive a round trip");
    return 0;
}
