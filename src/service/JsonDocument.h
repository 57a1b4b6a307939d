#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum class JsonKind : std::uint8_t { Null, False, True, Number, String, Array, Object };

// A read-only JSON document, parsed once from an answer and shared by every view of it
// (laid-out text, tree, capture). Values are addressed by index; object members keep
// document order and duplicate names; numbers keep their literal exactly as written.
// Storage is flat (one small record per value plus one text pool), so an answer of tens
// of megabytes costs a few times its size and no per-value allocation.
class JsonDocument {
public:
    using Index = std::uint32_t;
    static constexpr Index npos = ~Index(0);

    // Parses UTF-8 text. Returns null when the text is empty, blank or not valid JSON
    // (trailing non-blank text after the value also makes it invalid).
    static std::shared_ptr<const JsonDocument> parse(std::string_view utf8);

    Index root() const { return 0; }
    JsonKind kind(Index value) const;
    bool isArray(Index value) const { return kind(value) == JsonKind::Array; }
    bool isObject(Index value) const { return kind(value) == JsonKind::Object; }

    // A string's content (escapes resolved, UTF-8) or a number's literal as written;
    // empty for every other kind.
    std::string_view text(Index value) const;

    // Element count of an array, member count of an object, 0 for a scalar.
    std::uint32_t size(Index value) const;
    // The i-th element of an array, or the value of the i-th member of an object.
    Index at(Index container, std::uint32_t i) const;
    // The name of the i-th member of an object (escapes resolved, UTF-8).
    std::string_view name(Index object, std::uint32_t i) const;
    // The value of the first member with exactly this name (case-sensitive), or npos.
    Index find(Index object, std::string_view name) const;

    std::size_t valueCount() const;
    std::size_t memoryBytes() const;

    struct Impl;
    explicit JsonDocument(std::unique_ptr<Impl> impl);
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

private:
    std::unique_ptr<Impl> m_impl;
};

using JsonDocumentPtr = std::shared_ptr<const JsonDocument>;

} // namespace kv
