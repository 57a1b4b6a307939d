#include "records/ValueText.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kv {

namespace {

// Up to this length a value is looked at for plain ASCII before it is decoded.
constexpr std::size_t ShortAsciiBytes = 256;

    QString generalFormat(double v, std::string_view literal)
    {
        if (!std::isfinite(v))
            return QString::fromUtf8(literal.data(), qsizetype(literal.size()));
        if (v == 0)
            return QStringLiteral("0");
        // 15 significant digits, rounded once; the exponent is the rounded one.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.14e", v);
        std::string s(buf);
        const bool negative = s[0] == '-';
        if (negative)
            s.erase(0, 1);
        const auto e = s.find('e');
        const int exponent = std::atoi(s.c_str() + e + 1);
        std::string digits;
        for (std::size_t i = 0; i < e; ++i)
            if (s[i] != '.')
                digits += s[i];
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();

        std::string out;
        if (negative)
            out += '-';
        if (exponent >= 15 || exponent < -5) {
            out += digits[0];
            if (digits.size() > 1) {
                out += '.';
                out.append(digits, 1);
            }
            out += 'E';
            out += std::to_string(exponent);
        } else if (exponent < 0) {
            out += "0.";
            out.append(std::size_t(-exponent - 1), '0');
            out += digits;
        } else {
            const std::size_t intDigits = std::size_t(exponent) + 1;
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out.append(digits, 0, intDigits);
                out += '.';
                out.append(digits, intDigits);
            }
        }
        return QString::fromLatin1(out.data(), qsizetype(out.size()));
    }

    // Up to 15 digits, optional minus, no leading zero: every such integer is a double exactly
    // and prints in full. "-0" is not one ("0" under the double rule).
    bool isShortPlainInteger(std::string_view s)
    {
        const std::size_t sign = !s.empty() && s[0] == '-' ? 1 : 0;
        const std::size_t digits = s.size() - sign;
        if (digits == 0 || digits > 15 || (s[sign] == '0' && (digits > 1 || sign)))
            return false;
        for (std::size_t i = sign; i < s.size(); ++i)
            if (s[i] < '0' || s[i] > '9')
                return false;
        return true;
    }
} // namespace

QString numberText(std::string_view literal)
{
    if (literal.size() > 11 && literal.find('.') == std::string_view::npos) {
        long long n = 0;
        const char* begin = literal.data();
        const char* end = begin + literal.size();
        // from_chars takes no "+" sign; a JSON literal never has one.
        auto [ptr, ec] = std::from_chars(begin, end, n);
        if (ec == std::errc() && ptr == end)
            return QString::number(n);
        // Exponent forms and integers beyond 64 bits fall back to the double reading.
    }
    double v = 0;
    const char* begin = literal.data();
    const char* end = begin + literal.size();
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return QString::fromUtf8(literal.data(), qsizetype(literal.size()));
    if (ec == std::errc::result_out_of_range) {
        // Out of range: strtod gives ±HUGE_VAL or a denormal/zero in the same case.
        v = std::strtod(std::string(literal).c_str(), nullptr);
    }
    return generalFormat(v, literal);
}

QString documentText(std::string_view utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

QString valueText(const JsonDocument& doc, JsonDocument::Index value)
{
    QString text;
    assignValueText(text, doc, value);
    return text;
}

void assignValueText(QString& target, const JsonDocument& doc, JsonDocument::Index value)
{
    switch (doc.kind(value)) {
    case JsonKind::String: {
        // Bad bytes become U+FFFD; a byte-order mark at the start of the value is kept.
        const std::string_view t = doc.text(value);
        // Most values are short and plain ASCII (dates, codes, names): each byte is a unit.
        // A decoder's set-up would cost more than the whole value.
        if (t.size() <= ShortAsciiBytes) {
            unsigned char high = 0;
            for (const char c : t)
                high |= static_cast<unsigned char>(c);
            if (high < 0x80) {
                target.resize(qsizetype(t.size()));
                char16_t* out = reinterpret_cast<char16_t*>(target.data());
                for (const char c : t)
                    *out++ = char16_t(static_cast<unsigned char>(c));
                return;
            }
        }
        target.resize(qsizetype(t.size()) + 1); // UTF-16 never needs more units than UTF-8 has bytes
        QStringDecoder decoder(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QChar* begin = target.data();
        QChar* end = decoder.appendToBuffer(begin, QByteArrayView(t.data(), qsizetype(t.size())));
        target.resize(end - begin);
        return;
    }
    case JsonKind::Number: {
        // Most literals are small integers, which the rules below give back exactly as written.
        const std::string_view literal = doc.text(value);
        if (!isShortPlainInteger(literal)) {
            target = numberText(literal);
            return;
        }
        target.resize(qsizetype(literal.size()));
        QChar* out = target.data();
        for (const char c : literal)
            *out++ = QLatin1Char(c);
        return;
    }
    case JsonKind::True:
        target = QStringLiteral("true");
        return;
    case JsonKind::False:
        target = QStringLiteral("false");
        return;
    case JsonKind::Null:
        target = QStringLiteral("null");
        return;
    case JsonKind::Array:
    case JsonKind::Object:
        break;
    }
    target.clear();
}

} // namespace kv
