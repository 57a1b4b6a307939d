#include "service/JsonDocument.h"

#include "service/Utf8.h"
#include "service/WaitAside.h"

#include <QScopeGuard>

#include <rapidjson/reader.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/mman.h>
#include <unistd.h>


namespace kv {

namespace {

// The parse's options: numbers keep their literal.
constexpr unsigned readerFlags = rapidjson::kParseNumbersAsStringsFlag;

// From this size on, a root array's records are read in two halves, one on another core.
std::atomic<std::size_t> splitFrom { std::size_t(4) << 20 };
// Tests split wherever a split can hold, whatever the halves cost in memory.
std::atomic<bool> splitAtAnyCost { false };

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The records of a large root array from about the middle on, read on another core while the
// first half is read here. It starts where a record closes and the next one opens ("},{",
// blanks allowed), which only holds if the reader here closes a record of the root exactly
// there: it checks when it gets there. Otherwise it reads on to the end itself and the second
// half is thrown away, so the document is the same either way.
struct SecondHalf {
    std::size_t splitAt = 0; // just after the '}' that closes the first half's last record
    std::size_t startAt = 0; // the '{' that opens the second half's first record
    std::shared_ptr<JsonDocument> doc; // its values, over the same text (offsets as in the text)
    std::size_t placed = 0; // its placed values (slot 0 unused), its records the last of them
    std::uint32_t records = 0;
    bool parsed = false;
    std::atomic<bool> stop { false };
    AsideWork work; // last: waited for before the rest goes

    // Waits for it; whether it was read to the end of the text.
    bool finished()
    {
        if (work.running())
            waitAside(work, WaitOptions());
        return parsed;
    }
};

// Where the root array of `text`, which holds at most `values` values, can be split for a
// second core. The second half's values and decoded texts stand apart until they are merged,
// beside the whole document's: only where they are small beside the text (records of
// some size, with few escapes) does a second core pay without raising the memory the answer
// costs.
bool planSecondHalf(std::string_view text, std::size_t values, SecondHalf& half)
{
    if (text.size() < splitFrom.load(std::memory_order_relaxed) || std::thread::hardware_concurrency() < 2)
        return false;
    if (values * (sizeof(std::uint32_t) * 3 + 1) > text.size() / 2 && !splitAtAnyCost.load(std::memory_order_relaxed))
        return false;
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    if (first == text.size() || text[first] != '[')
        return false;
    const std::size_t limit = std::min(text.size(), text.size() / 2 + (std::size_t(1) << 20));
    for (std::size_t i = text.find('}', text.size() / 2); i < limit; i = text.find('}', i + 1)) {
        std::size_t j = i + 1;
        while (j < text.size() && isBlank(text[j]))
            ++j;
        if (j == text.size() || text[j] != ',')
            continue;
        ++j;
        while (j < text.size() && isBlank(text[j]))
            ++j;
        if (j < text.size() && text[j] == '{') {
            half.splitAt = i + 1;
            half.startAt = j;
            return true;
        }
    }
    return false;
}

} // namespace

// Receives the reader's events and lays the values out flat: values wait on a stack until
// their container closes, then move as one contiguous block behind the nodes already placed
// (their kinds likewise). The stack is the far end of the node array itself, growing down
// towards the placed nodes: both together never hold more than the values read, which the
// array is sized for, so a wide array ([[],[],...]) waits in the pages its nodes end up in
// rather than in a second array as large, regrown by copying.
// A text the reader hands over is located in the source when it reads the same there (no
// escape changed it), else copied to the decoded texts.
//
// Where to look: while the reader works on a string or a number it may move a copy of the
// stream and update the stream itself only afterwards, so the stream stands either at the
// start of the text (on the opening quote of a string) or just after it (after the closing
// quote). Both places are tried; the text is taken from the source only where its bytes are
// the same, so a wrong guess costs a copy, never a wrong text.
//
// The reader may read a patched copy of the source instead (see readerCopy()): the same
// length, with a few tokens the reader would refuse replaced. Numbers are then compared with
// that copy, and taken from the source at the same offset, which holds the literal as written.
// Strings are compared with the source itself: a guess that lands on a patched number must not
// pass the number's literal off as the string.
class JsonDocumentBuilder {
public:
    using Ch = char;
    using Node = JsonDocument::Node;

    JsonDocumentBuilder(JsonDocument& doc, const rapidjson::StringStream& stream, const char* readerText)
        : m_doc(doc)
        , m_stream(stream)
        , m_readerText(readerText)
    {
        m_nodes = m_doc.m_nodes.data();
        m_kinds = m_doc.m_kinds.data();
        m_capacity = m_doc.m_nodes.size();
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
        std::uint32_t offset = 0;
        const std::size_t at = m_stream.Tell();
        return place(s, len, m_readerText, at, at - std::min<std::size_t>(at, len), offset)
            && push(JsonKind::Number, offset, len);
    }
    bool String(const char* s, rapidjson::SizeType len, bool)
    {
        std::uint32_t offset = 0;
        return placeString(s, len, offset) && push(JsonKind::String, offset, len);
    }
    // A name is placed as a string is, unless it is long: its length is then not kept, so it
    // is taken from the source only where it ends at the first quote after it (where a quote
    // follows it and it holds none; a guess may land on bytes that read as the name but are
    // followed by something else, or whose quote closes another string). Otherwise a long
    // name is copied after its length.
    bool Key(const char* s, rapidjson::SizeType len, bool)
    {
        m_nameLen = len;
        if (len < JsonDocument::longName)
            return placeString(s, len, m_nameOff);
        const std::size_t at = m_stream.Tell();
        const char* source = m_doc.m_sourceText;
        // Where the name is not between quotes of its own, it must hold no line break (see
        // placeString).
        const bool breaks = holdsBreak(s, len);
        if (std::string_view(s, len).find('"') == std::string_view::npos) {
            for (const std::size_t start : { at + 1, at - std::min<std::size_t>(at, std::size_t(len) + 1) }) {
                if (start + len < m_doc.m_sourceSize && source[start + len] == '"'
                    && (!breaks || betweenQuotes(start, len)) && std::memcmp(source + start, s, len) == 0) {
                    m_nameOff = std::uint32_t(start);
                    return true;
                }
            }
        }
        const std::uint32_t length = len;
        if (!copy(reinterpret_cast<const char*>(&length), sizeof length, m_nameOff) || !copy(s, len, m_nameOff))
            return false;
        replaceLoneSurrogates(m_doc.m_decoded.data() + (m_nameOff - m_doc.m_sourceSize), len);
        return true;
    }
    bool StartObject() { return open(JsonKind::Object); }
    bool StartArray() { return open(JsonKind::Array); }
    // At the split, a reader that takes the second half ends here.
    bool EndObject(rapidjson::SizeType count) { return close(count) && !tookSecondHalfHere(); }
    bool EndArray(rapidjson::SizeType count) { return close(count) && !tookSecondHalfHere(); }

    void splitAt(SecondHalf* half) { m_half = half; }
    bool tookSecondHalf() const { return m_tookHalf; }

    // Reads the second half of the root array's records (see SecondHalf) as an array of its own,
    // over the whole text of `whole`, on the calling thread.
    static void readSecondHalf(const JsonDocument& whole, const char* readerText, SecondHalf& half)
    {
        std::shared_ptr<JsonDocument> doc(new JsonDocument);
        doc->m_sourceText = whole.m_sourceText;
        doc->m_sourceSize = whole.m_sourceSize;
        const std::string_view rest(whole.m_sourceText + half.startAt, whole.m_sourceSize - half.startAt);
        const std::size_t bound = JsonDocument::valueBound(rest) + 1; // and the array it stands in
        // At least a block the C library maps on its own whatever its threshold (32 MiB and
        // up), and never one it would take as the measure of what to map from now on: freed,
        // a smaller mapped block raises that threshold, and the blocks of some megabytes that
        // the pane and the rows make next would then stay resident after they are let go.
        // Pages never written cost nothing; a small text's halves (in tests) need no care.
        const std::size_t mappedAlone = whole.m_sourceSize >= (std::size_t(1) << 20) ? std::size_t(33) << 20 : 0;
        doc->m_nodes.resize(std::max(bound + 2, mappedAlone / sizeof(Node)));
        doc->m_kinds.resize(std::max(bound + 2, mappedAlone));
        rapidjson::StringStream stream(readerText);
        stream.src_ = readerText + half.startAt; // offsets stay those of the whole text
        JsonDocumentBuilder builder(*doc, stream, readerText);
        builder.m_stop = &half.stop;
        if (!splitAtAnyCost.load(std::memory_order_relaxed))
            builder.m_decodedLimit = whole.m_sourceSize / 32;
        if (!builder.StartArray())
            return;
        rapidjson::Reader reader;
        std::uint32_t records = 0;
        for (;;) {
            if (reader.Parse<readerFlags | rapidjson::kParseStopWhenDoneFlag>(stream, builder).IsError())
                return;
            ++records;
            while (isBlank(stream.Peek()))
                stream.Take();
            const char c = stream.Take();
            if (c == ']')
                break;
            if (c != ',')
                return;
        }
        while (isBlank(stream.Peek()))
            stream.Take();
        if (stream.Tell() != whole.m_sourceSize || !builder.close(records))
            return;
        half.placed = builder.m_placed;
        half.records = records;
        half.doc = std::move(doc);
        half.parsed = true;
    }

    // Puts the second half's values after the first half's, as one reading of the whole text
    // would have placed them: its records' own values after the first half's, then the root's
    // records, the first half's and then the second's. False when the offsets would not fit.
    bool mergeSecondHalf(const SecondHalf& half)
    {
        const JsonDocument& other = *half.doc;
        const std::size_t records1 = m_pending - 1; // the root stands below them
        const std::size_t records2 = half.records;
        const std::size_t below2 = half.placed - 1 - records2;
        const std::size_t total = m_placed + below2 + records1 + records2;
        const std::size_t sourceSize = m_doc.m_sourceSize;
        const std::size_t shift = m_doc.m_decoded.size();
        if (total + 1 > m_capacity || total >= JsonDocument::npos
            || sourceSize + shift + other.m_decoded.size() >= JsonDocument::npos)
            return false;
        const Node root = m_nodes[m_capacity - 1];
        const std::uint8_t rootKind = m_kinds[m_capacity - 1];
        std::vector<Node> firstRecords(records1);
        std::vector<std::uint8_t> firstKinds(records1);
        for (std::size_t j = 0; j < records1; ++j) {
            firstRecords[j] = m_nodes[m_capacity - 2 - j];
            firstKinds[j] = m_kinds[m_capacity - 2 - j];
        }
        const auto moved = [&](std::size_t i) {
            Node n = other.m_nodes[i];
            const JsonKind kind = JsonKind(other.m_kinds[i] & JsonDocument::kindMask);
            if (kind == JsonKind::Array || kind == JsonKind::Object)
                n.a += std::uint32_t(m_placed - 1);
            else if ((kind == JsonKind::String || kind == JsonKind::Number) && n.a >= sourceSize)
                n.a += std::uint32_t(shift);
            if (n.nameOff >= sourceSize)
                n.nameOff += std::uint32_t(shift);
            return n;
        };
        std::size_t at = m_placed;
        for (std::size_t i = 1; i < 1 + below2; ++i, ++at) {
            m_nodes[at] = moved(i);
            m_kinds[at] = other.m_kinds[i];
        }
        const std::size_t firstRecord = at;
        for (std::size_t j = 0; j < records1; ++j, ++at) {
            m_nodes[at] = firstRecords[j];
            m_kinds[at] = firstKinds[j];
        }
        for (std::size_t i = half.placed - records2; i < half.placed; ++i, ++at) {
            m_nodes[at] = moved(i);
            m_kinds[at] = other.m_kinds[i];
        }
        m_nodes[m_capacity - 1] = Node { std::uint32_t(firstRecord), std::uint32_t(records1 + records2), root.nameOff };
        m_kinds[m_capacity - 1] = rootKind;
        m_placed = total;
        m_pending = 1;
        m_doc.m_decoded.append(other.m_decoded);
        return true;
    }

    bool finish()
    {
        if (m_pending != 1)
            return false;
        m_nodes[0] = m_nodes[m_capacity - 1];
        m_kinds[0] = m_kinds[m_capacity - 1];
        m_doc.m_nodes.resize(m_placed);
        m_doc.m_kinds.resize(m_placed);
        // Where the bound was generous (commas inside strings), the stack's pages lie past the
        // last node: they go back to the system.
        releasePages(m_nodes + m_placed, m_nodes + m_capacity);
        releasePages(m_kinds + m_placed, m_kinds + m_capacity);
        return true;
    }

private:
    static void releasePages(const void* from, const void* to)
    {
        static const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) / page * page;
        if (end > start)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }
    // A text that holds a line break was written with an escape (the answer cannot carry a bare
    // one inside a string), and the pane shows the escape again for every text not read in
    // place (see isDecoded). The same bytes are as good as the string's own only where they
    // hold no break: the blanks before a string can read as a "\n" it holds.
    bool placeString(const char* s, std::size_t len, std::uint32_t& offset)
    {
        const std::size_t at = m_stream.Tell();
        const std::size_t first = at + 1;
        const std::size_t second = at - std::min<std::size_t>(at, len + 1);
        // The first place starts just after the stream, the second ends just before it: a quote
        // on the far side of the stream from the text is the string's own, and the text then
        // lies inside the string, where no bare break can stand.
        const char* source = m_doc.m_sourceText;
        const auto asWritten = [=](std::size_t start) {
            const bool inside = start == first ? source[at] == '"' : start + len + 1 == at && source[at - 1] == '"';
            return inside || !holdsBreak(s, len);
        };
        if (!place(s, len, source, first, second, offset, asWritten))
            return false;
        if (offset >= m_doc.m_sourceSize)
            replaceLoneSurrogates(m_doc.m_decoded.data() + (offset - m_doc.m_sourceSize), len);
        return true;
    }
    // Whether the `len` bytes at `start` stand between two quotes of the source: a string's own
    // place.
    bool betweenQuotes(std::size_t start, std::size_t len) const
    {
        const char* source = m_doc.m_sourceText;
        return start >= 1 && source[start - 1] == '"' && start + len < m_doc.m_sourceSize && source[start + len] == '"';
    }
    static bool holdsBreak(const char* s, std::size_t len)
    {
        return len > 0 && (std::memchr(s, '\n', len) || std::memchr(s, '\r', len));
    }
    // `first` and `second`: where the text may start in the source; `read`: the text they are
    // compared with there (the source or the reader's copy); `accept`: whether a place where the
    // bytes are the same will do.
    template <class Accept = bool (*)(std::size_t)>
    bool place(
        const char* s, std::size_t len, const char* read, std::size_t first, std::size_t second, std::uint32_t& offset,
        const Accept& accept = [](std::size_t) { return true; })
    {
        for (const std::size_t at : { first, second }) {
            if (at + len <= m_doc.m_sourceSize && std::memcmp(read + at, s, len) == 0 && accept(at)) {
                offset = std::uint32_t(at);
                return true;
            }
        }
        return copy(s, len, offset);
    }
    // Appends the text to the decoded texts. Offsets are 32-bit, and npos is no offset.
    bool copy(const char* s, std::size_t len, std::uint32_t& offset)
    {
        std::string& decoded = m_doc.m_decoded;
        if (std::size_t(m_doc.m_sourceSize) + decoded.size() + len >= JsonDocument::npos
            || decoded.size() + len > m_decodedLimit)
            return false;
        offset = std::uint32_t(m_doc.m_sourceSize + decoded.size());
        decoded.append(s, len);
        return true;
    }
    // The reader writes an escaped lone low surrogate ("\udc00") as its three-byte form, which
    // is not UTF-8; U+FFFD takes its place, also three bytes. Only escapes make such bytes (the
    // source itself is valid UTF-8), so only decoded copies need the look.
    static void replaceLoneSurrogates(char* text, std::size_t len)
    {
        auto* p = reinterpret_cast<unsigned char*>(text);
        for (std::size_t i = 0; i + 2 < len; ++i) {
            if (p[i] == 0xED && p[i + 1] >= 0xA0) {
                p[i] = 0xEF;
                p[i + 1] = 0xBF;
                p[i + 2] = 0xBD;
                i += 2;
            }
        }
    }
    // The stack's entry i stands at m_capacity - 1 - i.
    bool push(JsonKind kind, std::uint32_t a, std::uint32_t b)
    {
        // Only text that is not JSON can hold more values than the array was sized for.
        if (m_placed + m_pending >= m_capacity)
            return false;
        if (m_stop && m_stop->load(std::memory_order_relaxed))
            return false;
        const std::size_t at = m_capacity - 1 - m_pending++;
        m_nodes[at] = Node { a, b, m_nameOff };
        m_kinds[at] = JsonDocument::kindByte(kind, m_nameLen);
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
        if (count >= m_pending)
            return false;
        const std::size_t firstOnStack = m_pending - count;
        Node& container = m_nodes[m_capacity - firstOnStack];
        container.a = std::uint32_t(m_placed);
        container.b = count;
        // The children stand last first below the container; they move down to the placed
        // nodes (the two ranges may overlap) and are put back in order there.
        const std::size_t from = m_capacity - m_pending;
        std::memmove(m_nodes + m_placed, m_nodes + from, count * sizeof(Node));
        std::reverse(m_nodes + m_placed, m_nodes + m_placed + count);
        std::memmove(m_kinds + m_placed, m_kinds + from, count);
        std::reverse(m_kinds + m_placed, m_kinds + m_placed + count);
        m_placed += count;
        m_pending = firstOnStack;
        return m_placed < JsonDocument::npos;
    }

    JsonDocument& m_doc;
    const rapidjson::StringStream& m_stream;
    const char* m_readerText;
    Node* m_nodes = nullptr;
    std::uint8_t* m_kinds = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_placed = 1; // slot 0 keeps the root
    std::size_t m_pending = 0;
    // The pending member's name.
    std::uint32_t m_nameOff = 0;
    std::uint32_t m_nameLen = 0;
    std::uint32_t m_depth = 0;
    // Splitting the root array's records (see SecondHalf).
    SecondHalf* m_half = nullptr;
    bool m_tookHalf = false;
    const std::atomic<bool>* m_stop = nullptr; // the second half's reader: asked to give up
    // The second half's reader gives up past this much copied text: its copies stand beside
    // the first half's until merged (see tookSecondHalfHere).
    std::size_t m_decodedLimit = std::size_t(-1);

    // At the split, with the second half read to the end: this reader stops here, and the
    // second half is merged. With the second half not read, this reader goes on.
    bool tookSecondHalfHere()
    {
        if (!m_half || m_depth != 1 || m_stream.Tell() != m_half->splitAt)
            return false;
        SecondHalf* half = std::exchange(m_half, nullptr);
        m_tookHalf = half->finished();
        // Texts whose escapes change them are copied; many of them would stand three times
        // over while merged (both halves' and the merged one): this reader then goes on alone.
        if (m_tookHalf && half->doc->m_decoded.size() + m_doc.m_decoded.size() > m_doc.m_sourceSize / 16
            && !splitAtAnyCost.load(std::memory_order_relaxed)) {
            m_tookHalf = false;
            half->doc.reset();
        }
        return m_tookHalf;
    }
};

namespace {

// Whether the container that text[i] ('[' or '{') opens is empty: only blanks before its closer.
bool opensEmpty(std::string_view text, std::size_t i)
{
    const std::size_t size = text.size();
    std::size_t next = i + 1;
    while (next < size && isBlank(text[next]))
        ++next;
    return next < size && text[next] == (text[i] == '[' ? ']' : '}');
}

} // namespace

// Every value but the root follows a ',', or the '[' or '{' of a container that is not empty
// (commas and brackets inside strings only raise the bound), and every value but the last takes
// at least two bytes with its separator, so never more than half the text. Empty containers are
// left out: in [[],[],...] each '[' would otherwise count a value that is not there.
std::size_t JsonDocument::valueBound(std::string_view text)
{
    std::size_t n = 1;
    const std::size_t size = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: commas and openers counted at once, and only the openers looked
    // at one by one (a record has a few among hundreds of bytes).
    // The counts add up in the vector (a byte of one per match, summed eight bytes at a time).
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i bracket = _mm_set1_epi8('[');
    const __m128i brace = _mm_set1_epi8('{');
    const __m128i one = _mm_set1_epi8(1);
    const __m128i zero = _mm_setzero_si128();
    __m128i counted = zero;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i opening = _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, brace));
        const __m128i matches = _mm_or_si128(_mm_cmpeq_epi8(v, comma), opening);
        counted = _mm_add_epi64(counted, _mm_sad_epu8(_mm_and_si128(matches, one), zero));
        for (auto openers = unsigned(_mm_movemask_epi8(opening)); openers; openers &= openers - 1)
            n -= opensEmpty(text, i + std::size_t(__builtin_ctz(openers)));
    }
    n += std::size_t(_mm_cvtsi128_si64(counted)) + std::size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(counted, counted)));
#endif
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == ',')
            ++n;
        else if ((c == '[' || c == '{') && !opensEmpty(text, i))
            ++n;
    }
    return std::min(n, size / 2 + 2);
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at text[i], or -1.
int escapedUnit(std::string_view text, std::size_t i)
{
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
        return -1;
    int unit = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int h = hexValue(text[i + k]);
        if (h < 0)
            return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// A whole JSON number literal: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool isNumberLiteral(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-')
        ++i;
    if (i >= t.size() || !isDigit(t[i]))
        return false;
    if (t[i++] != '0')
        while (i < t.size() && isDigit(t[i]))
            ++i;
    if (i < t.size() && t[i] == '.') {
        if (++i >= t.size() || !isDigit(t[i]))
            return false;
        while (i < t.size() && isDigit(t[i]))
            ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (i >= t.size() || !isDigit(t[i]))
            return false;
        while (i < t.size() && isDigit(t[i]))
            ++i;
    }
    return i == t.size();
}

// RapidJSON refuses two kinds of valid JSON: a number whose value lies beyond a double's range
// (more than 309 digits, an exponent above 308), and an escaped high surrogate without its low
// half. This copy, of the same length, stands a harmless literal ("0e000...") in for every
// long or exponent number and "\uFFFD" for every escaped lone surrogate, so that the reader
// takes the text; the builder takes numbers from the source, as written.
std::string readerCopy(std::string_view text)
{
    std::string out(text);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            ++i;
            while (i < n && text[i] != '"') {
                if (text[i] != '\\') {
                    ++i;
                    continue;
                }
                const int unit = escapedUnit(text, i);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const int next = escapedUnit(text, i + 6);
                    if (next >= 0xDC00 && next <= 0xDFFF) {
                        i += 12;
                        continue;
                    }
                }
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    out.replace(i, 6, "\\uFFFD");
                    i += 6;
                } else {
                    i += unit >= 0 ? 6 : 2;
                }
            }
            ++i;
        } else if (c == '-' || isDigit(c)) {
            const std::size_t start = i;
            bool exponent = false;
            while (i < n
                && (isDigit(text[i]) || text[i] == '-' || text[i] == '+' || text[i] == '.' || text[i] == 'e'
                    || text[i] == 'E')) {
                exponent = exponent || text[i] == 'e' || text[i] == 'E';
                ++i;
            }
            const std::size_t len = i - start;
            if ((exponent || len > 300) && len >= 3 && isNumberLiteral(text.substr(start, len))) {
                out[start] = '0';
                out[start + 1] = 'e';
                std::memset(out.data() + start + 2, '0', len - 2);
            }
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

JsonDocument::JsonDocument() = default;
JsonDocument::~JsonDocument() = default;

std::shared_ptr<const JsonDocument> JsonDocument::parse(std::string_view utf8)
{
    return parse(std::make_shared<const std::string>(utf8));
}

std::shared_ptr<const JsonDocument> JsonDocument::parse(std::shared_ptr<const std::string> utf8, bool validUtf8)
{
    if (!utf8)
        return nullptr;
    // A leading byte-order mark is not part of the value (RFC 8259 lets a reader skip it).
    if (utf8->size() >= 3 && utf8->compare(0, 3, "\xEF\xBB\xBF") == 0)
        utf8 = std::make_shared<const std::string>(*utf8, 3);
    if (!validUtf8 && !isValidUtf8(*utf8))
        utf8 = std::make_shared<const std::string>(repairUtf8(*utf8));
    // Offsets into the text are 32-bit.
    if (utf8->size() >= 0xFFFFFFF0u)
        return nullptr;
    bool readerRefusedValidJson = false;
    std::shared_ptr<const JsonDocument> doc = parseText(utf8, nullptr, &readerRefusedValidJson);
    if (doc || !readerRefusedValidJson)
        return doc;
    const std::string copy = readerCopy(*utf8);
    return parseText(std::move(utf8), copy.c_str(), nullptr);
}

std::shared_ptr<const JsonDocument> JsonDocument::parseText(std::shared_ptr<const std::string> utf8,
    const char* readerText, bool* readerRefusedValidJson, bool allowSplit)
{
    std::shared_ptr<JsonDocument> doc(new JsonDocument);
    doc->m_source = std::move(utf8);
    doc->m_sourceText = doc->m_source->c_str();
    doc->m_sourceSize = std::uint32_t(doc->m_source->size());
    if (!readerText)
        readerText = doc->m_sourceText;
    // Sized once to the bound, for the placed nodes and the builder's stack (the root
    // stands in both at the end); pages that are never written are never made resident.
    const std::size_t bound = valueBound(*doc->m_source);
    if (bound >= npos)
        return nullptr;
    doc->m_nodes.resize(bound + 2);
    doc->m_kinds.resize(bound + 2);

    // A large root array's second half is read on another core meanwhile.
    SecondHalf half;
    const bool split = allowSplit && planSecondHalf(*doc->m_source, bound, half);
    if (split) {
        half.work = startAside([&half, whole = doc.get(), readerText] {
            try {
                JsonDocumentBuilder::readSecondHalf(*whole, readerText, half);
            } catch (...) {
                // Not read (no memory for it): the first half's reader reads it.
            }
        });
    }
    const auto letGo = qScopeGuard([&half] { half.stop = true; });

    rapidjson::StringStream stream(readerText);
    JsonDocumentBuilder builder(*doc, stream, readerText);
    builder.splitAt(split ? &half : nullptr);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<readerFlags>(stream, builder);
    if (builder.tookSecondHalf()) {
        const bool merged = builder.mergeSecondHalf(half);
        half.doc.reset();
        if (!merged) // offsets past 32 bits: read once more, in one piece
            return parseText(doc->m_source, readerText == doc->m_sourceText ? nullptr : readerText,
                readerRefusedValidJson, false);
        return builder.finish() ? doc : nullptr;
    }
    if (readerRefusedValidJson)
        *readerRefusedValidJson = result.Code() == rapidjson::kParseErrorNumberTooBig
            || result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
    // A NUL byte ends the reader's input early; text after it still makes the answer invalid.
    if (result.IsError() || stream.Tell() != doc->m_sourceSize || !builder.finish())
        return nullptr;
    return doc;
}

void JsonDocument::setSplitFrom(std::size_t bytes, bool atAnyCost)
{
    splitFrom.store(bytes, std::memory_order_relaxed);
    splitAtAnyCost.store(atAnyCost, std::memory_order_relaxed);
}

JsonDocument::Index JsonDocument::find(Index object, std::string_view wanted) const
{
    if (kind(object) != JsonKind::Object)
        return npos;
    const Node& o = m_nodes[object];
    // The lengths are compared first; only a long name is looked through for its end.
    const unsigned length = unsigned(std::min<std::size_t>(wanted.size(), longName));
    for (Index v = o.a; v < o.a + o.b; ++v) {
        if ((m_kinds[v] >> kindBits) == length && memberName(v) == wanted)
            return v;
    }
    return npos;
}

std::size_t JsonDocument::memoryBytes() const
{
    // The source is the answer's own text, shared: it is not counted here.
    return sizeof(*this) + m_nodes.size() * sizeof(Node) + m_kinds.size() + m_decoded.capacity();
}

} // namespace kv
