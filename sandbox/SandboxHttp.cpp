// Reading requests and writing answers: the pieces every part of the sandbox shares.
#include "JsonOut.h"
#include "SandboxInternal.h"

#include <rapidjson/document.h>

namespace velmor {

namespace {

    // ASCII only and independent of the locale, which is what header names and hex digits need.
    char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = lower(c);
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // Reverses form encoding: "a+b%2Bc" becomes "a b+c". It fails on a '%' without two hex digits
    // after it, such as "%4" or "%zz", and out then holds the part decoded so far.
    bool percentDecode(std::string_view in, std::string& out)
    {
        out.clear();
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] == '%') {
                if (i + 2 >= in.size())
                    return false;
                const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
            } else {
                out.push_back(in[i] == '+' ? ' ' : in[i]);
            }
        }
        return true;
    }

} // namespace

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Echoing client input inside a JSON answer: printable ASCII only, and not too much of it.
std::string printable(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, 64))
        out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    if (text.size() > 64)
        out += "...";
    return out;
}

// Meant to be called once per answer, since set_header() would add a second Content-Type on a
// repeated call.
void sendJson(httplib::Response& res, int status, std::string body)
{
    res.status = status;
    res.body = std::move(body);
    res.set_header("Content-Type", kJsonType);
}

void sendDetail(httplib::Response& res, int status, std::string_view message)
{
    sendJson(res, status, detailJson(message));
}

// The query of the raw target, split on '&' with empty parts skipped: the cancellations
// listing is asked for as "?&enviados=...".
bool parseQuery(const std::string& target, std::multimap<std::string, std::string>& params)
{
    const size_t q = target.find('?');
    if (q == std::string::npos)
        return true;
    std::string_view rest(target);
    rest.remove_prefix(q + 1);
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view part = rest.substr(0, amp);
        // When no '&' is left, rest must be emptied explicitly: npos + 1 wraps round to 0 and the
        // loop would never end.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (part.empty())
            continue;
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its value.
        // Only the first '=' separates: "a=b=c" gives "b=c", and a bare "a" gives an empty value.
        const size_t eq = part.find('=');
        std::string key, value;
        if (!percentDecode(part.substr(0, eq), key))
            return false;
        if (eq != std::string_view::npos && !percentDecode(part.substr(eq + 1), value))
            return false;
        params.emplace(std::move(key), std::move(value));
    }
    return true;
}

// Parameters are ignored and case does not matter: "Application/JSON ; charset=utf-8" is accepted,
// "application/json+x" is not.
bool isJsonContentType(const std::string& value)
{
    std::string_view v(value);
    const size_t semi = v.find(';');
    v = v.substr(0, semi);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    return equalsNoCase(v, "application/json");
}

// Exact, lower-case forms only; value is untouched when the result is false.
bool parseBool(std::string_view text, bool& value)
{
    if (text == "true" || text == "1") {
        value = true;
        return true;
    }
    if (text == "false" || text == "0") {
        value = false;
        return true;
    }
    return false;
}

// Broken UTF-8 and trailing bytes are refused, not repaired: clients must send valid JSON.
bool parseJsonObject(const std::string& body, rapidjson::Document& doc)
{
    // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust the
    // thread's stack. The length is passed because the body may contain zero bytes.
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
    return !doc.HasParseError() && doc.IsObject();
}

} // namespace velmor
