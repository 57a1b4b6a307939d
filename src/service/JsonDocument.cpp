#include "service/JsonDocument.h"

#include "service/Utf8.h"

#include <rapidjson/reader.h>


namespace kv {

// Receives the reader's events and lays the values out flat: values wait on a stack until
// their container closes, then move as one contiguous block behind the nodes already placed.
class JsonDocumentBuilder {
public:
    using Ch = char;
    using Node = JsonDocument::Node;

    explicit JsonDocumentBuilder(JsonDocument& doc)
        : m_doc(doc)
        , m_base(doc.m_pool.data())
    {
        m_doc.m_nodes.emplace_back(); // slot 0 keeps the root
        m_stack.reserve(256);
    }

    bool Null() { return push(JsonKind::Null, 0, 0); }
    bool Bool(bool b) { return push(b ? JsonKind::True : JsonKind::False, 0, 0); }
    // Numbers always arrive as raw literals; these only satisfy the handler concept.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* s, rapidjson::SizeType len, bool)
    {
        return push(JsonKind::Number, offset(s), len);
    }
    bool String(const char* s, rapidjson::SizeType len, bool)
    {
        return push(JsonKind::String, offset(s), len);
    }
    bool Key(const char* s, rapidjson::SizeType len, bool)
    {
        m_nameOff = offset(s);
        m_nameLen = len;
        return true;
    }
    bool StartObject() { return open(JsonKind::Object); }
    bool StartArray() { return open(JsonKind::Array); }
    bool EndObject(rapidjson::SizeType count) { return close(count); }
    bool EndArray(rapidjson::SizeType count) { return close(count); }

    bool finish()
    {
        if (m_stack.size() != 1)
            return false;
        m_doc.m_nodes[0] = m_stack[0];
        return true;
    }

private:
    std::uint32_t offset(const char* s) const { return std::uint32_t(s - m_base); }

    bool push(JsonKind kind, std::uint32_t a, std::uint32_t b)
    {
        m_stack.push_back(Node{a, b, m_nameOff, m_nameLen, kind});
        m_nameOff = 0;
        m_nameLen = 0;
        return true;
    }
    bool open(JsonKind kind)
    {
        if (++m_depth > JsonDocument::maxDepth)
            return false;
        return push(kind, 0, 0);
    }
    bool close(rapidjson::SizeType count)
    {
        --m_depth;
        auto& nodes = m_doc.m_nodes;
        const std::size_t firstOnStack = m_stack.size() - count;
        Node& container = m_stack[firstOnStack - 1];
        container.a = std::uint32_t(nodes.size());
        container.b = count;
        nodes.insert(nodes.end(), m_stack.begin() + std::ptrdiff_t(firstOnStack), m_stack.end());
        m_stack.resize(firstOnStack);
        return nodes.size() < JsonDocument::npos;
    }

    JsonDocument& m_doc;
    const char* m_base;
    std::vector<Node> m_stack;
    std::uint32_t m_nameOff = 0;
    std::uint32_t m_nameLen = 0;
    std::uint32_t m_depth = 0;
};

namespace {

// An upper bound on the number of values: every value but the root follows a ',', '[' or
// '{' (commas inside strings only raise the bound).
std::size_t valueBound(std::string_view text)
{
    std::size_t n = 1;
    for (const char c : text)
        n += (c == ',') | (c == '[') | (c == '{');
    return n;
}

} // namespace

JsonDocument::JsonDocument() = default;
JsonDocument::~JsonDocument() = default;

std::shared_ptr<const JsonDocument> JsonDocument::parse(std::string_view utf8)
{
    // Offsets into the pool are 32-bit.
    if (utf8.size() >= 0xFFFFFFF0u)
        return nullptr;
    std::shared_ptr<JsonDocument> doc(new JsonDocument);
    std::string& pool = doc->m_pool;
    if (isValidUtf8(utf8)) {
        pool.assign(utf8);
    } else {
        pool = repairUtf8(utf8);
    }
    if (pool.size() >= 0xFFFFFFF0u)
        return nullptr;
    // Reserving the bound avoids regrowing (and copying) the node array; pages that are
    // never written are never made resident.
    const std::size_t bound = valueBound(pool);
    if (bound >= npos)
        return nullptr;
    doc->m_nodes.reserve(bound + 1);

    // Strings are decoded in place, so the pool is the answer text itself.
    JsonDocumentBuilder builder(*doc);
    rapidjson::InsituStringStream stream(doc->m_pool.data());
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    // A NUL byte ends the reader's input early; text after it still makes the answer invalid.
    if (result.IsError() || stream.Tell() != doc->m_pool.size() || !builder.finish())
        return nullptr;
    return doc;
}

JsonDocument::Index JsonDocument::find(Index object, std::string_view wanted) const
{
    const Node& o = m_nodes[object];
    if (o.kind != JsonKind::Object)
        return npos;
    for (std::uint32_t i = 0; i < o.b; ++i) {
        const Node& m = m_nodes[o.a + i];
        if (m.nameLen == wanted.size() && std::string_view(m_pool.data() + m.nameOff, m.nameLen) == wanted)
            return o.a + i;
    }
    return npos;
}

std::size_t JsonDocument::memoryBytes() const
{
    return sizeof(*this) + m_nodes.size() * sizeof(Node) + m_pool.capacity();
}

} // namespace kv
