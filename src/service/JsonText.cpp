#include "service/JsonText.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>


namespace kv {

namespace {

// A growable byte buffer with cheap appends; the hot loop of the layout writes millions
// of short pieces.
class Out {
public:
    // Capacity only: the guess is generous, and pages the text never reaches stay untouched.
    void reserve(std::size_t n) { m_s.reserve(n); }
    char* grab(std::size_t n)
    {
        if (m_len + n > m_s.size())
            grow(n);
        char* p = m_s.data() + m_len;
        m_len += n;
        return p;
    }
    void append(const char* p, std::size_t n)
    {
        if (n)
            std::memcpy(grab(n), p, n);
    }
    void append(char c) { *grab(1) = c; }
    void spaces(std::size_t n)
    {
        if (n)
            std::memset(grab(n), ' ', n);
    }
    std::size_t size() const { return m_len; }
    const char* data() const { return m_s.data(); }
    void truncate(std::size_t n) { m_len = n; }
    bool endsWith(char c) const { return m_len && m_s[m_len - 1] == c; }
    // Forgets the first n bytes (handed over already); the rest moves to the front.
    void dropFront(std::size_t n)
    {
        std::memmove(m_s.data(), m_s.data() + n, m_len - n);
        m_len -= n;
    }
    std::string take()
    {
        m_s.resize(m_len);
        return std::move(m_s);
    }

private:
    void grow(std::size_t n)
    {
        // The string's size runs ahead of the text a step at a time (resizing fills with zeros),
        // inside the reserved capacity while it lasts, then doubling.
        constexpr std::size_t step = std::size_t(1) << 20;
        const std::size_t need = m_len + n;
        std::size_t size = need + step;
        if (size > m_s.capacity())
            size = std::max(need, m_s.capacity() * 2);
        m_s.resize(size);
    }

    std::string m_s;
    std::size_t m_len = 0;
};

// Stands in for Out where only the size of a text is wanted.
class Count {
public:
    void reserve(std::size_t) { }
    void append(const char*, std::size_t n) { m_len += n; }
    void append(char) { ++m_len; }
    void spaces(std::size_t n) { m_len += n; }
    std::size_t size() const { return m_len; }
    void truncate(std::size_t n) { m_len = n; }

private:
    std::size_t m_len = 0;
};

// The layout state machine, fed with compact tokens by a walk over the document. It writes
// the laid-out text, the pane text (blank lines dropped as they end), or both; or, with
// PaneOut = Count, only measures the pane text.
template <bool WithLayout, bool WithPane, class PaneOut = Out> class LayoutWriter {
public:
    explicit LayoutWriter(const JsonDocument& doc, bool maskSecrets = false)
        : m_doc(doc)
        , m_mask(maskSecrets)
    {
        const std::size_t guess = doc.textBytes() + doc.valueCount() * 12 + 16;
        if (WithLayout)
            m_layout.reserve(guess);
        if (WithPane)
            m_pane.reserve(guess);
    }
    // The pane text is handed to `put` in blocks of about `block` bytes as it is made, rather
    // than kept whole; a put that returns false ends the walk.
    LayoutWriter(const JsonDocument& doc, std::size_t block, const std::function<bool(std::string_view)>& put)
        : m_doc(doc)
        , m_mask(false)
        , m_block(std::max<std::size_t>(block, 1))
        , m_put(&put)
    {
        m_pane.reserve(m_block + 4096);
    }

    void run()
    {
        struct Frame {
            JsonDocument::Index container;
            std::uint32_t next;
            std::uint32_t count;
            bool object;
        };
        std::vector<Frame> stack;
        auto enter = [&](JsonDocument::Index v) {
            const JsonKind k = m_doc.kind(v);
            if (k == JsonKind::Array || k == JsonKind::Object) {
                open(k == JsonKind::Array ? '[' : '{');
                stack.push_back({ v, 0, m_doc.size(v), k == JsonKind::Object });
            } else {
                scalar(v, k);
            }
        };
        enter(m_doc.root());
        while (!stack.empty() && !m_stopped) {
            Frame& f = stack.back();
            if (f.next == f.count) {
                close(f.object ? '}' : ']');
                stack.pop_back();
                continue;
            }
            const std::uint32_t i = f.next++;
            const JsonDocument::Index child = m_doc.at(f.container, i);
            if (i > 0)
                comma();
            if (f.object) {
                const std::string_view name = m_doc.memberName(child);
                quoted(name);
                text(":", 1);
                if (m_mask && isSecretMemberName(name)) {
                    quoted(hiddenText);
                    continue;
                }
            }
            enter(child); // may grow the stack; f is not used afterwards
        }
        // The text always ends with a line break.
        if (!m_atStart)
            lineBreak();
    }

    std::string takeLayout() { return m_layout.take(); }
    // The last line is the empty one after the final break, or blank: it and its separator
    // are not part of the pane text.
    PaneTextSize paneSize() const
    {
        PaneTextSize size;
        size.bytes = m_paneFlushed + (m_paneLineStart > 0 ? m_paneLineStart - 1 : 0);
        size.lines = std::max<std::size_t>(1, m_paneBreaks);
        return size;
    }
    // Hands over what is left of the pane text; false when a put refused a block.
    bool finishBlocks()
    {
        if (m_stopped)
            return false;
        m_pane.truncate(m_paneLineStart);
        if (m_pane.endsWith('\n'))
            m_pane.truncate(m_pane.size() - 1);
        return m_pane.size() == 0 || (*m_put)(std::string_view(m_pane.data(), m_pane.size()));
    }
    std::string takePane()
    {
        // The last line is the empty one after the final break, or blank: drop it and its
        // separator.
        m_pane.truncate(m_paneLineStart);
        if (m_pane.endsWith('\n'))
            m_pane.truncate(m_pane.size() - 1);
        return m_pane.take();
    }

private:
    void lineBreak()
    {
        if (WithLayout)
            m_layout.append("\r\n", 2);
        if (WithPane) {
            if (m_paneLineBlank) {
                m_pane.truncate(m_paneLineStart);
            } else {
                m_pane.append('\n');
                ++m_paneBreaks;
            }
            m_paneLineStart = m_pane.size();
            m_paneLineBlank = true;
            if constexpr (!std::is_same_v<PaneOut, Count>) {
                if (m_put && !m_stopped && m_paneLineStart >= m_block && m_paneLineStart > 1)
                    flushPane();
            }
        }
    }
    // Hands over the finished lines but the break after the last of them, which goes only if
    // another line follows.
    void flushPane()
    {
        const std::size_t n = m_paneLineStart - 1;
        if (!(*m_put)(std::string_view(m_pane.data(), n))) {
            m_stopped = true;
            return;
        }
        m_pane.dropFront(n);
        m_paneFlushed += n;
        m_paneLineStart -= n;
    }
    void indent()
    {
        const std::size_t n = std::min(m_indent, maxLayoutIndent);
        if (WithLayout)
            m_layout.spaces(n);
        if (WithPane)
            m_pane.spaces(n);
    }
    // Non-blank text that leaves the output inside a line.
    void text(const char* p, std::size_t n)
    {
        if (WithLayout)
            m_layout.append(p, n);
        if (WithPane) {
            m_pane.append(p, n);
            m_paneLineBlank = false;
        }
        m_atStart = false;
    }
    void open(char bracket)
    {
        if (!m_atStart)
            lineBreak();
        indent();
        text(&bracket, 1);
        lineBreak();
        m_indent += 2;
        indent();
        m_atStart = true;
    }
    void close(char bracket)
    {
        m_indent -= 2;
        if (!m_atStart)
            lineBreak();
        indent();
        text(&bracket, 1);
        lineBreak();
        m_atStart = true;
    }
    void comma()
    {
        text(",", 1);
        lineBreak();
        indent();
        m_atStart = false;
    }
    // A string in double quotes; only '"' is marked, with a backslash. The walk knows where
    // every string ends, so its content never confuses the layout.
    void quoted(std::string_view s)
    {
        if (WithPane && m_doc.isDecoded(s)) {
            quotedWithBreaks(s);
            return;
        }
        text("\"", 1);
        const char* p = s.data();
        const char* end = p + s.size();
        while (p < end) {
            const void* q = std::memchr(p, '"', std::size_t(end - p));
            const char* stop = q ? static_cast<const char*>(q) : end;
            if (stop > p)
                text(p, std::size_t(stop - p));
            if (stop == end)
                break;
            text("\\\"", 2);
            p = stop + 1;
        }
        text("\"", 1);
    }
    // The same for a string whose escapes were resolved: a line break in it (from "\n" or
    // "\r") stays as it is in the laid-out text, but the pane shows it as its escape again, so
    // that one laid-out line stays one pane line (and a saved line never holds a bare CR).
    void quotedWithBreaks(std::string_view s)
    {
        text("\"", 1);
        std::size_t run = 0;
        auto flush = [&](std::size_t upTo) {
            if (upTo > run)
                text(s.data() + run, upTo - run);
        };
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c != '"' && c != '\n' && c != '\r')
                continue;
            flush(i);
            run = i + 1;
            if (c == '"') {
                text("\\\"", 2);
                continue;
            }
            if (WithLayout)
                m_layout.append(c);
            m_pane.append(c == '\n' ? "\\n" : "\\r", 2);
            m_paneLineBlank = false;
            m_atStart = false;
        }
        flush(s.size());
        text("\"", 1);
    }
    void scalar(JsonDocument::Index v, JsonKind k)
    {
        switch (k) {
        case JsonKind::Null:
            text("null", 4);
            break;
        case JsonKind::False:
            text("false", 5);
            break;
        case JsonKind::True:
            text("true", 4);
            break;
        case JsonKind::Number: {
            const std::string_view t = m_doc.text(v);
            text(t.data(), t.size());
            break;
        }
        case JsonKind::String:
            quoted(m_doc.text(v));
            break;
        default:
            break;
        }
    }

    static constexpr std::string_view hiddenText = "hidden for safety";

    const JsonDocument& m_doc;
    const bool m_mask;
    Out m_layout;
    PaneOut m_pane;
    std::size_t m_indent = 0;
    bool m_atStart = true;
    std::size_t m_paneLineStart = 0;
    bool m_paneLineBlank = true;
    std::size_t m_paneBreaks = 0;
    // Block output: bytes handed over so far.
    const std::size_t m_block = 0;
    const std::function<bool(std::string_view)>* const m_put = nullptr;
    std::size_t m_paneFlushed = 0;
    bool m_stopped = false;
};

void appendHex4(std::string& out, unsigned u)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\u";
    out += digits[(u >> 12) & 0xF];
    out += digits[(u >> 8) & 0xF];
    out += digits[(u >> 4) & 0xF];
    out += digits[u & 0xF];
}

void appendBodyString(std::string& out, const QString& s)
{
    out += '"';
    for (const QChar ch : s) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'/':
            out += "\\/";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\r':
            out += "\\r";
            break;
        default:
            if (u < 0x20 || u > 0x7F)
                appendHex4(out, u);
            else
                out += char(u);
        }
    }
    out += '"';
}

} // namespace

std::string jsonLayoutText(const JsonDocument& doc)
{
    LayoutWriter<true, false> w(doc);
    w.run();
    return w.takeLayout();
}

std::string jsonLayoutTextMasked(const JsonDocument& doc)
{
    LayoutWriter<true, false> w(doc, true);
    w.run();
    return w.takeLayout();
}

bool isSecretMemberName(std::string_view name)
{
    constexpr std::string_view suffix = "token";
    if (name.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true; // access_token included
}

QString maskedSecretText() { return QStringLiteral("hidden for safety"); }

std::string jsonPaneText(const JsonDocument& doc)
{
    LayoutWriter<false, true> w(doc);
    w.run();
    return w.takePane();
}

PaneTextSize jsonPaneTextSize(const JsonDocument& doc)
{
    LayoutWriter<false, true, Count> w(doc);
    w.run();
    return w.paneSize();
}

bool jsonPaneTextBlocks(const JsonDocument& doc, std::size_t block, const std::function<bool(std::string_view)>& put)
{
    LayoutWriter<false, true> w(doc, block, put);
    w.run();
    return w.finishBlocks();
}

JsonTexts jsonTexts(const JsonDocument& doc)
{
    LayoutWriter<true, true> w(doc);
    w.run();
    JsonTexts t;
    t.layout = w.takeLayout();
    t.pane = w.takePane();
    return t;
}

std::string compactBody(const JsonBody& body)
{
    std::string out;
    out += '{';
    bool first = true;
    for (const auto& m : body.members()) {
        if (!first)
            out += ',';
        first = false;
        appendBodyString(out, m.name);
        out += ':';
        if (const auto* s = std::get_if<QString>(&m.value)) {
            appendBodyString(out, *s);
        } else {
            const auto& list = std::get<std::vector<qint32>>(m.value);
            out += '[';
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (i)
                    out += ',';
                out += std::to_string(list[i]);
            }
            out += ']';
        }
    }
    out += '}';
    return out;
}

} // namespace kv
