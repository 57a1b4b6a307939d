#pragma once

#include <string>
#include <string_view>

namespace velmor {

// A calendar date as a day number (days since 1970-01-01), so periods are plain integer ranges.
class CivilDate {
public:
    static int fromYmd(int year, int month, int day);
    static void toYmd(int dayNumber, int& year, int& month, int& day);

    // Strict "yyyy-mm-dd": ten characters, digits and hyphens in place, a real calendar day.
    static bool parseIso(std::string_view text, int& dayNumber);

    static std::string iso(int dayNumber); // yyyy-mm-dd
    static std::string compact(int dayNumber); // yyyymmdd

    // Writes exactly 10 (iso) or 8 (compact) characters at out.
    static void writeIso(char* out, int dayNumber);
    static void writeCompact(char* out, int dayNumber);

    static int today(); // local calendar day
};

} // namespace velmor
