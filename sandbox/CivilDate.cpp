/*
 * Converts between calendar dates, day numbers and fixed-width date text. Parsing and writing both
 * go through fromYmd and toYmd, so those two must stay exact inverses. Nothing here keeps state,
 * and the write functions fill a buffer that the caller provides.
 */
#include "CivilDate.h"

#include <ctime>

namespace velmor {

// Days-from-civil and its inverse on the proleptic Gregorian calendar (era arithmetic, no tables).
int CivilDate::fromYmd(int year, int month, int day)
{
    // Counting years from March puts the leap day last, so month lengths need no leap test.
    // 1970-01-01 becomes year 1969 with day-of-year 306, and the result is 0.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5
        + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

void CivilDate::toYmd(int dayNumber, int& year, int& month, int& day)
{
    const int z = dayNumber + 719468;
    // Division truncates toward zero, so a negative z is shifted first to round down to its
    // 400-year era.
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 does not run into the next
    // year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe) + era * 400 + (month <= 2);
}

static int daysInMonth(int year, int month)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

bool CivilDate::parseIso(std::string_view text, int& dayNumber)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    auto digits = [&](size_t from, size_t count, int& value) {
        value = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0;
    if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day))
        return false;
    // The month range is tested before daysInMonth, which uses the month as a table index.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    dayNumber = fromYmd(year, month, day);
    return true;
}

static void put(char* out, int value, int width)
{
    // Fills from the right with leading zeros: 7 in width 2 gives 07. Digits beyond the width are
    // dropped.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

void CivilDate::writeIso(char* out, int dayNumber)
{
    int y, m, d;
    toYmd(dayNumber, y, m, d);
    put(out, y, 4);
    out[4] = '-';
    put(out + 5, m, 2);
    out[7] = '-';
    put(out + 8, d, 2);
}

void CivilDate::writeCompact(char* out, int dayNumber)
{
    int y, m, d;
    toYmd(dayNumber, y, m, d);
    put(out, y, 4);
    put(out + 4, m, 2);
    put(out + 6, d, 2);
}

std::string CivilDate::iso(int dayNumber)
{
    std::string s(10, '0');
    writeIso(s.data(), dayNumber);
    return s;
}

std::string CivilDate::compact(int dayNumber)
{
    std::string s(8, '0');
    writeCompact(s.data(), dayNumber);
    return s;
}

int CivilDate::today()
{
    const std::time_t now = std::time(nullptr);
    // tm_year counts from 1900 and tm_mon from 0.
    std::tm local {};
    localtime_r(&now, &local);
    return fromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace velmor
