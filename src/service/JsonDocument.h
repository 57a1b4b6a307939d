#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

enum class JsonKind : std::uint8_t { Null, False, True, Number, String, Array, Object };

// A read-only JSON document, parsed once from an answer and shared by every view of it
// (laid-out text, tree, capture). Values are addressed by index; object members keep
// document order and duplicate names; numbers keep their literal exactly as written.
// Storage is flat (13 bytes per value), and texts are read where they stand in the answer,
// which the document shares; only strings whose escapes change them are copied. An answer of
// tens of megabytes costs about two fifths of its size on top, and no per-value allocation.
class JsonDocument {
public:
    using Index = std::uint32_t;
    static constexpr Index npos = ~Index(0);

    // Parses UTF-8 text. Returns null when the text is empty, blank or not valid JSON
    // (trailing non-blank text after the value also makes it invalid). Invalid UTF-8
    // sequences are read as U+FFFD, and so is an escaped lone surrogate, so every text of the
    // document is valid UTF-8. Numbers of any size are kept as written. Nesting deeper than
    // maxDepth is refused as not JSON, so that no reader of the document has to fear
    // unbounded recursion. The node array never holds more than one node per two bytes.
    static std::shared_ptr<const JsonDocument> parse(std::string_view utf8);
    // The same, sharing the text instead of copying it (when it is valid UTF-8). `validUtf8`:
    // the caller has checked the text already, and it is not checked again.
    static std::shared_ptr<const JsonDocument> parse(std::shared_ptr<const std::string> utf8, bool validUtf8 = false);
    static constexpr std::uint32_t maxDepth = 4096;
    // An upper bound on the values a text can hold, which the parse sizes its arrays to: one
    // for the root, one per comma and per '[' or '{' of a container that is not empty, and
    // never more than one per two bytes.
    static std::size_t valueBound(std::string_view text);
    // From this size on (4 MiB unless set), a text whose root is an array of records is read in
    // two halves, the second on another core, where the halves' own values and texts are small
    // beside the text (`atAnyCost`: wherever a split can hold). The document is the same. For
    // tests and benchmarks.
    static void setSplitFrom(std::size_t bytes, bool atAnyCost = false);

    Index root() const { return 0; }
    JsonKind kind(Index value) const { return JsonKind(m_kinds[value] & kindMask); }
    bool isArray(Index value) const { return kind(value) == JsonKind::Array; }
    bool isObject(Index value) const { return kind(value) == JsonKind::Object; }
    bool isContainer(Index value) const { return kind(value) >= JsonKind::Array; }

    // A string's content (escapes resolved, UTF-8) or a number's literal as written;
    // empty for every other kind.
    std::string_view text(Index value) const
    {
        const JsonKind k = kind(value);
        if (k != JsonKind::String && k != JsonKind::Number)
            return {};
        const Node& n = m_nodes[value];
        return { textAt(n.a), n.b };
    }

    // Element count of an array, member count of an object, 0 for a scalar.
    std::uint32_t size(Index value) const { return isContainer(value) ? m_nodes[value].b : 0; }
    // The i-th element of an array, or the value of the i-th member of an object.
    Index at(Index container, std::uint32_t i) const { return m_nodes[container].a + i; }
    // The name of the i-th member of an object (escapes resolved, UTF-8).
    std::string_view name(Index object, std::uint32_t i) const { return memberName(at(object, i)); }
    // The name under which a value stands in its object; empty for array elements and the root.
    std::string_view memberName(Index value) const
    {
        const std::uint32_t offset = m_nodes[value].nameOff;
        const unsigned length = m_kinds[value] >> kindBits;
        if (length != longName)
            return { textAt(offset), length };
        return longMemberName(offset);
    }
    // The value of the first member with exactly this name (case-sensitive), or npos.
    Index find(Index object, std::string_view name) const;

    // True when a text of this document (a string's content or a name) was copied because
    // resolving its escapes changed it. Only such a text can hold a control character: the
    // answer itself cannot carry one inside a string.
    bool isDecoded(std::string_view text) const
    {
        return !text.empty() && (text.data() < m_sourceText || text.data() >= m_sourceText + m_sourceSize);
    }

    std::size_t valueCount() const { return m_nodes.size(); }
    // Bytes of decoded text (strings, names, literals) the document holds, an upper bound.
    std::size_t textBytes() const { return m_sourceSize + m_decoded.size(); }
    std::size_t memoryBytes() const;

    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;
    ~JsonDocument();

private:
    JsonDocument();
    friend class JsonDocumentBuilder;
    // `readerText`: what the reader reads instead of the source (same length), or null.
    static std::shared_ptr<const JsonDocument> parseText(std::shared_ptr<const std::string> utf8,
        const char* readerText, bool* readerRefusedValidJson, bool allowSplit = true);

    // Scalars: a/b = text offset/length. Containers: a = index of the first child (children
    // are contiguous), b = child count. Text offsets below the source's size are in the
    // source; the rest are in the decoded texts, after it. nameOff: where the member's name
    // starts (a value with no name has an empty one at offset 0). The kind and the name's
    // length stand apart, in a byte of m_kinds: beside the node they would pad it to a fourth
    // word.
    struct Node {
        std::uint32_t a;
        std::uint32_t b;
        std::uint32_t nameOff;
    };
    // Leaves new elements unwritten: the parse sizes its arrays to the bound at once and
    // fills them from both ends (see JsonDocumentBuilder), and a page it never writes is
    // never made resident.
    template <class T> struct Unwritten : std::allocator<T> {
        template <class U> struct rebind {
            using other = Unwritten<U>;
        };
        Unwritten() = default;
        template <class U> Unwritten(const Unwritten<U>&) noexcept { }
        template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <class U, class... Args> void construct(U* p, Args&&... args)
        {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    // A byte of m_kinds: the kind in the low bits, the member name's length above them. A name
    // of longName bytes or more has longName there: in the source it ends at the first quote
    // after it (it holds none), and a copied one has its length in the four bytes before it.
    static constexpr unsigned kindBits = 3;
    static constexpr std::uint8_t kindMask = (1u << kindBits) - 1;
    static constexpr unsigned longName = 0xFFu >> kindBits;
    static std::uint8_t kindByte(JsonKind kind, std::size_t nameLength)
    {
        return std::uint8_t(unsigned(kind) | (unsigned(std::min<std::size_t>(nameLength, longName)) << kindBits));
    }

    const char* textAt(std::uint32_t offset) const
    {
        return offset < m_sourceSize ? m_sourceText + offset : m_decoded.data() + (offset - m_sourceSize);
    }
    std::string_view longMemberName(std::uint32_t offset) const
    {
        const char* name = textAt(offset);
        if (offset < m_sourceSize)
            return { name,
                std::size_t(static_cast<const char*>(std::memchr(name, '"', m_sourceSize - offset)) - name) };
        std::uint32_t length = 0;
        std::memcpy(&length, name - sizeof length, sizeof length);
        return { name, length };
    }

    std::vector<Node, Unwritten<Node>> m_nodes;
    std::vector<std::uint8_t, Unwritten<std::uint8_t>> m_kinds; // one per node, see kindByte()
    // The answer text (valid UTF-8), shared with whoever holds the answer.
    std::shared_ptr<const std::string> m_source;
    const char* m_sourceText = nullptr;
    std::uint32_t m_sourceSize = 0;
    // Strings that read differently from their source once their escapes are resolved.
    std::string m_decoded;
};

using JsonDocumentPtr = std::shared_ptr<const JsonDocument>;

} // namespace kv
