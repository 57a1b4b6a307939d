// The two value texts of the cancellations table: FormatApiDate and DescribeCancelStatus.

#include "FuzzSupport.h"

#include "records/CapturedFields.h"
#include "records/ResultTables.h"

#include <cstdint>

namespace {

// An empty view passes, so callers settle the length first. Only ASCII digits count, not those of
// other scripts.
bool digits(QStringView s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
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
    // Padding on the right (codes of 32 or below) is not part of a date's shape.
    QStringView t(text);
    // Only the right end is trimmed: "20261216 " is still expected as "16/12/2026", while "
    // 20261216" keeps nine characters and must come back unchanged.
    while (!t.isEmpty() && t.back().unicode() <= 32)
        t.chop(1);
    const bool blank = t.isEmpty() || kv::isBlankText(text);

    const QString date = kv::FormatApiDate(text);
    if (blank) {
        fuzz::check(date.isEmpty(), "blank date gives text");
    } else if (t.size() == 8 && digits(t)) {
        fuzz::check(date == t.mid(6, 2).toString() + u'/' + t.mid(4, 2).toString() + u'/' + t.left(4).toString(),
            "yyyymmdd date", fuzz::utf8(date));
    } else if (t.size() == 10 && t[4] == u'-' && t[7] == u'-' && digits(t.left(4)) && digits(t.mid(5, 2))
        && digits(t.mid(8, 2))) {
        // Shape alone decides, not the calendar: "2026-99-99" is expected as "99/99/2026".
        fuzz::check(date == t.mid(8, 2).toString() + u'/' + t.mid(5, 2).toString() + u'/' + t.left(4).toString(),
            "yyyy-mm-dd date", fuzz::utf8(date));
    } else {
        // Compared with the whole input rather than the trimmed view, so padding on text that is
        // no date must survive.
        fuzz::check(date == text, "other text is not shown as sent", fuzz::utf8(date));
    }

    // Status is matched on the untrimmed text, unlike the date: "D" expects "Demissão", but "D "
    // falls to the last branch and expects "Interrupção".
    const QString status = kv::DescribeCancelStatus(text);
    if (blank)
        fuzz::check(status.isEmpty(), "blank status gives text");
    else if (text == u"D")
        fuzz::check(status == QStringLiteral("Demissão"), "status D");
    else
        fuzz::check(status == QStringLiteral("Interrupção"), "other status");
    return 0;
}
