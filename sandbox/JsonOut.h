#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// Appends compact JSON straight into one string: no intermediate objects, so a listing of a
// hundred thousand records costs one growing buffer. The caller places the commas and brackets.
class JsonOut {
public:
    explicit JsonOut(std::string& out)
        : m_out(out)
    {
    }

    void raw(std::string_view text) { m_out.append(text); }
    void raw(char c) { m_out.push_back(c); }

    // A quoted string. UTF-8 passes through unchanged; quotes, backslashes and control
    // characters are escaped so any input still yields valid JSON.
    void string(std::string_view text);
    void number(int64_t value);

    // "name": (the name is trusted: our own ASCII keys)
    void key(std::string_view name)
    {
        m_out.push_back('"');
        m_out.append(name);
        m_out.append("\":", 2);
    }

    // Convenience for small documents: writes ,"name":"value" or "name":"value".
    void member(std::string_view name, std::string_view value, bool first = false)
    {
        if (!first)
            m_out.push_back(',');
        key(name);
        string(value);
    }
    void member(std::string_view name, int64_t value, bool first = false)
    {
        if (!first)
            m_out.push_back(',');
        key(name);
        number(value);
    }

    std::string& buffer() { return m_out; }

private:
    std::string& m_out;
};

// {"detail":"..."} — the shape of every error answer.
std::string detailJson(std::string_view message);

// UTF-8 to ISO-8859-1: characters above U+00FF and broken sequences become '?'.
std::string utf8ToLatin1(std::string_view utf8);

} // namespace velmor
