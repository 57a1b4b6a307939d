// Writes the seed corpora of the fuzz targets: small sandbox answers plus hand-made edge cases.
// Usage: fuzz_seeds <dir>  (creates <dir>/<target>/ for every target)

#include "VelmorSandbox.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set once by main before the first put(); a call made earlier would write relative to the working
// directory.
fs::path g_root;

// Binary mode and the explicit length keep line breaks and zero bytes exactly as given. A name
// used twice within one target overwrites the earlier file.
void put(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// JSON answers that every JSON-reading target starts from.
std::vector<std::pair<std::string, std::string>> jsonSeeds()
{
    using namespace std::string_literals;
    std::vector<std::pair<std::string, std::string>> seeds;
    for (int count = 1; count <= 5; count += 2)
        for (unsigned seed = 1; seed <= 2; ++seed) {
            // Counts 1, 3 and 5 with seeds 1 and 2 give six tags, 1_1 to 5_2, and so twelve
            // answers.
            const std::string tag = std::to_string(count) + "_" + std::to_string(seed);
            seeds.emplace_back("clearances_" + tag, velmor::clearancesJson(count, seed, "2026-01-31"));
            seeds.emplace_back("cancellations_" + tag, velmor::cancellationsJson(count, seed, "2026-01-31"));
        }
    seeds.emplace_back("units", R"([{"id_filial":"7"},{"id_filial":12}])");
    seeds.emplace_back("units_empty", "[]");
    seeds.emplace_back("units_kinds",
        R"([{"id_filial":null},{"id_filial":true},{"x":1,"id_filial":"1,2"},{"id_filial":-0.0e+10}])");
    seeds.emplace_back("units_missing", R"([{"id_filial":1},{"ID_FILIAL":2}])");
    seeds.emplace_back("units_nested", R"([{"id_filial":{"a":1}},[1]])");
    seeds.emplace_back("login", R"({"access_token":"eyJhbGciOi.abc.def","token_type":"bearer"})");
    seeds.emplace_back("login_dup", R"({"access_token":"first","access_token":"second"})");
    // In a raw string \r\n stays a JSON escape, so the control characters appear only once the
    // answer is parsed; the token target expects a refusal.
    seeds.emplace_back("login_ctrl", R"({"access_token":"abc\r\nX-Evil: 1"})");
    seeds.emplace_back("login_del", R"({"access_token":"abc\u007f"})");
    seeds.emplace_back("login_kinds", R"({"access_token":12345678901234567890})");
    seeds.emplace_back("login_array", R"([{"access_token":"x"}])");
    // In the tree target the first four elements are walked and give the keys 55 and 56: the empty
    // object has none, the second 55 is a duplicate, and the blank value is passed over for 56.
    // The 7 then ends the walk, so 57 is never reached.
    seeds.emplace_back("record_shapes",
        R"([{"id_check_list":"55","rg":"123","ativo":true,"valor":1.50,"id":123456789012,"":"x",)"
        R"("lista":[],"lista2":[1,2],"endereco":{"rua":"A"},"rg":"dup"},{},{"id_check_list":"55"},)"
        R"({"id_check_list":" ","id_check_list":"56","status":"D","data_cancelamento":"20260131",)"
        R"("dt_demissao":"2026-01-31"},7,{"id_check_list":"57"}])");
    seeds.emplace_back("numbers",
        R"([1e3,1e20,-0.0e+10,99999999999999999999,123456789012,0.000001,1.50,-9223372036854775808])");
    seeds.emplace_back("strings",
        "[\"a\\\"b\",\"c\\\\\",\"\\r\\n  \\r\\nx\",\"\\u0000\",\"\\ud83d\\ude00\",\"\\udc00\",\"\xc3\xa9\"]");
    // Two bytes that never occur in UTF-8, a lead byte without its continuation, an encoded
    // surrogate (U+D800) and a code point past the maximum (U+110000).
    seeds.emplace_back("invalid_utf8", "[\"\xff\xfe\",\"\xc3\",\"\xed\xa0\x80\",\"\xf4\x90\x80\x80\"]");
    seeds.emplace_back("bom", "\xef\xbb\xbf[1]");
    seeds.emplace_back("trailing", "[1] x");
    seeds.emplace_back("blank", " \r\n\t ");
    seeds.emplace_back("scalar", "\"just a string\"");
    // Past the nesting limit the answer is refused; within it, the laid-out text grows with the
    // square of the depth, so the accepted seed stays shallow to keep the runs fast.
    seeds.emplace_back("deep_ok", repeat("[", 200) + repeat("]", 200));
    seeds.emplace_back("deep_over", repeat("[", 4097) + repeat("]", 4097));
    seeds.emplace_back("deep_objects", repeat("{\"a\":", 100) + "1" + repeat("}", 100));
    seeds.emplace_back("commas_after_brackets", R"([[],{},[[]],{"a":[{}]}])");
    return seeds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    const auto seeds = jsonSeeds();
    // Each answer becomes seven files: one each for json, unitlist and token, and four for tree,
    // whose input needs a flag byte in front.
    for (const auto& [name, json] : seeds) {
        put("json", name, json);
        put("unitlist", name, json);
        put("token", name, json);
        // First byte: the listing flags (bit 0 cancellations, bit 1 clearances).
        for (char flags = 0; flags < 4; ++flags)
            put("tree", name + "_f" + std::to_string(int(flags)), std::string(1, flags) + json);
    }

    const char* idLists[] = { "10, 11,12", "10 11", "", "10,,11", "10,", "10,x", "$7FFFFFFF", "0x80000000",
        "-2147483648", "2147483648", "+5,-6", " \t 5 , 6\t7 ", "\"1\"\"2\",3", "\"12\" ,\"3 4\"", "\"unterminated",
        "x1F,X1f,0XfF,$", "5,6 7,", "99999999999999999999" };
    int n = 0;
    for (const char* s : idLists)
        put("idlist", "ids_" + std::to_string(n++), s);
    // The explicit length carries the zero byte through; built from the literal alone, the string
    // would end after the 1.
    put("idlist", "ids_nul", std::string("1\0,2", 4));
    put("idlist", "ids_nul_only", std::string("\0", 1));
    // Full-width digits, a comma and a no-break space before the 3. The 3 has its own literal
    // because a hex escape takes in every hex digit that follows it.
    put("idlist", "ids_unicode",
        "\xef\xbc\x91\xef\xbc\x92,\xc2\xa0"
        "3");

    const char* dates[] = { "20260131", "2026-01-31", "D", " D", "d", "", "   ", "2026013", "202601311", "2026/01/31",
        "Demissao", "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x96\x30\x31\x33\x31", "2026-1-31", "\t20260131",
        "D\n" };
    n = 0;
    for (const char* s : dates)
        put("dates", "date_" + std::to_string(n++), s);

    // The search: options, where to start (two bytes), the needle's length less one, the
    // needle, then a piece of a listing's text with letters that fold beyond ASCII.
    const std::string text = "{\n    \"Nome_Motorista\":\"Jo\xC3\xA3o da Silva\",\n    \"Obs\":\"STRA\xC3\x9F"
                             "E \xE2\x84\xAA \xC5\xBF \xC4\xB0 \xF0\x9F\x98\x80 silva_2\"\n}";
    // Ignoring case, k can match only the three-byte Kelvin sign in this text, so a match may be
    // longer than its needle.
    const std::string needles[] = { "silva", "SILVA", "jo\xC3\x83o", "k", "s", "i", "\xC3\x9F", "\xF0\x9F\x98\x80",
        "\"", "a_" };
    n = 0;
    for (const std::string& needle : needles) {
        for (const char options : { '\0', '\1', '\2', '\4', '\6' }) {
            // The braces build a four-byte header, zero bytes included. Share 0x8000 of the
            // 85-byte text starts the search at 85 * 32768 / 65535 = 42, between the two names:
            // ignoring case, silva is found forwards at 75 and backwards at 33, but as a whole
            // word only backwards, since an underscore follows the one at 75.
            const std::string head { options, '\x80', '\0', char(needle.size() - 1) };
            put("search", "search_" + std::to_string(n++), head + needle + text);
        }
    }
    return 0;
}
