#include "records/CapturedFields.h"

#include <string>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kv {

namespace {

    // The fields by pair name: an open-addressed table probed once per pair of a listing, so
    // its hash reads a few words instead of every byte and needs no division.
    class NameTable {
    public:
        void emplace(std::string_view name, CapturedFields::Member member)
        {
            for (std::size_t i = hashOf(name);; ++i) {
                Slot& slot = m_slots[i & (Slots - 1)];
                if (!slot.member) {
                    slot = { name, member };
                    return;
                }
            }
        }
        CapturedFields::Member find(std::string_view name) const
        {
            for (std::size_t i = hashOf(name);; ++i) {
                const Slot& slot = m_slots[i & (Slots - 1)];
                if (!slot.member || slot.name == name)
                    return slot.member;
            }
        }

    private:
        // At least four times the 49 keys, so probes stay short and a free slot always exists.
        static constexpr std::size_t Slots = 256;
        struct Slot {
            std::string_view name;
            CapturedFields::Member member = nullptr;
        };
        static std::uint64_t word(const char* p, std::size_t n)
        {
            std::uint64_t w = 0;
            std::memcpy(&w, p, std::min<std::size_t>(n, 8));
            return w;
        }
        static std::size_t hashOf(std::string_view s)
        {
            // Length, first eight and last eight bytes: the keys differ there.
            const std::uint64_t tail = s.size() > 8 ? word(s.data() + s.size() - 8, 8) : 0;
            std::uint64_t h = (word(s.data(), s.size()) ^ (tail * 0x9E3779B97F4A7C15ull)) + s.size();
            h *= 0xFF51AFD7ED558CCDull;
            return std::size_t(h >> 56);
        }
        std::array<Slot, Slots> m_slots {};
    };

    // Built once: one hash probe per pair instead of one comparison per field.
    const NameTable& cancelamentoKeys()
    {
        static const NameTable table = [] {
            NameTable t;
#define KV_ADD_KEY(member, key) t.emplace(std::string_view(key), &CapturedFields::member);
            KV_CANCELAMENTO_FIELDS(KV_ADD_KEY)
            return t;
        }();
        return table;
    }

    const NameTable& liberacaoKeys()
    {
        static const NameTable table = [] {
            NameTable t;
            KV_LIBERACAO_FIELDS(KV_ADD_KEY)
#undef KV_ADD_KEY
            return t;
        }();
        return table;
    }

    CapturedFields::Member lookupName(const NameTable& t, std::string_view name)
    {
        if (name.empty())
            return nullptr;
        return t.find(name);
    }

} // namespace

void CapturedFields::clear()
{
// Emptied, not released: the next record's values are written into the same buffers.
#define KV_CLEAR_FIELD(member, key) member.truncate(0);
    KV_CANCELAMENTO_FIELDS(KV_CLEAR_FIELD)
    KV_LIBERACAO_FIELDS(KV_CLEAR_FIELD)
#undef KV_CLEAR_FIELD
}

CapturedFields::Member CapturedFields::cancelamentoMemberForName(std::string_view name)
{
    return lookupName(cancelamentoKeys(), name);
}

CapturedFields::Member CapturedFields::liberacaoMemberForName(std::string_view name)
{
    return lookupName(liberacaoKeys(), name);
}

} // namespace kv
