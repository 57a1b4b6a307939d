/*
 * Feeds literal JSON answers through the parser and compares the laid-out text, the pane text, the
 * masked text and the single values read back with hand-written expectations. Functions ending in
 * _data fill a table, and Qt Test then runs the function of the same name once per row, so a new
 * case is normally just a new row. Where an expected result would be too large to write out, the
 * checks use a bound, a plain reference reading or a second way of making the same text. Further
 * checks cover UTF-8 checked piece by piece and the writing of request bodies. The parser's split
 * threshold is shared by the whole process, so the function that changes it also puts it back.
 */
#include "service/JsonDocument.h"
#include "service/JsonText.h"
#include "service/Utf8.h"

#include <QScopeGuard>
#include <QTest>
#include <QUtf8StringView>

#include <algorithm>
#include <functional>
#include <cstring>
#include <random>

using namespace kv;

namespace {
// Joins the lines with CRLF and ends the last one too, as the laid-out text does. The pane
// expectations are written by hand instead, with bare \n and no break at the end.
QString crlf(const QStringList& lines) { return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"); }
// The size is passed explicitly, so a NUL byte inside the text does not end the comparison early.
QByteArray u8(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// The document written back compactly, read only through its public accessors.
void writeBack(const JsonDocument& doc, JsonDocument::Index v, std::string& out)
{
    // Scalars return from the switch and only containers go on below it. Strings are written as
    // decoded and not escaped again, so the output equals the source only for inputs whose strings
    // hold no escapes; rows that use this must keep to that.
    switch (doc.kind(v)) {
    case JsonKind::Null:
        out += "null";
        return;
    case JsonKind::False:
        out += "false";
        return;
    case JsonKind::True:
        out += "true";
        return;
    case JsonKind::Number:
        out += doc.text(v);
        return;
    case JsonKind::String:
        out += '"';
        out += doc.text(v);
        out += '"';
        return;
    case JsonKind::Array:
    case JsonKind::Object:
        break;
    }
    // Only Array and Object reach this point, so one flag is enough to choose the brackets and to
    // decide whether names are written.
    const bool object = doc.isObject(v);
    out += object ? '{' : '[';
    for (std::uint32_t i = 0; i < doc.size(v); ++i) {
        if (i)
            out += ',';
        if (object) {
            out += '"';
            out += doc.name(v, i);
            out += "\":";
        }
        // Recurses once per nesting level, so the 3,000-level row needs as many stack frames here.
        writeBack(doc, doc.at(v, i), out);
    }
    out += object ? '}' : ']';
}
} // namespace

// Each private slot is a test. A failing QVERIFY or QCOMPARE returns from the slot at once, so
// later lines may rely on earlier checks, such as a document tested before it is dereferenced.
class TestJson : public QObject {
    Q_OBJECT

private slots:
    // Each row gives one answer and both of its texts: the layout with CRLF and a final break, and
    // the pane text with \n and no final break.
    void layout_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("pane");

        // Pins the uneven spacing between records: the first container of an array stands at four
        // spaces and the next at two, with the comma on a line of its own. The layout has a line
        // of two blanks after that comma, which the pane text leaves out.
        QTest::newRow("units") << QByteArray(R"([{"id_filial":1},{"id_filial":2}])")
                               << crlf({ u"["_qs, u"    {"_qs, u"    \"id_filial\":1"_qs, u"  }"_qs, u","_qs, u"  "_qs,
                                      u"  {"_qs, u"    \"id_filial\":2"_qs, u"  }"_qs, u"]"_qs })
                               << u"[\n    {\n    \"id_filial\":1\n  }\n,\n  {\n    \"id_filial\":2\n  }\n]"_qs;
        QTest::newRow("whitespace in answer ignored")
            << QByteArray(" [ {\"a\" : 1 } ] \r\n")
            << crlf({ u"["_qs, u"    {"_qs, u"    \"a\":1"_qs, u"  }"_qs, u"]"_qs })
            << u"[\n    {\n    \"a\":1\n  }\n]"_qs;
        // A member whose value is a container has its name on one line and the bracket on the
        // next, while a scalar stays beside its name. A comma after a scalar ends that line; after
        // a closing bracket it takes its own line.
        QTest::newRow("nested object")
            << QByteArray(R"({"a":{"b":1,"c":[true,null]},"d":"x"})")
            << crlf({ u"{"_qs, u"  \"a\":"_qs, u"  {"_qs, u"    \"b\":1,"_qs, u"    \"c\":"_qs, u"    ["_qs,
                   u"      true,"_qs, u"      null"_qs, u"    ]"_qs, u"  }"_qs, u","_qs, u"  \"d\":\"x\""_qs, u"}"_qs })
            << u"{\n  \"a\":\n  {\n    \"b\":1,\n    \"c\":\n    [\n      true,\n      null\n    ]\n  }\n,\n  \"d\":\"x\"\n}"_qs;
        // An empty container still takes two lines, with the closer one indent deeper than the
        // opener.
        QTest::newRow("empty object") << QByteArray("{}") << crlf({ u"{"_qs, u"  }"_qs }) << u"{\n  }"_qs;
        QTest::newRow("empty array") << QByteArray("[ ]") << crlf({ u"["_qs, u"  ]"_qs }) << u"[\n  ]"_qs;
        // Both closers stand at six spaces, although the first opener is at four and the second at
        // two: the closer's indent follows the level and not the opener's column.
        QTest::newRow("empty inside array")
            << QByteArray("[[],{}]")
            << crlf({ u"["_qs, u"    ["_qs, u"      ]"_qs, u","_qs, u"  "_qs, u"  {"_qs, u"      }"_qs, u"]"_qs })
            << u"[\n    [\n      ]\n,\n  {\n      }\n]"_qs;
        // The bytes EF BB BF are dropped only in front of the text; the next row has the same
        // three bytes inside a string, where they are content.
        QTest::newRow("leading byte-order mark skipped")
            << QByteArray("\xEF\xBB\xBF[1]") << crlf({ u"["_qs, u"  1"_qs, u"]"_qs }) << u"[\n  1\n]"_qs;
        QTest::newRow("byte-order mark in a string kept")
            << QByteArray("[\"\xEF\xBB\xBFx\"]") << crlf({ u"["_qs, u"  \"\uFEFFx\""_qs, u"]"_qs })
            << u"[\n  \"\uFEFFx\"\n]"_qs;
        // A root that is not a container has no brackets to break lines at, so the two texts
        // differ only by the final CRLF.
        QTest::newRow("scalar number") << QByteArray(" 42 ") << u"42\r\n"_qs << u"42"_qs;
        QTest::newRow("scalar string") << QByteArray(R"("olá")") << u"\"olá\"\r\n"_qs << u"\"olá\""_qs;
        QTest::newRow("scalar false") << QByteArray("false") << u"false\r\n"_qs << u"false"_qs;
        // These show that numbers are carried as text. Through a double 1.50 would lose its zero,
        // and 99999999999999999999 is beyond an unsigned 64-bit integer, whose largest value is
        // 18446744073709551615.
        QTest::newRow("numbers as written")
            << QByteArray("[1.50,99999999999999999999,-0.0e+10]")
            << crlf({ u"["_qs, u"  1.50,"_qs, u"  99999999999999999999,"_qs, u"  -0.0e+10"_qs, u"]"_qs })
            << u"[\n  1.50,\n  99999999999999999999,\n  -0.0e+10\n]"_qs;
        QTest::newRow("non-ASCII and escapes resolved")
            << QByteArray(R"({"nome":"Jos\u00e9 Ára\u00FAjo \ud83d\ude00","p":"a\/b"})")
            << crlf({ u"{"_qs, u"  \"nome\":\"José Áraújo 😀\","_qs, u"  \"p\":\"a/b\""_qs, u"}"_qs })
            << u"{\n  \"nome\":\"José Áraújo 😀\",\n  \"p\":\"a/b\"\n}"_qs;
        // A line break inside a string stays as it is in the laid-out text; the pane shows its
        // escape, so one laid-out line is one pane line.
        QTest::newRow("line breaks in strings")
            << QByteArray("{\"t\":\"a\\nb\\r\\nc\",\"n\\r\":\"\\\"\\n\\\"\",\"u\":\"\\u000a\"}")
            << crlf({ u"{"_qs, u"  \"t\":\"a\nb\r\nc\","_qs, u"  \"n\r\":\"\\\"\n\\\"\","_qs, u"  \"u\":\"\n\""_qs,
                   u"}"_qs })
            << u"{\n  \"t\":\"a\\nb\\r\\nc\",\n  \"n\\r\":\"\\\"\\n\\\"\",\n  \"u\":\"\\n\"\n}"_qs;
        // The same, where the blanks beside a string read as the break it holds.
        QTest::newRow("line breaks beside blanks that read the same")
            << QByteArray("{\"k\"\n:\n\n\"\\n\",\"r\":\r\r\"\\r\",\"l\":[\r\n\r\n\"\\r\\n\"]}")
            << crlf({ u"{"_qs, u"  \"k\":\"\n\","_qs, u"  \"r\":\"\r\","_qs, u"  \"l\":"_qs, u"  ["_qs,
                   u"    \"\r\n\""_qs, u"  ]"_qs, u"}"_qs })
            << u"{\n  \"k\":\"\\n\",\n  \"r\":\"\\r\",\n  \"l\":\n  [\n    \"\\r\\n\"\n  ]\n}"_qs;
        // Brackets and commas inside strings are text, not structure; a quote is marked.
        QTest::newRow("structure characters in strings")
            << QByteArray("[\"{[,]}\",\"say \\\"hi\\\"\",\"end\\\\\"]")
            << crlf({ u"["_qs, u"  \"{[,]}\","_qs, u"  \"say \\\"hi\\\"\","_qs, u"  \"end\\\""_qs, u"]"_qs })
            << u"[\n  \"{[,]}\",\n  \"say \\\"hi\\\"\",\n  \"end\\\"\n]"_qs;
        // A value longer than the pane shows is cut there, on a character boundary, and says
        // its whole size; the laid-out text keeps it whole.
        {
            // One string is past the bound of 4,096 bytes and one exactly at it, so that a cut
            // starting one byte too early or too late shows.
            const QString a(5000, u'a'), b(4096, u'b'), n(5000, u'n');
            // 4,095 one-byte letters, two bytes for é and one for d make 4,098 bytes. The bound
            // falls between the two bytes of é.
            const QString c = QString(4095, u'c') + u"éd"_qs;
            QString digits(5000, u'7');
            QTest::newRow("long string cut")
                << (u"[\""_qs + a + u"\"]"_qs).toUtf8() << crlf({ u"["_qs, u"  \""_qs + a + u"\""_qs, u"]"_qs })
                << u"[\n  \""_qs + a.left(4096) + u"… (5.000 bytes)\"\n]"_qs;
            // At exactly 4,096 bytes nothing is cut and no size is added.
            QTest::newRow("string at the bound whole")
                << (u"[\""_qs + b + u"\"]"_qs).toUtf8() << crlf({ u"["_qs, u"  \""_qs + b + u"\""_qs, u"]"_qs })
                << u"[\n  \""_qs + b + u"\"\n]"_qs;
            // A cut at 4,096 would leave half of é, which is not valid UTF-8, so it moves back to
            // 4,095. The size named is still that of the whole value, 4,098.
            QTest::newRow("cut before a character the bound splits")
                << (u"[\""_qs + c + u"\"]"_qs).toUtf8() << crlf({ u"["_qs, u"  \""_qs + c + u"\""_qs, u"]"_qs })
                << u"[\n  \""_qs + c.left(4095) + u"… (4.098 bytes)\"\n]"_qs;
            // Names and numbers follow the same bound as strings. The note on a cut name stands
            // inside its quotes, while a number has no quotes to hold it.
            QTest::newRow("long name and number cut")
                << (u"{\""_qs + n + u"\":"_qs + digits + u"}"_qs).toUtf8()
                << crlf({ u"{"_qs, u"  \""_qs + n + u"\":"_qs + digits, u"}"_qs })
                << u"{\n  \""_qs + n.left(4096) + u"… (5.000 bytes)\":"_qs + digits.left(4096)
                    + u"… (5.000 bytes)\n}"_qs;
            // Escapes shown again count where they are shown: the cut is on the value.
            const QString breaks = QString(4094, u'q') + u"\n\"zz"_qs;
            // The value is 4,094 letters, a break, a quote and zz: 4,098 bytes. The cut keeps
            // 4,096 of them, up to the quote, and the pane then shows the break and the quote as
            // two characters each, so the shown text is longer than the bound.
            QTest::newRow("long string with a break and a quote cut")
                << (u"[\""_qs + QString(4094, u'q') + u"\\n\\\"zz\"]"_qs).toUtf8()
                << crlf({ u"["_qs, u"  \""_qs + QString(4094, u'q') + u"\n\\\"zz\""_qs, u"]"_qs })
                << u"[\n  \""_qs + QString(4094, u'q') + u"\\n\\\"… (4.098 bytes)\"\n]"_qs;
        }
    }
    void layout()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, layout);
        QFETCH(QString, pane);
        // The view is built from pointer and size, since an answer may hold a NUL and a plain char
        // pointer would end there.
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY(doc);
        QCOMPARE(QString::fromUtf8(u8(jsonLayoutText(*doc))), layout);
        QCOMPARE(QString::fromUtf8(u8(jsonPaneText(*doc))), pane);
        // Both texts made in one call must equal those made one by one above.
        const JsonTexts both = jsonTexts(*doc);
        QCOMPARE(QString::fromUtf8(u8(both.layout)), layout);
        QCOMPARE(QString::fromUtf8(u8(both.pane)), pane);
        // Measured without being made, and made a block at a time: the same text, whole lines
        // per block, whatever the block size.
        const std::string whole = jsonPaneText(*doc);
        // The sizes are worked out without building the text, so they must follow the same rules
        // as the writer; a change to one of the two that misses the other fails here.
        const PaneTextSize size = jsonPaneTextSize(*doc);
        QCOMPARE(size.bytes, whole.size());
        // The pane text has no break at its end, so it has one line more than it has \n
        // characters.
        QCOMPARE(size.lines, std::size_t(std::count(whole.begin(), whole.end(), '\n') + 1));
        // A block size of 1 forces the smallest pieces, 2 and 7 fall at odd places within lines,
        // and 1 MiB takes the short rows in one piece.
        for (const std::size_t block : { std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(1) << 20 }) {
            std::string joined;
            int blocks = 0;
            // Returning false stops the making and turns the result false. The callback refuses an
            // empty piece, and any later piece that does not start with \n, which proves that a
            // piece ends only where a line ends.
            QVERIFY(jsonPaneTextBlocks(*doc, block, [&](std::string_view piece) {
                if (piece.empty() || (!joined.empty() && piece.front() != '\n'))
                    return false;
                joined.append(piece);
                ++blocks;
                return true;
            }));
            QCOMPARE(QString::fromUtf8(u8(joined)), pane);
            // With one byte asked for, a block still holds a whole line, so there are as many
            // blocks as lines.
            if (block == 1)
                QCOMPARE(blocks, int(size.lines));
        }
        // A refused block ends the making.
        int offered = 0;
        // The first piece is accepted, as 1 < 2, and the second refused, as 2 < 2 is false. A text
        // of one line is never refused, so the call succeeds exactly when there are fewer than two
        // lines.
        QCOMPARE(jsonPaneTextBlocks(*doc, 1, [&](std::string_view) { return ++offered < 2; }), size.lines < 2);
        // A third offer would mean that the refusal was ignored.
        QVERIFY(offered <= 2);
    }

    // Wide, deep and empty containers, with blanks where the parse counts its values ahead:
    // every value in its place, in order, and no value more or less.
    void shapes_data()
    {
        // The compact column is the expected outcome of writeBack, and values counts every value,
        // containers and the root included.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("compact");
        QTest::addColumn<int>("values");
        QByteArray wide = "[[";
        // 5,000 empties here and one more below make 5,001; with the two arrays around them that
        // is 5,003 values.
        for (int i = 0; i < 5000; ++i)
            wide += "[],";
        wide += "[]]]";
        QTest::newRow("wide array of empties") << wide << wide << 5003;
        // Seven values: the root, three empty containers, the object and its two empty members.
        // The blanks inside the empties matter, since a bracket pair with only blanks between must
        // not be counted as holding a value.
        QTest::newRow("empties with blanks inside") << QByteArray("[ [ ] , { \r\n\t} ,[\n],{\"a\" : [ ] , \"b\":{ }} ]")
                                                    << QByteArray(R"([[],{},[],{"a":[],"b":{}}])") << 7;
        // The root is 1. The first record adds 8: itself, its id, the list and the five containers
        // within it. The second adds 4: itself, its id, its list and one empty object. Together
        // they make 13.
        QTest::newRow("nested empties in records")
            << QByteArray(R"([{"id":"1","l":[[],{},[[]],[]]},{"id":"2","l":[{}]}])")
            << QByteArray(R"([{"id":"1","l":[[],{},[[]],[]]},{"id":"2","l":[{}]}])") << 13;
        // 3,000 arrays, each holding just the next, and one number at the bottom: 3,001 values.
        const QByteArray deep = QByteArray(3000, '[') + "1" + QByteArray(3000, ']');
        QTest::newRow("deep") << deep << deep << 3001;
        QTest::newRow("deep beside wide") << QByteArray(R"([[[[1,2,3],[4]],5],[6,[7,[8,[9]]]],[],{"x":[[[]]]}])")
                                          << QByteArray(R"([[[[1,2,3],[4]],5],[6,[7,[8,[9]]]],[],{"x":[[[]]]}])") << 23;
        // Only three values, the root and two strings; the brackets and commas inside the quotes
        // must not add to the count.
        QTest::newRow("brackets and commas inside strings")
            << QByteArray("[\"[],{},,,[[\",\"{}\"]") << QByteArray("[\"[],{},,,[[\",\"{}\"]") << 3;
        QTest::newRow("scalar root") << QByteArray(" 12 ") << QByteArray("12") << 1;
        QTest::newRow("empty root") << QByteArray("[ ]") << QByteArray("[]") << 1;
    }
    void shapes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, compact);
        QFETCH(int, values);
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY(doc);
        std::string out;
        // Rebuilding from the root checks order, nesting and names together. The count below also
        // catches a stray value that no container refers to.
        writeBack(*doc, doc->root(), out);
        QCOMPARE(u8(out), compact);
        QCOMPARE(doc->valueCount(), std::size_t(values));
    }

    // The login's, a marking's and the logout's answers are appended to the pane laid out as
    // they are, with a long value cut as the listings' pane text cuts it.
    void shownLayout_data()
    {
        // The expected text here uses CRLF, like the layout, but with the pane's cuts in it.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<QString>("shown");
        const QString n(5000, u'n');
        const QString digits(5000, u'7');
        const QString c = QString(4095, u'c') + u"éd"_qs;
        QTest::newRow("short, as laid out")
            << QByteArray(R"({"a":"x","b":[1]})") << false
            << crlf({ u"{"_qs, u"  \"a\":\"x\","_qs, u"  \"b\":"_qs, u"  ["_qs, u"    1"_qs, u"  ]"_qs, u"}"_qs });
        QTest::newRow("long name and number")
            << (u"{\""_qs + n + u"\":"_qs + digits + u"}"_qs).toUtf8() << false
            << crlf({ u"{"_qs,
                   u"  \""_qs + n.left(4096) + u"… (5.000 bytes)\":"_qs + digits.left(4096) + u"… (5.000 bytes)"_qs,
                   u"}"_qs });
        QTest::newRow("cut before a character the bound splits")
            << (u"[\""_qs + c + u"\"]"_qs).toUtf8() << false
            << crlf({ u"["_qs, u"  \""_qs + c.left(4095) + u"… (4.098 bytes)\""_qs, u"]"_qs });
        // The 5,000-byte token is replaced before lengths are judged, so it shows neither a cut
        // nor its size. The message beside it is cut as usual.
        QTest::newRow("masked token, long message cut")
            << (u"{\"access_token\":\""_qs + n + u"\",\"msg\":\""_qs + c + u"\"}"_qs).toUtf8() << true
            << crlf({ u"{"_qs, u"  \"access_token\":\"hidden for safety\","_qs,
                   u"  \"msg\":\""_qs + c.left(4095) + u"… (4.098 bytes)\""_qs, u"}"_qs });
    }
    void shownLayout()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, masked);
        QFETCH(QString, shown);
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY(doc);
        // Runs the cut and the optional masking in one call; for rows without a cut the result is
        // then compared with the plain layout functions.
        QCOMPARE(QString::fromUtf8(u8(jsonShownLayoutText(*doc, masked))), shown);
        // Nothing cut: the laid-out text itself.
        if (!shown.contains(u"… ("_qs))
            QCOMPARE(u8(jsonShownLayoutText(*doc, masked)),
                u8(masked ? jsonLayoutTextMasked(*doc) : jsonLayoutText(*doc)));
    }

    // Any text of the service that a line of the window shows (a status line, an ID item in an
    // error line, a header) follows the one rule: cut past shownValueBytes, saying its size.
    void shownTextCut_data()
    {
        // The same bound as in the rows above, applied to a bare text, so no quotes or brackets
        // are expected around it.
        QTest::addColumn<QString>("whole");
        QTest::addColumn<QString>("shown");
        const QString a(5000, u'a');
        const QString c = QString(4095, u'c') + u"éd"_qs;
        QTest::newRow("short") << u"HTTP/1.1 500 Erro"_qs << u"HTTP/1.1 500 Erro"_qs;
        // Exactly 4,096 bytes pass unchanged.
        QTest::newRow("at the bound") << a.left(4096) << a.left(4096);
        QTest::newRow("long") << a << a.left(4096) + u"… (5.000 bytes)"_qs;
        QTest::newRow("cut before a character the bound splits") << c << c.left(4095) + u"… (4.098 bytes)"_qs;
        // The bound counts UTF-8 bytes, not UTF-16 units: 2,100 é are 2,100 units but 4,200 bytes.
        // The cut keeps 2,048 of them, exactly 4,096 bytes; the next row has that many and stays
        // whole.
        QTest::newRow("multibyte, short in units, long in bytes")
            << QString(2100, u'é') << QString(2048, u'é') + u"… (4.200 bytes)"_qs;
        QTest::newRow("multibyte within the bound") << QString(2048, u'é') << QString(2048, u'é');
    }
    void shownTextCut()
    {
        QFETCH(QString, whole);
        QFETCH(QString, shown);
        QCOMPARE(shownText(whole), shown);
    }

    void invalid_data()
    {
        // These rows need only the input, as the single expectation is that no document comes
        // back.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray(" \r\n\t");
        QTest::newRow("html") << QByteArray("<html><body>Bad Gateway</body></html>");
        QTest::newRow("trailing text") << QByteArray("[1] x");
        QTest::newRow("two values") << QByteArray("{} {}");
        // The length is given because the literal holds a NUL: three bytes of [1], the NUL and
        // seven letters make 11. A reader that stopped at the NUL would wrongly accept the text.
        QTest::newRow("text after NUL") << QByteArray("[1]\0garbage", 11);
        QTest::newRow("unterminated") << QByteArray("[{\"a\":1}");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        QTest::newRow("too deep") << QByteArray(int(JsonDocument::maxDepth) + 1, '[');
        // Numbers and escapes the reader is given a second look at stay invalid when they are.
        QTest::newRow("exponent without digits beside a large one") << QByteArray("[1e400,1e]");
        // JSON allows no digit after a leading zero. The number is also far too long for a double,
        // so handling its size must not let its form through.
        QTest::newRow("leading zero in a long number") << QByteArray("[0" + QByteArray(400, '1') + "]");
        QTest::newRow("large exponent, then junk") << QByteArray("[1e400 x]");
        QTest::newRow("short unicode escape beside a lone surrogate") << QByteArray(R"(["\ud800","\u12"])");
        QTest::newRow("lone surrogate, unterminated") << QByteArray("[\"\\ud800");
    }
    void invalid()
    {
        QFETCH(QByteArray, json);
        // An empty input goes the same way: a view of size zero must give a null result.
        QVERIFY(!JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size()))));
    }

    // Valid JSON that the reader alone refuses or mangles: kept as written, and every text of
    // the document valid UTF-8.
    void edgesAreKept_data()
    {
        QTest::addColumn<QByteArray>("json"); // a one-element array
        QTest::addColumn<QByteArray>("text"); // the element's text in the document
        // A 1 and 309 sevens is about 1.8e309, ten times the largest double, which is near
        // 1.8e308.
        const QByteArray digits310 = "1" + QByteArray(309, '7');
        QTest::newRow("310 digits") << "[" + digits310 + "]" << digits310;
        QTest::newRow("negative, 400 digits") << "[-9" + QByteArray(399, '0') + "]"
                                              << "-9" + QByteArray(399, '0');
        QTest::newRow("400 digits with a fraction") << "[" + digits310 + ".5]" << digits310 + ".5";
        QTest::newRow("exponent 309") << QByteArray("[1e309]") << QByteArray("1e309");
        // The value is zero whatever its exponent, but the text must still come back as it was
        // written.
        QTest::newRow("zero with a large exponent") << QByteArray("[0E+999]") << QByteArray("0E+999");
        QTest::newRow("fraction and a large exponent") << QByteArray("[-12.50e400]") << QByteArray("-12.50e400");
        QTest::newRow("exponent of twenty digits")
            << QByteArray("[1e99999999999999999999]") << QByteArray("1e99999999999999999999");
        // The bytes EF BF BD are U+FFFD, the replacement character. The literal is split before
        // the b because a hex escape takes every hex digit that follows and would swallow it.
        QTest::newRow("lone high surrogate") << QByteArray(R"(["a\ud800b"])")
                                             << QByteArray("a\xEF\xBF\xBD"
                                                           "b");
        QTest::newRow("lone low surrogate") << QByteArray(R"(["\udc00"])") << QByteArray("\xEF\xBF\xBD");
        QTest::newRow("high surrogate before another escape") << QByteArray(R"(["\uD800\u0041"])")
                                                              << QByteArray("\xEF\xBF\xBD"
                                                                            "A");
        // Only the second high surrogate has a low one after it. The first becomes U+FFFD and the
        // other two join into the four bytes of one character.
        QTest::newRow("two highs, then a low")
            << QByteArray(R"(["\ud83d\ud83d\ude00"])") << QByteArray("\xEF\xBF\xBD\xF0\x9F\x98\x80");
        QTest::newRow("high surrogate at the end") << QByteArray(R"(["x\udbff"])") << QByteArray("x\xEF\xBF\xBD");
    }
    void edgesAreKept()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, text);
        // Beside an ordinary value and a large number, so both of the reader's refusals meet.
        const QByteArray whole = json.chopped(1) + R"(,{"n\udfff":2e999,"ok":"\u00e3"}])";
        const auto doc = JsonDocument::parse(std::string_view(whole.constData(), std::size_t(whole.size())));
        QVERIFY(doc);
        // The row's closing bracket was chopped off and a second element added, so exactly two
        // must be found. The tested value comes first, where an error in its length would upset
        // what follows.
        QCOMPARE(doc->size(doc->root()), 2u);
        QCOMPARE(u8(std::string(doc->text(doc->at(doc->root(), 0)))), text);
        const auto object = doc->at(doc->root(), 1);
        // The name holds a lone low surrogate, so names get the same replacement as values.
        QCOMPARE(u8(std::string(doc->name(object, 0))), QByteArray("n\xEF\xBF\xBD"));
        QCOMPARE(u8(std::string(doc->text(doc->at(object, 0)))), QByteArray("2e999"));
        QCOMPARE(u8(std::string(doc->text(doc->at(object, 1)))), QByteArray("\xC3\xA3"));
        // The pane shows numbers as written.
        const std::string layout = jsonLayoutText(*doc);
        QVERIFY(layout.find("2e999") != std::string::npos);
        // The first element is a string in some rows, and only for numbers is the text looked up
        // in the layout as it was written.
        if (doc->kind(doc->at(doc->root(), 0)) == JsonKind::Number)
            QVERIFY(layout.find(text.toStdString()) != std::string::npos);
        // A surrogate encoded as three bytes of its own would make the whole text invalid here.
        QVERIFY(QUtf8StringView(layout).isValidUtf8());
    }

    // The indent stops growing at 16 levels, so a deep answer lays out to a bounded size.
    void indentIsCapped()
    {
        const int depth = 40;
        const QByteArray json = QByteArray(depth, '[') + "1" + QByteArray(depth, ']');
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY(doc);
        // The text ends in CRLF, so the split gives an empty last item; it has no spaces and
        // cannot change the maximum.
        const QStringList lines = QString::fromStdString(jsonLayoutText(*doc)).split(u"\r\n"_qs);
        qsizetype widest = 0;
        // Measures leading blanks only, so the result is the widest indent and not the longest
        // line.
        for (const QString& line : lines) {
            qsizetype spaces = 0;
            while (spaces < line.size() && line.at(spaces) == u' ')
                ++spaces;
            widest = std::max(widest, spaces);
        }
        // A first container inside an array stands one indent deeper: two capped indents.
        QCOMPARE(widest, qsizetype(2 * maxLayoutIndent));
        QCOMPARE(lines.at(depth), QString(qsizetype(maxLayoutIndent), u' ') + u"1"_qs);
        // The first levels keep the layout as it always was.
        QCOMPARE(lines.at(0), u"["_qs);
        QCOMPARE(lines.at(1), u"    ["_qs);
        // Below the cap each nested opener moves four spaces to the right: 0, 4, then 8.
        QCOMPARE(lines.at(2), u"        ["_qs);
    }

    // Whatever an answer's shape, its pane text costs the pane at most paneCostFactor times the
    // answer: tiny and deeply nested values go to the compact layout, which says so in its last
    // line and still begins as the answer does; ordinary records keep their lines.
    void paneCostFollowsSize_data()
    {
        // Compact says whether the answer is expected to leave the normal layout, and plain
        // whether it is also expected to lose its colours.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("plain");
        // Repeats an item until the text reaches the size, so it may pass it by less than one
        // item. Every item must end in a comma, as the last byte is dropped before the tail closes
        // the text.
        const auto repeat = [](const char* head, const char* item, const char* tail, int size) -> QByteArray {
            QByteArray out(head);
            while (out.size() < size)
                out += item;
            out.chop(1); // the last comma
            out += tail;
            return out;
        };
        // 3 MiB, large enough that the 1 MiB allowance in the cost check cannot hide a bad ratio.
        const int size = 3 << 20;
        // The ordinary case: each line carries enough text to pay for itself, so the layout stays.
        QTest::newRow("records of short fields") << repeat("[",
            "{\"id_check_list\":\"123456\",\"funcionario\":\"JOSE DA SILVA\",\"status\":\"A\"},", "]", size)
                                                 << false << false;
        QTest::newRow("empty arrays in one element") << repeat("[[", "[],", "]]", size) << true << false;
        // From LargePaneTextBytes on a compact text goes uncoloured, and says so.
        QTest::newRow("empty arrays in one element, large")
            << repeat("[[", "[],", "]]", int(LargePaneTextBytes) + 4096) << true << true;
        QTest::newRow("records of nested empties") << repeat("[", "{\"a\":[[],{},[[]]]},", "]", size) << true << false;
        QTest::newRow("tiny records") << repeat("[", "{\"a\":1},", "]", size) << true << false;
        QTest::newRow("numbers") << repeat("[", "0,", "]", size) << true << false;
        // One element is 2,000 openers, a digit, 2,000 closers and a comma: 4,003 bytes - a few
        // bytes that would spread over thousands of lines.
        const QByteArray deep = QByteArray(2000, '[') + "1" + QByteArray(2000, ']') + ",";
        QTest::newRow("deep nesting") << repeat("[", deep.constData(), "]", size) << true << false;
        QTest::newRow("one huge object") << repeat("[{", "\"campo00000\":123,", "}]", size) << false << false;
        // Size alone does not take the colours away. This answer is as large as the uncoloured one
        // above but keeps its normal layout, so plain stays false.
        QTest::newRow("one huge object, large")
            << repeat("[{", "\"campo00000\":123,", "}]", int(LargePaneTextBytes) + 4096) << false << false;
    }
    void paneCostFollowsSize()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, compact);
        QFETCH(bool, plain);
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY(doc);
        // One measurement decides the layout, and the same object is handed to the block writer
        // further down, so both must describe the same text.
        const PaneTextSize size = jsonPaneTextSize(*doc);
        QCOMPARE(size.compact, compact);
        QCOMPARE(size.plain, plain);
        const std::string pane = jsonPaneText(*doc);
        QCOMPARE(pane.size(), size.bytes);
        const std::size_t lines = std::size_t(std::count(pane.begin(), pane.end(), '\n') + 1);
        QCOMPARE(lines, size.lines);
        // The cost counts both bytes and lines, because many nearly empty lines can weigh more
        // than their few bytes suggest.
        const std::size_t cost = paneCostPerByte * pane.size() + paneCostPerLine * lines;
        // The fixed 1 MiB on top leaves room for costs that do not grow with the answer. On
        // failure the message gives the cost per byte of the answer.
        QVERIFY2(cost <= paneCostFactor * std::size_t(json.size()) + (std::size_t(1) << 20),
            qPrintable(QString::number(double(cost) / double(json.size()))));
        QCOMPARE(pane.front(), json.front());
        // If there is no \n, rfind gives npos, and adding 1 wraps it to 0, so the whole text
        // counts as the last line.
        const std::string last = pane.substr(pane.rfind('\n') + 1);
        if (compact) {
            // The notice names the size the full layout would have had, so it is rebuilt from
            // laidOut and must match exactly.
            QCOMPARE(u8(last), u8(compactLayoutLine(size.laidOut, plain)));
            QCOMPARE(last.find("sem cores") != std::string::npos, plain);
            // Going compact must save something: the full layout has to be larger than the text
            // shown, notice included.
            QVERIFY(size.laidOut > pane.size());
            // No line is long, nested brackets included: a line is laid out whole to paint it.
            // (These answers hold no long value; one would add a cut value and its name.)
            std::size_t longest = 0;
            // On the last line find gives npos, which min turns into the text's size. The position
            // then moves one past the end and the loop stops.
            for (std::size_t at = 0; at < pane.size();) {
                const std::size_t end = std::min(pane.find('\n', at), pane.size());
                longest = std::max(longest, end - at);
                at = end + 1;
            }
            // The 64 bytes let a line pass the limit by the small item that completes it.
            QVERIFY2(longest <= compactLineBytes + 64, qPrintable(QString::number(longest)));
        }
        // The pane breaks lines with \n alone, even in its compact form.
        QVERIFY(std::all_of(pane.begin(), pane.end(), [&](char c) { return c != '\r'; }));
        std::string joined;
        // This overload takes the size measured earlier, and the pieces joined must give the same
        // text as the single call.
        QVERIFY(jsonPaneTextBlocks(*doc, size, 4096, [&](std::string_view piece) {
            joined.append(piece);
            return true;
        }));
        QVERIFY(joined == pane);
    }

    // A 1 MiB answer nested 4,000 levels deep and then 500,000 elements: laid out with a
    // growing indent it would need about 4 GB; capped it stays within the stated bound.
    void deepAnswerLaysOutWithinItsBound()
    {
        const int depth = 4000;
        QByteArray json(depth, '[');
        // Openers and closers take 8,000 bytes and the elements just over 1,000,000, so one
        // allocation is enough.
        json.reserve(depth * 2 + 1000002);
        for (int i = 0; i < 500000; ++i)
            json += "0,";
        // The last 0 has no comma, which makes 500,001 elements.
        json += "0" + QByteArray(depth, ']');
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY(doc);
        // With the indent capped an element line is 32 spaces, the digit, a comma and CRLF: 36
        // bytes, or about 18 MB for all the elements.
        const JsonTexts texts = jsonTexts(*doc);
        // The bound is a factor of the answer's size plus a fixed part, so it can be known before
        // anything is laid out.
        const std::size_t bound = layoutSizeFactor * std::size_t(json.size()) + layoutSizeSlack;
        QVERIFY2(texts.layout.size() <= bound, qPrintable(QString::number(texts.layout.size())));
        // The pane text saves at least the \r of each line, so it may not be the larger one.
        QVERIFY(texts.pane.size() <= texts.layout.size());
        // 500,001 lines of 32 spaces, the digit and (but the last) a comma.
        QVERIFY(texts.layout.size() < std::size_t(40) * 500001 + std::size_t(depth) * 80);
    }

    void secretsAreMaskedByMember_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("shown"); // the answer as the pane shows it, before layout
        // Written with ' for " to stay readable.
        const auto j = [](const char* text) { return QByteArray(text).replace('\'', '"'); };
        // The helper turns every single quote into a double one, so the token becomes ab\"cd.
        // Masking that stopped at the first quote would leave cd showing.
        QTest::newRow("token with a quote") << j("{'access_token':'ab\\'cd','token_type':'bearer'}")
                                            << j("{'access_token':'hidden for safety','token_type':'bearer'}");
        QTest::newRow("token with a control character")
            << j("{'access_token':'a\\u0001b'}") << j("{'access_token':'hidden for safety'}");
        // The token is the single letter a, which other members hold as well. Replacing the text
        // wherever it occurs would spoil them, so the masking must go by member.
        QTest::newRow("short token, the same text elsewhere")
            << j("{'user':'a','access_token':'a','note':'a a'}")
            << j("{'user':'a','access_token':'hidden for safety','note':'a a'}");
        // The end of the name decides, whatever its case: idToken is masked, while tokens ends in
        // s and keeps its list.
        QTest::newRow("any member ending in token")
            << j("{'refresh_token':'r','idToken':'i','tokens':['t']}")
            << j("{'refresh_token':'hidden for safety','idToken':'hidden for safety','tokens':['t']}");
        // The whole value goes, whatever its kind. An object or a number becomes a plain string,
        // so nothing from inside it is left.
        QTest::newRow("nested, object and number values")
            << j("[{'data':{'access_token':{'v':'x'},'csrf_token':12345}}]")
            << j("[{'data':{'access_token':'hidden for safety','csrf_token':'hidden for safety'}}]");
        // Here token is a value and not a name, so nothing is masked.
        QTest::newRow("no token") << j("{'a':'token'}") << j("{'a':'token'}");
    }
    void secretsAreMaskedByMember()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, shown);
        const auto doc = JsonDocument::parse(std::string_view(answer.constData(), std::size_t(answer.size())));
        // The expectation is parsed and laid out too, so these rows depend on the masking alone
        // and not on line breaks or indents.
        const auto expected = JsonDocument::parse(std::string_view(shown.constData(), std::size_t(shown.size())));
        QVERIFY(doc && expected);
        QCOMPARE(u8(jsonLayoutTextMasked(*doc)), u8(jsonLayoutText(*expected)));
    }

    // The bound the parse sizes its arrays to, read sixteen bytes at a time, counts exactly what
    // a byte-by-byte reading counts, wherever commas, openers, blanks and closers fall against
    // those sixteen bytes; and it is a bound on what a JSON text holds.
    void valueBoundCountsByteByByte()
    {
        // Starts at one for the root and adds one for each comma and for each opener not directly
        // closed. For [[],[1]] that is 1, plus the outer opener, the comma and the second inner
        // opener: 4, the true number of values.
        const auto reference = [](std::string_view text) {
            std::size_t n = 1;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                if (c == ',') {
                    ++n;
                } else if (c == '[' || c == '{') {
                    std::size_t next = i + 1;
                    // strchr also finds the NUL that ends its list, so the second test keeps a NUL
                    // in the text from counting as a blank.
                    while (next < text.size() && std::strchr(" \n\r\t", text[next]) && text[next])
                        ++next;
                    // Adds 0 or 1. An opener at the end of the text, or one followed by the wrong
                    // closer, counts as holding something.
                    n += next == text.size() || text[next] != (c == '[' ? ']' : '}');
                }
            }
            // Commas alone could push the count past what a text of that length can hold, so it is
            // capped. Eight commas count 9, but the cap is 8 / 2 + 2 = 6.
            return std::min(n, text.size() / 2 + 2);
        };
        // Mostly structure characters and blanks, so that openers, closers and the gaps between
        // them come up often.
        const char alphabet[] = ",[]{} \n\t\r\"a:0";
        std::uint32_t seed = 12345;
        // A fixed seed gives the same texts on every run, so a failure can be repeated. The shift
        // drops the low bits, which repeat quickly in this kind of generator.
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        // The first 19,900 texts are under 70 bytes, where the sixteen-byte steps and the leftover
        // bytes meet in many ways; the last 100 may reach 4,999.
        for (int round = 0; round < 20000; ++round) {
            std::string text(next() % (round < 19900 ? 70 : 5000), ' ');
            for (char& c : text)
                c = alphabet[next() % (sizeof alphabet - 1)];
            // Most of these texts are not valid JSON, so the bound has to be defined for any
            // bytes.
            QCOMPARE(JsonDocument::valueBound(text), reference(text));
        }
        // For real JSON the bound may be too high but never too low. In the second text the commas
        // and brackets inside a string count as well, which only raises it.
        for (const std::string_view json : { std::string_view(R"([[],[ ],{ },[[]],{"a":[{},{"b":[1,2,{}]}]}])"),
                 std::string_view("{\"a\":\",,,[[{\",\"b\":[ 1 ,2,\n 3 ], \"c\":{  } }"),
                 std::string_view("[" "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,{},[],[0]" "]") }) {
            const auto doc = JsonDocument::parse(json);
            QVERIFY(doc);
            QVERIFY(JsonDocument::valueBound(json) >= doc->valueCount());
        }
    }

    // A large root array is read in two halves on two cores: the document is the same as one
    // reading gives, value for value, whatever the records hold (escaped and long names, texts
    // that hold "},{", nested and empty containers, blanks anywhere), and where the split
    // does not hold (it falls inside a text or a nested array) or the text is not JSON.
    void halvesReadAsOne()
    {
        std::uint32_t seed = 2024;
        // Gives a number from 0 to n - 1, so n may not be zero. The seed is fixed and every run
        // builds the same texts.
        const auto next = [&seed](std::uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        // In one call out of three, up to two copies of one blank character; otherwise nothing.
        const auto blank = [&] { return std::string(next(3) == 0 ? next(3) : 0, " \n\t"[next(3)]); };
        // A std::function, because the lambda has to call itself by name to build nested values.
        std::function<std::string(int)> value = [&](int depth) -> std::string {
            // One text contains an escaped record boundary, which a search for a splitting place
            // could mistake for a real one.
            static const char* const texts[] = { "\"plain\"", "\"Jo\\u00e3o \\\"aspas\\\" \\n\"",
                "\"},{\\\"x\\\":1},{\"", "\"\\ud800 sozinho\"", "\"\"", "\"ação\"" };
            // Past depth 2 only the first four cases can be drawn, and none of them recurses, so
            // the nesting ends. Above that, 5 and 6 both fall to the default, which makes objects
            // twice as likely as arrays.
            switch (next(depth > 2 ? 4 : 7)) {
            case 0: return texts[next(6)];
            case 1: return std::to_string(next(100000)) + (next(2) ? ".25" : "");
            case 2: return next(2) ? "true" : "null";
            case 3: return next(2) ? "[]" : "{ }";
            case 4: {
                std::string a = "[";
                for (std::uint32_t i = 0, n = next(4); i < n; ++i)
                    a += (i ? "," : "") + blank() + value(depth + 1);
                return a + "]";
            }
            default: {
                // With five names and up to four members duplicates are common. The list also has
                // an empty name, an escaped one and one too long for the short form of a name's
                // length.
                static const char* const names[] = { "a", "nome_do_campo_com_mais_de_trinta_e_um_bytes", "c\\u0064",
                    "status", "" };
                std::string o = "{";
                for (std::uint32_t i = 0, n = next(5); i < n; ++i)
                    o += std::string(i ? "," : "") + "\"" + names[next(5)] + "\"" + blank() + ":" + value(depth + 1);
                return o + "}";
            }
            }
        };
        const auto compare = [](const JsonDocument& a, const JsonDocument& b) {
            // Equal counts come first, so that every index used below exists in both documents.
            if (a.valueCount() != b.valueCount())
                return false;
            // Compares by index and not by walking the tree, so the values must also be stored in
            // the same order in both.
            for (JsonDocument::Index i = 0; i < a.valueCount(); ++i) {
                // The first child is asked for only when there is one, since an empty container
                // has none to give.
                if (a.kind(i) != b.kind(i) || a.text(i) != b.text(i) || a.memberName(i) != b.memberName(i)
                    || a.size(i) != b.size(i) || (a.size(i) && a.at(i, 0) != b.at(i, 0)))
                    return false;
            }
            return true;
        };
        JsonDocument::setSplitFrom(0, true);
        // A failing check returns from the middle of the loop. The guard still restores the 4 MiB
        // threshold, without which later tests would parse under the changed setting.
        const auto restore = qScopeGuard([] { JsonDocument::setSplitFrom(std::size_t(4) << 20); });
        for (int round = 0; round < 400; ++round) {
            std::string text = blank() + "[";
            // From 1 to 40 elements, never an empty root. One in eight starts a level higher and
            // can nest deeper.
            for (std::uint32_t i = 0, n = 1 + next(40); i < n; ++i)
                text += (i ? "," : "") + blank() + (next(8) ? value(2) : value(1)) + blank();
            text += "]" + blank();
            // Every fiftieth text gets a NUL or a stray brace three quarters of the way in, so an
            // error in the later half must be noticed too.
            if (round % 50 == 49)
                text.insert(text.size() * 3 / 4, next(2) ? std::string(1, '\0') : std::string("}"));
            JsonDocument::setSplitFrom(0, true);
            const auto halves = JsonDocument::parse(text);
            // No text reaches the largest size_t, so this second parse reads in one go and serves
            // as the reference.
            JsonDocument::setSplitFrom(std::size_t(-1));
            const auto one = JsonDocument::parse(text);
            // Both must succeed or both fail. This has to come first, because the comparison below
            // dereferences both results when one of them holds a document.
            QCOMPARE(bool(halves), bool(one));
            if (one)
                QVERIFY2(compare(*halves, *one), text.c_str());
        }
    }

    void deepButAllowed()
    {
        // Exactly maxDepth levels must pass; the innermost array is empty, so the levels are all
        // there is to count.
        const int depth = int(JsonDocument::maxDepth);
        const QByteArray json = QByteArray(depth, '[') + QByteArray(depth, ']');
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY(doc);
        const std::string text = jsonLayoutText(*doc);
        // Every opener appears in the layout, so capping the indent did not drop any level.
        QCOMPARE(std::count(text.begin(), text.end(), '['), std::ptrdiff_t(depth));
    }

    void accessors()
    {
        const std::string_view json = R"({"a":1,"b":[true,"x",{}],"a":"dup","":null})";
        const auto doc = JsonDocument::parse(json);
        QVERIFY(doc);
        const auto root = doc->root();
        QVERIFY(doc->isObject(root));
        // Duplicate names are kept as separate members, so a appears twice and the size is 4.
        QCOMPARE(doc->size(root), 4u);
        QCOMPARE(doc->name(root, 0), std::string_view("a"));
        QCOMPARE(doc->name(root, 2), std::string_view("a"));
        QCOMPARE(doc->name(root, 3), std::string_view(""));
        QCOMPARE(doc->text(doc->at(root, 2)), std::string_view("dup"));
        // find() gives the first of duplicate names.
        QCOMPARE(doc->find(root, "a"), doc->at(root, 0));
        QCOMPARE(doc->kind(doc->find(root, "a")), JsonKind::Number);
        // Names are compared with case, and a name that is not there gives npos.
        QCOMPARE(doc->find(root, "A"), JsonDocument::npos);
        // An empty name is a real name and can be found like any other.
        QCOMPARE(doc->kind(doc->find(root, "")), JsonKind::Null);
        const auto b = doc->find(root, "b");
        QVERIFY(doc->isArray(b));
        QCOMPARE(doc->size(b), 3u);
        QCOMPARE(doc->kind(doc->at(b, 0)), JsonKind::True);
        QCOMPARE(doc->text(doc->at(b, 1)), std::string_view("x"));
        // An element of an array has no name and reports an empty one, the same answer as for a
        // member named "". The kind of its container tells them apart.
        QCOMPARE(doc->memberName(doc->at(b, 1)), std::string_view(""));
        QVERIFY(doc->isObject(doc->at(b, 2)));
        QCOMPARE(doc->size(doc->at(b, 2)), 0u);
        QCOMPARE(doc->text(b), std::string_view());
        // find looks at member names only. The array holds the text x, but has no names to match.
        QCOMPARE(doc->find(b, "x"), JsonDocument::npos);
        // The root, its four members and the three elements of b make 8.
        QCOMPARE(doc->valueCount(), std::size_t(8));
    }

    void textsReadInPlaceOrDecoded_data()
    {
        // A member "k" with one value; the name and value expected once decoded.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("copied"); // whether anything had to be copied out of the answer
        // The ã is already UTF-8 in the answer, so text that is not plain ASCII does not force a
        // copy by itself.
        QTest::newRow("plain") << QByteArray("{\"k\":\"Jo\xc3\xa3o\"}") << QByteArray("k") << QByteArray("Jo\xc3\xa3o")
                               << false;
        QTest::newRow("number literal") << QByteArray("{\"k\":-1.50e+3}") << QByteArray("k") << QByteArray("-1.50e+3")
                                        << false;
        QTest::newRow("escaped quote") << QByteArray("{\"k\":\"a\\\"b\"}") << QByteArray("k") << QByteArray("a\"b")
                                       << true;
        QTest::newRow("escape at the start")
            << QByteArray("{\"k\":\"\\nab\"}") << QByteArray("k") << QByteArray("\nab") << true;
        // The source's last byte reads as the decoded text: where it stands is as good.
        QTest::newRow("escaped backslash")
            << QByteArray("{\"k\":\"\\\\\"}") << QByteArray("k") << QByteArray("\\") << false;
        // Escapes shrink when decoded: six source bytes become two, and the twelve of the pair
        // become four. The result stands nowhere in the answer, so it has to be copied.
        QTest::newRow("unicode escape") << QByteArray("{\"k\":\"\\u00e3\\ud83d\\ude00\"}") << QByteArray("k")
                                        << QByteArray("\xc3\xa3\xf0\x9f\x98\x80") << true;
        QTest::newRow("escaped name") << QByteArray("{\"\\u006b\":\"v\"}") << QByteArray("k") << QByteArray("v")
                                      << true;
        QTest::newRow("empty texts") << QByteArray("{\"\":\"\"}") << QByteArray() << QByteArray() << false;
    }

    void textsReadInPlaceOrDecoded()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(bool, copied);
        // This form of parse takes a shared pointer, so the document can keep a share of the
        // answer and point into it.
        auto source = std::make_shared<const std::string>(json.constData(), std::size_t(json.size()));
        const auto doc = JsonDocument::parse(source);
        QVERIFY(doc);
        const auto member = doc->at(doc->root(), 0);
        QCOMPARE(u8(std::string(doc->memberName(member))), name);
        QCOMPARE(u8(std::string(doc->text(member))), value);
        // Texts that read the same in the answer are not copied: the document stays small.
        QCOMPARE(doc->textBytes() > std::size_t(json.size()), copied);
        // The document keeps the answer it reads from alive.
        source.reset();
        // The test has given up its own share, so this read works only if the document holds one.
        QCOMPARE(u8(std::string(doc->text(member))), value);
    }

    // Every member's name and text, and find() by each name: the first member of that name.
    void membersAndNames_data()
    {
        // The names and texts are listed in member order. The absent names are mostly near misses:
        // prefixes, escaped spellings and stretches of the source that run past a closing quote.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<QByteArray>>("names"); // the root's members' names, decoded
        QTest::addColumn<QList<QByteArray>>("texts"); // their values' texts
        QTest::addColumn<QList<QByteArray>>("absent"); // names that find() must not find
        using L = QList<QByteArray>;
        QTest::newRow("empty names") << QByteArray(R"({"":1,"a":2,"":3})") << L { "", "a", "" } << L { "1", "2", "3" }
                                     << L { "\"", " ", "a\"", "\":1,\"a" };
        // Names that are prefixes of each other show that lengths are compared as well as bytes.
        QTest::newRow("duplicate names") << QByteArray(R"({"a":1,"ab":2,"a":3,"b":4})") << L { "a", "ab", "a", "b" }
                                         << L { "1", "2", "3", "4" } << L { "A", "abc", "ab\"", "a\":1,\"ab" };
        // A name is found by its decoded form only; the spelling used in the source must give
        // npos.
        QTest::newRow("escaped names") << QByteArray("{\"\\u0061\":1,\"a\\\"b\":2,\"a\\\\\":3,\"\\n\":4,\"\\/\":5}")
                                       << L { "a", "a\"b", "a\\", "\n", "/" } << L { "1", "2", "3", "4", "5" }
                                       << L { "\\u0061", "a\\\"b", "a\\\\", "\\n" };
        QTest::newRow("escaped backslashes and quotes")
            << QByteArray("{\"\\\\\\\\\":1,\"\\\\\\\"\":2,\"\\\"\":3}") << L { "\\\\", "\\\"", "\"" }
            << L { "1", "2", "3" } << L { "\\", "\\\\\\\\" };
        // The text before the name reads like it: the name is still its own.
        QTest::newRow("name reading like the number before it")
            << QByteArray(R"({"a":123,"\u0031\u0032\u0033":1})") << L { "a", "123" } << L { "123", "1" }
            << L { "123,", "12" };
        QTest::newRow("name with a quote reading like the string before it")
            << QByteArray(R"({"a":"x","x\u0022":1})") << L { "a", "x\"" } << L { "x", "1" } << L { "x", "x\"," };
        QTest::newRow("multibyte UTF-8") << QByteArray("{\"a\xC3\xA7\xC3\xA3o\":1,\"\xE6\x97\xA5\":2,\"\\u00e7\":3,"
                                                       "\"\xC3\xA7\":4}")
                                         << L { "a\xC3\xA7\xC3\xA3o", "\xE6\x97\xA5", "\xC3\xA7", "\xC3\xA7" }
                                         << L { "1", "2", "3", "4" } << L { "a", "a\xC3", "\xE6\x97" };
        // The names hold U+FFFD after the replacement, so the raw bytes no longer match anything.
        QTest::newRow("invalid UTF-8 in names")
            << QByteArray("{\"a\xFF\":1,\"\xC3\":2}") << L { "a\xEF\xBF\xBD", "\xEF\xBF\xBD" } << L { "1", "2" }
            << L { "a\xFF", "a", "\xC3" };
        // Around the length a node's kind byte keeps; longer names are measured where they stand.
        const QByteArray a29(29, 'a'), a30(30, 'a'), a31(31, 'a'), a32(32, 'a');
        QTest::newRow("long names") << "{\"" + a30 + "\":1,\"" + a31 + "\":2,\"" + a32 + "\":3,\"" + a31 + "\":4}"
                                    << L { a30, a31, a32, a31 } << L { "1", "2", "3", "4" }
                                    << L { a29, a31 + "a\"", a32 + "a", a31 + "\":2,\"" + a32 };
        // Twenty times two bytes: 40 bytes once decoded, against 120 when written as escapes.
        const QByteArray cedillas = QByteArray("\xC3\xA7").repeated(20);
        QTest::newRow("long escaped names")
            << "{\"\\u0061" + a30 + "\":1,\"" + a30 + "\\\\\":2,\"" + QByteArray("\\u00e7").repeated(20) + "\":3,\""
                + cedillas + "\":4,\"" + a29 + "\\\"\":5}"
            << L { a31, a30 + "\\", cedillas, cedillas, a29 + "\"" } << L { "1", "2", "3", "4", "5" }
            << L { a30, cedillas + "\"", cedillas.chopped(1) };
        // Large numbers and lone surrogates make the reader read a patched copy of the answer.
        QTest::newRow("names beside a number the reader cannot take")
            << QByteArray(R"({"a":1e400,"\u0030\u0030\u0030":2,"n\ud800":3})") << L { "a", "000", "n\xEF\xBF\xBD" }
            << L { "1e400", "2", "3" } << L { "400", "n" };
        // The root is an array here, so its elements have empty names and find must give npos even
        // for an empty one.
        QTest::newRow("strings beside a number the reader cannot take")
            << QByteArray(R"([1e400,"\u0030\u0030\u0030",2e-999,"\u0039\u0039\u0039"])") << L { "", "", "", "" }
            << L { "1e400", "000", "2e-999", "999" } << L { "" };
    }
    void membersAndNames()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QList<QByteArray>, absent);
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY(doc);
        const auto root = doc->root();
        // The root belongs to no object and so has no name.
        QCOMPARE(doc->memberName(root), std::string_view());
        QCOMPARE(doc->size(root), std::uint32_t(names.size()));
        QCOMPARE(texts.size(), names.size());
        const auto bytes = [](std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); };
        for (std::uint32_t i = 0; i < doc->size(root); ++i) {
            const QByteArray& name = names.at(i);
            QCOMPARE(bytes(doc->name(root, i)), name);
            QCOMPARE(bytes(doc->memberName(doc->at(root, i))), name);
            QCOMPARE(bytes(doc->text(doc->at(root, i))), texts.at(i));
            // Only a copied text can hold a control character.
            if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                QVERIFY(doc->isDecoded(doc->name(root, i)));
            // The loop expects the index of the first equal name in the list, so for duplicates
            // the later members must lead back to the earliest one.
            const auto found = doc->find(root, std::string_view(name.constData(), std::size_t(name.size())));
            QCOMPARE(found,
                doc->isObject(root) ? doc->at(root, std::uint32_t(names.indexOf(name))) : JsonDocument::npos);
        }
        for (const QByteArray& name : absent)
            QCOMPARE(doc->find(root, std::string_view(name.constData(), std::size_t(name.size()))), JsonDocument::npos);
    }

    void embeddedNulInString()
    {
        // The source holds the six characters of the escape and not a NUL byte, so passing it as a
        // plain literal is fine.
        const auto doc = JsonDocument::parse(R"(["a\u0000b"])");
        QVERIFY(doc);
        // The length 3 is given because the literal would otherwise end at the NUL. The root is
        // index 0.
        QCOMPARE(doc->text(doc->at(0, 0)), std::string_view("a\0b", 3));
    }

    void invalidUtf8IsReplaced()
    {
        // The literal is split so that the b is not read as part of the hex escape. C3 opens a
        // two-byte sequence that the closing quote then breaks off.
        const auto doc = JsonDocument::parse("[\"a\xff"
                                             "b\xc3\"]");
        QVERIFY(doc);
        // Each bad byte becomes one U+FFFD, and the letters beside them stay.
        QCOMPARE(QString::fromUtf8(u8(std::string(doc->text(doc->at(0, 0))))), u"a\uFFFDb\uFFFD"_qs);
    }

    // An answer checked as it arrives, in pieces of any size, gets the verdict of one pass over
    // the whole, wherever a piece ends (inside a sequence, just after a bad byte, at the end).
    void utf8CheckedInPiecesAsAWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("ASCII") << QByteArray("[{\"a\":1}]");
        QTest::newRow("two, three and four bytes") << QByteArray("S\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80 fim");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[\"\xC3\xA7\"]");
        QTest::newRow("bad byte in the middle") << QByteArray("abc\xFF") + QByteArray(40, 'd');
        QTest::newRow("bad byte in the last three") << QByteArray(40, 'a') + "\xFF" + "bc";
        // F0 announces four bytes and only three come, so the verdict can be given only once the
        // text is known to be complete.
        QTest::newRow("cut sequence at the end") << QByteArray(40, 'a') + "\xF0\x9F\x98";
        QTest::newRow("cut sequence in the middle") << QByteArray("ab\xE2\x82") + QByteArray(40, 'c');
        // C0 AF is a slash spelled in two bytes; UTF-8 allows only the shortest form.
        QTest::newRow("overlong") << QByteArray("x\xC0\xAF") + QByteArray(20, 'y');
        QTest::newRow("surrogate") << QByteArray("x\xED\xA0\x80y");
        // F4 90 80 80 would be U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("x\xF4\x90\x80\x80");
        QTest::newRow("lone continuation last") << QByteArray(20, 'a') + "\x80";
        QTest::newRow("empty") << QByteArray();
    }

    void utf8CheckedInPiecesAsAWhole()
    {
        QFETCH(QByteArray, text);
        const std::string whole = text.toStdString();
        const bool expected = isValidUtf8(whole);
        // Sizes from 1 to 9 end a piece at every place within a sequence, which is at most four
        // bytes long.
        for (std::size_t piece = 1; piece <= 9; ++piece) {
            Utf8Check check;
            std::string grown;
            for (std::size_t at = 0; at < whole.size(); at += piece) {
                // append stops at the end of the text by itself, so the last piece may be shorter.
                grown.append(whole, at, piece);
                // grew is given the whole text so far and not just the new piece, so a sequence
                // cut by the last piece can be looked at again.
                check.grew(grown);
            }
            // For the empty row the loop never runs, so valid must also answer without any earlier
            // call to grew.
            QCOMPARE(check.valid(grown), expected);
        }
        // Random texts of valid sequences and stray bytes, in random pieces.
        std::mt19937 random(unsigned(qHash(text)));
        // Bad parts can join into good text: C3 followed by 80 is a valid character. The expected
        // verdict therefore comes from the finished text and not from the parts chosen.
        static const char* const parts[] = { "a", "\xC3\xA7", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\x80",
            "\xC3", "\xED\xA0\x80", "\xE0\x80\x80", "\"{}[]," };
        for (int round = 0; round < 500; ++round) {
            std::string made = whole;
            const int count = int(random() % 40);
            for (int i = 0; i < count; ++i)
                made += parts[random() % std::size(parts)];
            Utf8Check check;
            std::string grown;
            for (std::size_t at = 0; at < made.size();) {
                const std::size_t n = 1 + random() % 6;
                grown.append(made, at, n);
                // The position may pass the end of the text, which ends the loop; append has
                // already taken only what was there.
                at += n;
                check.grew(grown);
            }
            QCOMPARE(check.valid(grown), isValidUtf8(made));
        }
    }

    void body_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << u"maria"_qs << QByteArray(R"("maria")");
        QTest::newRow("e acute") << u"jos\u00e9"_qs << QByteArray(R"("jos\u00E9")");
        QTest::newRow("solidus backslash quote") << u"a/b\\c\"d"_qs << QByteArray("\"a\\/b\\\\c\\\"d\"");
        QTest::newRow("short escapes") << u"\b\t\n\f\r"_qs << QByteArray(R"("\b\t\n\f\r")");
        // These controls have no short escape in JSON; 0x0B is among them, although C++ writes it
        // \v.
        QTest::newRow("other controls") << QString(QChar(0x01)) + QChar(0x1F) + QChar(0x0B)
                                        << QByteArray(R"("\u0001\u001F\u000B")");
        // 0x7F is the last byte kept as it is, and escaping starts again at 0x80.
        QTest::newRow("DEL stays, 0x80 escaped") << QString(QChar(0x7F)) + QChar(0x80) << QByteArray("\"\x7F\\u0080\"");
        // U+1F600 is two UTF-16 units, D83D and DE00, and each gets an escape of its own.
        QTest::newRow("non-BMP as two units") << u"\U0001F600"_qs << QByteArray(R"("\uD83D\uDE00")");
        QTest::newRow("euro") << u"\u20ac"_qs << QByteArray(R"("\u20AC")");
        QTest::newRow("empty") << QString() << QByteArray(R"("")");
    }
    void body()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        // The name has a slash too, which shows that names are escaped by the same rule as values.
        const std::string out = compactBody(JsonBody().add(u"k/ey"_qs, value));
        QCOMPARE(u8(out), QByteArray(R"({"k\/ey":)") + expected + '}');
        // char may be signed, so without the cast a byte of 0x80 or more would be negative and
        // pass the test.
        for (char c : out)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
    }

    void bodyShapes()
    {
        // Members come out in the order they were added.
        QCOMPARE(u8(compactBody(JsonBody().add(u"login"_qs, u"jos\u00e9"_qs).add(u"senha"_qs, u"s3/x"_qs))),
            QByteArray(R"({"login":"jos\u00E9","senha":"s3\/x"})"));
        // Covers both ends of the 32-bit range. The smallest is written as a subtraction because
        // 2147483648 alone does not fit an int.
        QCOMPARE(u8(compactBody(
                     JsonBody().add(u"ids_list"_qs, std::vector<qint32> { 10, -11, 2147483647, -2147483647 - 1 }))),
            QByteArray(R"({"ids_list":[10,-11,2147483647,-2147483648]})"));
        // An empty list is still sent as [] under its name and not left out.
        QCOMPARE(u8(compactBody(JsonBody().add(u"unit_list"_qs, std::vector<qint32> {}))),
            QByteArray(R"({"unit_list":[]})"));
        QCOMPARE(u8(compactBody(JsonBody())), QByteArray("{}"));
    }
};

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
