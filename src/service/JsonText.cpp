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
    explicit LayoutWriter(const JsonDocument& doc, bool maskSecrets = false, bool compact = false,
        bool cutLayout = false)
        : m_doc(doc)
        , m_mask(maskSecrets)
        , m_compact(compact)
        , m_cutLayout(cutLayout)
    {
        const std::size_t guess = doc.textBytes() + doc.valueCount() * 12 + 16;
        if (WithLayout)
            m_layout.reserve(guess);
        if (WithPane)
            m_pane.reserve(guess);
    }
    // The pane text is handed to `put` in blocks of about `block` bytes as it is made, rather
    // than kept whole; a put that returns false ends the walk.
    LayoutWriter(const JsonDocument& doc, bool compact, std::size_t block,
        const std::function<bool(std::string_view)>& put)
        : m_doc(doc)
        , m_mask(false)
        , m_compact(compact)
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
    // The compact layout's last line, which says why (see compactLayoutLine()).
    void explain(std::size_t laidOutBytes, bool plain)
    {
        // The walk has ended its last line.
        const std::string line = compactLayoutLine(laidOutBytes, plain);
        text(line.data(), line.size());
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
        size.cut = m_cut;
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
        if (m_compact)
            return;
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
        if (m_compact) {
            // Deep nesting has no commas to break at: a long run of brackets breaks too.
            if (m_pane.size() - m_paneLineStart >= compactLineBytes)
                lineBreak();
            text(&bracket, 1);
            m_atStart = true;
            return;
        }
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
        if (m_compact) {
            if (m_pane.size() - m_paneLineStart >= compactLineBytes)
                lineBreak();
            text(&bracket, 1);
            m_atStart = false;
            return;
        }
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
        if (m_compact) {
            // A line goes on until it is long enough: a line each for "[]," would cost the
            // pane several times the answer.
            if (m_pane.size() - m_paneLineStart >= compactLineBytes)
                lineBreak();
            m_atStart = false;
            return;
        }
        lineBreak();
        indent();
        m_atStart = false;
    }
    // Text that goes into the laid-out text only, or into the pane text only.
    void layoutText(const char* p, std::size_t n)
    {
        if (WithLayout)
            m_layout.append(p, n);
    }
    void paneText(const char* p, std::size_t n)
    {
        if (WithPane) {
            m_pane.append(p, n);
            m_paneLineBlank = false;
        }
    }
    // A string in double quotes; only '"' is marked, with a backslash. The walk knows where
    // every string ends, so its content never confuses the layout. The laid-out text has the
    // whole string; the pane shows a long one cut (see shownValueBytes).
    void quoted(std::string_view s)
    {
        m_atStart = false;
        if (WithLayout) {
            const bool cut = m_cutLayout && s.size() > shownValueBytes;
            layoutText("\"", 1);
            marked(
                cut ? s.substr(0, utf8CutPoint(s, shownValueBytes)) : s,
                [this](const char* p, std::size_t n) { layoutText(p, n); }, false);
            if (cut) {
                const std::string marker = cutMarker(s.size());
                layoutText(marker.data(), marker.size());
            }
            layoutText("\"", 1);
        }
        if (WithPane) {
            const bool cut = s.size() > shownValueBytes;
            const std::string_view shown = cut ? s.substr(0, utf8CutPoint(s, shownValueBytes)) : s;
            paneText("\"", 1);
            marked(shown, [this](const char* p, std::size_t n) { paneText(p, n); }, m_doc.isDecoded(s));
            if (cut) {
                m_cut = true;
                const std::string marker = cutMarker(s.size());
                paneText(marker.data(), marker.size());
            }
            paneText("\"", 1);
        }
    }
    // `s` with '"' marked; with `breaksAsEscapes` (a string whose escapes were resolved) a line
    // break shows as its escape again, so that one laid-out line stays one pane line (and a
    // saved line never holds a bare CR). The laid-out text keeps the break as it is.
    template <class Put> static void marked(std::string_view s, const Put& put, bool breaksAsEscapes)
    {
        const char* p = s.data();
        const char* end = p + s.size();
        while (p < end) {
            const char* stop = p;
            if (breaksAsEscapes) {
                while (stop < end && *stop != '"' && *stop != '\n' && *stop != '\r')
                    ++stop;
            } else {
                const void* q = std::memchr(p, '"', std::size_t(end - p));
                stop = q ? static_cast<const char*>(q) : end;
            }
            if (stop > p)
                put(p, std::size_t(stop - p));
            if (stop == end)
                break;
            if (*stop == '"')
                put("\\\"", 2);
            else
                put(*stop == '\n' ? "\\n" : "\\r", 2);
            p = stop + 1;
        }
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
            m_atStart = false;
            if (m_cutLayout && t.size() > shownValueBytes) {
                layoutText(t.data(), shownValueBytes);
                const std::string marker = cutMarker(t.size());
                layoutText(marker.data(), marker.size());
            } else {
                layoutText(t.data(), t.size());
            }
            if (t.size() > shownValueBytes) {
                m_cut = true;
                paneText(t.data(), shownValueBytes);
                const std::string marker = cutMarker(t.size());
                paneText(marker.data(), marker.size());
            } else {
                paneText(t.data(), t.size());
            }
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
    const bool m_compact = false;
    // The laid-out text cuts long values as the pane text does.
    const bool m_cutLayout = false;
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
    bool m_cut = false;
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

std::string jsonShownLayoutText(const JsonDocument& doc, bool maskSecrets)
{
    LayoutWriter<true, false> w(doc, maskSecrets, false, true);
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

std::string cutMarker(std::size_t wholeBytes)
{
    // Thousands grouped with "." as the operator reads them.
    std::string digits = std::to_string(wholeBytes);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            grouped += '.';
        grouped += digits[i];
    }
    return "\xE2\x80\xA6 (" + grouped + " bytes)";
}

std::size_t utf8CutPoint(std::string_view text, std::size_t bound)
{
    if (text.size() <= bound)
        return text.size();
    std::size_t at = bound;
    // Back over continuation bytes to the start of the character that the bound splits.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

QString shownText(const QString& whole)
{
    // No character takes more than three bytes per UTF-16 unit.
    if (std::size_t(whole.size()) * 3 <= shownValueBytes)
        return whole;
    const QByteArray bytes = whole.toUtf8();
    const std::string_view utf8(bytes.constData(), std::size_t(bytes.size()));
    if (utf8.size() <= shownValueBytes)
        return whole;
    const std::string_view shown = utf8.substr(0, utf8CutPoint(utf8, shownValueBytes));
    return QString::fromUtf8(shown.data(), qsizetype(shown.size())) + QString::fromStdString(cutMarker(utf8.size()));
}

std::string compactLayoutLine(std::size_t laidOutBytes, bool plain)
{
    std::string bytes = cutMarker(laidOutBytes);
    bytes = bytes.substr(bytes.find('(') + 1);
    bytes.pop_back();
    return std::string("(texto compacto, sem recuo: ") + (plain ? "sem cores; " : "")
        + "linha a linha a resposta ocuparia " + bytes + " no painel)";
}

PaneTextSize jsonPaneTextSize(const JsonDocument& doc)
{
    LayoutWriter<false, true, Count> w(doc);
    w.run();
    PaneTextSize size = w.paneSize();
    const std::size_t cost = paneCostPerByte * size.bytes + paneCostPerLine * size.lines;
    const std::size_t allowed = paneCostFactor * doc.textBytes() + (std::size_t(1) << 20);
    if (cost <= allowed)
        return size;
    LayoutWriter<false, true, Count> compact(doc, false, true);
    compact.run();
    const bool plain = compact.paneSize().bytes >= LargePaneTextBytes;
    compact.explain(size.bytes, plain);
    PaneTextSize compactSize = compact.paneSize();
    compactSize.compact = true;
    compactSize.laidOut = size.bytes;
    compactSize.plain = plain;
    return compactSize;
}

std::string jsonPaneText(const JsonDocument& doc, const PaneTextSize& size)
{
    LayoutWriter<false, true> w(doc, false, size.compact);
    w.run();
    if (size.compact)
        w.explain(size.laidOut, size.plain);
    return w.takePane();
}

std::string jsonPaneText(const JsonDocument& doc) { return jsonPaneText(doc, jsonPaneTextSize(doc)); }

bool jsonPaneTextBlocks(const JsonDocument& doc, const PaneTextSize& size, std::size_t block,
    const std::function<bool(std::string_view)>& put)
{
    LayoutWriter<false, true> w(doc, size.compact, block, put);
    w.run();
    if (size.compact)
        w.explain(size.laidOut, size.plain);
    return w.finishBlocks();
}

bool jsonPaneTextBlocks(const JsonDocument& doc, std::size_t block, const std::function<bool(std::string_view)>& put)
{
    return jsonPaneTextBlocks(doc, jsonPaneTextSize(doc), block, put);
}

JsonTexts jsonTexts(const JsonDocument& doc)
{
    const PaneTextSize size = jsonPaneTextSize(doc);
    JsonTexts t;
    if (size.compact) {
        t.layout = jsonLayoutText(doc);
        t.pane = jsonPaneText(doc, size);
        return t;
    }
    LayoutWriter<true, true> w(doc);
    w.run();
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
