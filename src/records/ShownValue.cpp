/*
 * Shortens long values for display and measures them for the marker that follows the cut. Cells
 * are limited in UTF-16 units and captions in UTF-8 bytes, but the marker gives the whole value's
 * size in bytes for both.
 */
#include "records/ShownValue.h"

#include "records/ValueText.h"
#include "service/JsonText.h"

namespace kv {

std::size_t utf8Size(QStringView text)
{
    std::size_t bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // The four bytes cover both units of the pair, so the low one is stepped over.
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

QString shownCellText(QStringView whole)
{
    if (!isShownCut(whole))
        return whole.toString();
    qsizetype cut = shownCellChars;
    // A high surrogate at index 999 moves the cut from 1,000 to 999.
    if (whole[cut - 1].isHighSurrogate())
        --cut; // a pair is never split
    return whole.left(cut).toString() + QString::fromStdString(cutMarker(utf8Size(whole)));
}

QString shownDocumentText(std::string_view utf8)
{
    if (utf8.size() <= shownCaptionBytes)
        return documentText(utf8);
    return documentText(utf8.substr(0, utf8CutPoint(utf8, shownCaptionBytes)))
        + QString::fromStdString(cutMarker(utf8.size()));
}

} // namespace kv
