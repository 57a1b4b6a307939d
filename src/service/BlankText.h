#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

namespace kv {

// The product's one rule for blank text: trimming removes the characters of code 32 or below at
// both ends, and a text is blank when nothing is left. Every trim, blank test and "first visible
// character" in the program goes through these.
constexpr bool isLowCode(char32_t code) { return code <= 32; }

inline bool isBlankText(QStringView text)
{
    for (const QChar c : text)
        if (!isLowCode(c.unicode()))
            return false;
    return true;
}

inline bool isBlankText(std::string_view bytes)
{
    for (const char c : bytes)
        if (!isLowCode(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Where the first character above 32 stands, or -1.
inline qsizetype firstVisible(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!isLowCode(text[i].unicode()))
            return i;
    return -1;
}

inline QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLowCode(text[begin].unicode()))
        ++begin;
    while (end > begin && isLowCode(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

inline QString trimmedText(QStringView text) { return trimmedView(text).toString(); }

} // namespace kv
