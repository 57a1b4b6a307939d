#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

class JsonOut;

// The sandbox's records: units, clearances and cancellations generated from a seed. Every field
// of a record is derived from (seed, record number) alone, so the same options always give the
// same bytes and nothing per field is stored; only each record's date and sent flag are kept.
// Not thread-safe: the server serialises access to the sent flags.
class SandboxData {
public:
    struct Options {
        int units = 3;
        int clearances = 300;
        int cancellations = 120;
        unsigned seed = 1;
        int baseDay = 0; // day number of the newest record date
        int spanDays = 60; // record dates spread over this many days up to baseDay
    };

    enum class Kind { Clearance, Cancellation };

    explicit SandboxData(const Options& options);

    const Options& options() const { return m_options; }
    int firstDay() const { return m_options.baseDay - m_options.spanDays + 1; }

    void writeUnits(std::string& out) const;
    const std::vector<int64_t>& unitIds() const { return m_unitIds; }

    int count(Kind kind) const;
    int64_t id(Kind kind, int index) const;
    int day(Kind kind, int index) const;
    bool sent(Kind kind, int index) const;
    void setSent(Kind kind, int index, bool sent);
    int indexOf(Kind kind, int64_t id) const; // -1 when no record has that ID
    void resetSent();

    // Record numbers, in ID order, whose date lies in [fromDay, toDay] and whose sent flag is
    // `sent`; with allRecords every record.
    std::vector<int> select(Kind kind, bool sent, int fromDay, int toDay, bool allRecords) const;

    // The listing answer: a JSON array of the given records.
    void writeArray(Kind kind, const std::vector<int>& indices, std::string& out) const;
    void writeRecord(Kind kind, int index, JsonOut& out) const;

private:
    void writeClearance(int index, JsonOut& out) const;
    void writeCancellation(int index, JsonOut& out) const;
    int64_t unitFor(uint64_t random) const;

    Options m_options;
    std::vector<int64_t> m_unitIds;
    std::vector<std::string> m_unitNames;
    std::vector<int64_t> m_ids[2];
    std::vector<int32_t> m_days[2];
    std::vector<uint8_t> m_sent[2];
    std::vector<uint8_t> m_initialSent[2];
};

} // namespace velmor
