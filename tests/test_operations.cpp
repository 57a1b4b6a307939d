/*
 * Checks the exact bytes the service operations put on the wire, and how id and unit lists are
 * read and refused. A wire test fills the shared request with a prepare function, has send()
 * execute it against a local recorder, and compares the recorded request line, headers and body
 * with literals. The request is deliberately not reset within a test, so whatever one operation
 * leaves behind is there when the next is prepared. The table-driven tests for lists call the
 * parsing functions directly and compare the result or the failure's message; they need no
 * traffic.
 */
#include "AppInfo.h"
#include "RawRecorder.h"

#include "service/Failure.h"
#include "service/JsonDocument.h"
#include "service/Operations.h"
#include "service/RestClient.h"
#include "service/RestRequest.h"
#include "service/RestResponse.h"

#include <QTest>

using namespace kv;
using kvtest::RawRecorder;

namespace {

// Turns a thrown Failure into its message, and a normal return into a null string. Other
// exceptions pass through and fail the test.
QString failureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Failure& e) {
        return e.message();
    }
    return QString();
}

// A braced list cannot be deduced by the templated << of a QTest row, so the rows need a real
// vector.
std::vector<qint32> ids(std::initializer_list<qint32> l) { return std::vector<qint32>(l); }

} // namespace

// Lets QTest store the vector as a table column and QFETCH read it back by type.
Q_DECLARE_METATYPE(std::vector<qint32>)

// The seven operations on the wire, through one client and one request object that keeps
// its parameter list between operations, as the window uses them.
class TestOperations : public QObject {
    Q_OBJECT

    RawRecorder* m_rec = nullptr;
    // Owned like the recorder: created in init, deleted in cleanup, valid only between the two.
    RestClient* m_client = nullptr;
    RestRequest m_request;
    RestResponse m_response;

    // Executes the request as it stands and returns the raw bytes the recorder got. Call a prepare
    // function first.
    QByteArray send()
    {
        // Comparing with the count before the call shows that one execute makes one request: a
        // silent repeat would fail here.
        const int before = m_rec->requestCount();
        m_client->execute(m_request, m_response);
        // On failure QCOMPARE does a plain return, which does not compile in a function returning
        // QByteArray; hence the lambda. A mismatch marks the test as failed, but send still goes
        // on to its own return.
        [&] { QCOMPARE(m_rec->requestCount(), before + 1); }();
        return m_rec->lastRequest();
    }
    // Header lines without the ones the HTTP library adds on its own.
    static QList<QByteArray> ourHeaders(const QByteArray& req)
    {
        // The remaining lines keep their order, so comparing the lists also fixes the order in
        // which headers are sent.
        QList<QByteArray> lines;
        for (const QByteArray& l : RawRecorder::headerLines(req))
            if (!l.startsWith("Host:") && !l.startsWith("User-Agent:"))
                lines << l;
        return lines;
    }
    static QList<QByteArray> withCommon(const QList<QByteArray>& own)
    {
        // The common headers come before those of the operation. The comma that ends the Accept
        // line is part of the expected bytes.
        return QList<QByteArray> { "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,",
            "Accept-Charset: UTF-8, *;q=0.8", "Accept-Encoding: identity" }
        + own;
    }

private slots:
    // QTest runs this before each test and each data row, so the recorder's count starts anew and
    // no parameter crosses from one row to the next.
    void init()
    {
        m_rec = new RawRecorder;
        m_client = new RestClient;
        // The base URL ends in a slash here, yet the request lines expected below carry no doubled
        // one.
        m_client->setBaseUrl(m_rec->baseUrl() + u"/"_qs);
        m_request = RestRequest();
        m_response = RestResponse();
    }
    // Runs after a failed comparison too, so the tests need no deletes of their own. The client
    // goes first, while the recorder it talks to still exists.
    void cleanup()
    {
        delete m_client;
        delete m_rec;
    }

    void userAgentNamesTheProgramAndItsVersion()
    {
        // The one name and version the project sets, also on the wire.
        prepareListarUnidades(m_request, u"T0K"_qs);
        const QByteArray req = send();
        QCOMPARE(RawRecorder::headerValues(req, "User-Agent"),
            QList<QByteArray> { QByteArray(app::name) + '/' + QByteArray(app::version) });
        // Spells the name out: the comparison above would follow a changed constant, this one
        // would not.
        QCOMPARE(QByteArray(app::userAgent), QByteArray("Korvantide/") + QByteArray(app::version));
    }

    // The order of the steps is part of the test: body, token and content type of one operation
    // must not show up in the next, and here GET, PUT and POST follow one another on one request.
    void sevenOperationsOnTheWire()
    {
        const QDate ini(2026, 1, 5), fim(2026, 2, 28);

        prepareLogin(m_request, u"jos\u00e9"_qs, u"p/w\"x"_qs);
        QByteArray req = send();
        QCOMPARE(RawRecorder::requestLine(req), QByteArray("POST /api/v1/Login HTTP/1.1"));
        QCOMPARE(ourHeaders(req), withCommon({ "Content-Type: application/json", "Content-Length: 39" }));
        QCOMPARE(RawRecorder::body(req), QByteArray("{\"login\":\"jos\\u00E9\",\"senha\":\"p\\/w\\\"x\"}"));

        prepareListarUnidades(m_request, u"T0K"_qs);
        req = send();
        QCOMPARE(RawRecorder::requestLine(req), QByteArray("GET /api/v1/ListarUnidades HTTP/1.1"));
        QCOMPARE(ourHeaders(req), withCommon({ "Authorization: Bearer T0K" }));
        QCOMPARE(RawRecorder::body(req), QByteArray());

        // Two listings in a row: one Authorization header each, no body on a GET.
        for (int round = 0; round < 2; ++round) {
            // The round serves as the status index: 0 asks for enviados=false, 1 for
            // enviados=true. Dates go out as year-month-day, padded with zeros.
            prepareListarLiberacoes(m_request, u"T0K"_qs, round, ini, fim, u"7,12"_qs);
            req = send();
            QCOMPARE(RawRecorder::requestLine(req),
                round == 0
                    ? QByteArray(
                        "GET /api/v1/ListarLiberacoes?enviados=false&dt_ini=2026-01-05&dt_fim=2026-02-28 HTTP/1.1")
                    : QByteArray(
                        "GET /api/v1/ListarLiberacoes?enviados=true&dt_ini=2026-01-05&dt_fim=2026-02-28 HTTP/1.1"));
            QCOMPARE(ourHeaders(req), withCommon({ "Authorization: Bearer T0K" }));
            QCOMPARE(RawRecorder::body(req), QByteArray());
            // The unit list stays on the request but never reaches the service.
            QCOMPARE(m_request.param(u"body"_qs)->value, uR"({"unit_list":[7,12]})"_qs);
        }

        // Index 2 gives enviados=true, as index 1 did above.
        prepareListarCancelamentos(m_request, u"T0K"_qs, 2, ini, fim, u"7,12"_qs);
        req = send();
        // The ampersand right after the question mark is expected; the scripted answers in the
        // memory limit tests match on the same text.
        QCOMPARE(RawRecorder::requestLine(req),
            QByteArray("GET /api/v1/ListarCancelamentos?&enviados=true&dt_ini=2026-01-05&dt_fim=2026-02-28 HTTP/1.1"));
        QCOMPARE(ourHeaders(req), withCommon({ "Authorization: Bearer T0K" }));
        QCOMPARE(RawRecorder::body(req), QByteArray());

        // Comma and blank both separate ids, and a blank after a comma adds no empty item: three
        // ids, a body of 20 bytes.
        prepareMarcarLiberacoes(m_request, u"T0K"_qs, u"5, 6 7"_qs);
        req = send();
        QCOMPARE(RawRecorder::requestLine(req), QByteArray("PUT /api/v1/MarcarLiberacoes HTTP/1.1"));
        QCOMPARE(ourHeaders(req),
            withCommon({ "Authorization: Bearer T0K", "Content-Type: application/json", "Content-Length: 20" }));
        QCOMPARE(RawRecorder::body(req), QByteArray(R"({"ids_list":[5,6,7]})"));

        // Hexadecimal input is sent in decimal: $10 becomes 16 and 0x1F becomes 31.
        prepareMarcarCancelamentos(m_request, u"T0K"_qs, u"$10,0x1F"_qs);
        req = send();
        QCOMPARE(RawRecorder::requestLine(req), QByteArray("PUT /api/v1/MarcarCancelamentos HTTP/1.1"));
        QCOMPARE(ourHeaders(req),
            withCommon({ "Authorization: Bearer T0K", "Content-Type: application/json", "Content-Length: 20" }));
        QCOMPARE(RawRecorder::body(req), QByteArray(R"({"ids_list":[16,31]})"));

        // Follows a PUT with a JSON body: neither that body nor its content type may remain, and
        // the empty body still states its length of 0.
        prepareLogout(m_request, u"T0K"_qs);
        req = send();
        QCOMPARE(RawRecorder::requestLine(req), QByteArray("POST /api/v1/Logout HTTP/1.1"));
        QCOMPARE(ourHeaders(req),
            withCommon({ "Authorization: Bearer T0K", "Content-Type: application/x-www-form-urlencoded",
                "Content-Length: 0" }));
        QCOMPARE(RawRecorder::body(req), QByteArray());

        // A second login never carries the token the earlier operations left on the request.
        prepareLogin(m_request, u"maria"_qs, u"s"_qs);
        req = send();
        QCOMPARE(RawRecorder::requestLine(req), QByteArray("POST /api/v1/Login HTTP/1.1"));
        QCOMPARE(ourHeaders(req), withCommon({ "Content-Type: application/json", "Content-Length: 29" }));
        // Searches the whole request, so the old token would be found in the request line, a
        // header or the body alike.
        QVERIFY(!req.contains("T0K"));
        QCOMPARE(m_request.param(u"authorization"_qs), nullptr);
        QCOMPARE(RawRecorder::body(req), QByteArray(R"({"login":"maria","senha":"s"})"));
    }

    // The operation number picks the prepare function in the test's switch: 0 and 1 mark, 2 and 3
    // list. A new number needs a case there, or it falls to the default.
    void badIdsSendNothing_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("marking 5,x") << 0 << u"5,x"_qs << u"'x' is not a valid integer value"_qs;
        QTest::newRow("marking 10,,11") << 1 << u"10,,11"_qs << u"'' is not a valid integer value"_qs;
        QTest::newRow("listing 7,") << 2 << u"7,"_qs << u"'' is not a valid integer value"_qs;
        QTest::newRow("listing 9999999999") << 3 << u"9999999999"_qs << u"'9999999999' is not a valid integer value"_qs;
    }
    void badIdsSendNothing()
    {
        QFETCH(int, operation);
        QFETCH(QString, text);
        QFETCH(QString, message);
        const QDate d(2026, 1, 1);
        // Each case returns the call itself, so none can fall into the next.
        const QString failure = failureOf([&] {
            switch (operation) {
            case 0:
                return prepareMarcarLiberacoes(m_request, u"T"_qs, text);
            case 1:
                return prepareMarcarCancelamentos(m_request, u"T"_qs, text);
            case 2:
                return prepareListarLiberacoes(m_request, u"T"_qs, 0, d, d, text);
            default:
                return prepareListarCancelamentos(m_request, u"T"_qs, 0, d, d, text);
            }
        });
        QCOMPARE(failure, message);
        QCOMPARE(m_rec->requestCount(), 0);
        // The ids must be parsed before the body is set: a refused text leaves no body parameter
        // that a later execute could send.
        QVERIFY(!m_request.param(u"body"_qs));
    }

    // A row that expects success gives QString(), which is null; idList compares the numbers for
    // those rows alone. The empty list in a failing row is a filler.
    void idList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<std::vector<qint32>>("list");
        QTest::newRow("10, 11,12") << u"10, 11,12"_qs << QString() << ids({ 10, 11, 12 });
        QTest::newRow("10 11") << u"10 11"_qs << QString() << ids({ 10, 11 });
        QTest::newRow("empty") << u""_qs << QString() << ids({});
        QTest::newRow("blanks only") << u" \t "_qs << QString() << ids({});
        QTest::newRow("10,,11") << u"10,,11"_qs << u"'' is not a valid integer value"_qs << ids({});
        // A comma at the very end opens an empty item, which is no integer. With a blank after it,
        // as in the next row, it is accepted and adds nothing.
        QTest::newRow("10,") << u"10,"_qs << u"'' is not a valid integer value"_qs << ids({});
        QTest::newRow("10, then blank") << u"10, "_qs << QString() << ids({ 10 });
        QTest::newRow("10,x") << u"10,x"_qs << u"'x' is not a valid integer value"_qs << ids({});
        // Tabs and line breaks separate like blanks, and a line break before a comma does not
        // produce an empty item.
        QTest::newRow("tabs and line breaks") << u"\t1\r\n2\n,3"_qs << QString() << ids({ 1, 2, 3 });
        // Quotes keep the blank inside the item. A leading one is tolerated by the conversion to a
        // number, a trailing one, in the next row, is not.
        QTest::newRow("quoted with space") << u"\" 5\",\"-6\""_qs << QString() << ids({ 5, -6 });
        QTest::newRow("quoted trailing space") << u"\"5 \""_qs << u"'5 ' is not a valid integer value"_qs << ids({});
        QTest::newRow("signs") << u"+7,-8"_qs << QString() << ids({ 7, -8 });
        // Prefixes $, x and 0x work in either case of the letter, and the sign stands before the
        // prefix: -$10 is -16.
        QTest::newRow("hex prefixes") << u"$1F,x10,X10,0x7fffffff,0XA,-$10"_qs << QString()
                                      << ids({ 31, 16, 16, 2147483647, 10, -16 });
        QTest::newRow("hex without digits") << u"0x"_qs << u"'0x' is not a valid integer value"_qs << ids({});
        QTest::newRow("dollar alone") << u"$"_qs << u"'$' is not a valid integer value"_qs << ids({});
        QTest::newRow("bad hex digit") << u"$1G"_qs << u"'$1G' is not a valid integer value"_qs << ids({});
        // The lower limit is written as a subtraction because C++ has no negative literals, and
        // 2147483648 by itself does not fit an int.
        QTest::newRow("int32 limits") << u"2147483647,-2147483648"_qs << QString()
                                      << ids({ 2147483647, -2147483647 - 1 });
        QTest::newRow("above int32") << u"2147483648"_qs << u"'2147483648' is not a valid integer value"_qs << ids({});
        QTest::newRow("below int32") << u"-2147483649"_qs << u"'-2147483649' is not a valid integer value"_qs
                                     << ids({});
        // Read as the value 2147483648 and refused, not taken as the bit pattern of the lowest
        // int32.
        QTest::newRow("hex above int32") << u"$80000000"_qs << u"'$80000000' is not a valid integer value"_qs
                                         << ids({});
        // Far beyond 64 bits as well: the conversion must detect overflow, not wrap, and the
        // message repeats the text in full.
        QTest::newRow("huge") << u"123456789012345678901234567890"_qs
                              << u"'123456789012345678901234567890' is not a valid integer value"_qs << ids({});
        QTest::newRow("decimal point") << u"1.5"_qs << u"'1.5' is not a valid integer value"_qs << ids({});
        QTest::newRow("sign alone") << u"-"_qs << u"'-' is not a valid integer value"_qs << ids({});
        // Unicode counts this character as a decimal digit, but only ASCII digits are accepted.
        QTest::newRow("unicode digit") << u"\u0661"_qs << u"'\u0661' is not a valid integer value"_qs << ids({});
    }
    void idList()
    {
        QFETCH(QString, text);
        QFETCH(QString, failure);
        QFETCH(std::vector<qint32>, list);
        std::vector<qint32> got;
        // When parsing throws, the assignment never happens and got stays empty.
        QCOMPARE(failureOf([&] { got = parseIdList(text); }), failure);
        if (failure.isNull())
            QCOMPARE(got, list);
    }

    // Tests the splitting alone, without the conversion to integers, so empty items and quoted
    // commas can be seen as they come out.
    void commaText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("doubled quote") << u"\"a\"\"b\",c"_qs << QStringList { u"a\"b"_qs, u"c"_qs };
        QTest::newRow("quoted comma") << u"\"1,2\""_qs << QStringList { u"1,2"_qs };
        QTest::newRow("unclosed quote") << u"\"12"_qs << QStringList { u"12"_qs };
        // A closing quote ends the item even with no separator after it, so the 6 starts a second
        // one.
        QTest::newRow("text after closing quote") << u"\"5\"6"_qs << QStringList { u"5"_qs, u"6"_qs };
        // Two commas give three items, the last one empty; this is what makes parseIdList refuse
        // "10,".
        QTest::newRow("final comma") << u"1,2,"_qs << QStringList { u"1"_qs, u"2"_qs, QString() };
        QTest::newRow("leading comma") << u",1"_qs << QStringList { QString(), u"1"_qs };
    }
    void commaText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(splitCommaText(text), items);
    }

    // The list column is the returned text, partial is what the second argument holds afterwards.
    // They differ when a later element fails: the items before it stay in partial, while nothing
    // is returned.
    void unitList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("partial");
        // Each item is followed by a comma, the last one too. The listings refuse such an ending,
        // as the row "listing 7," shows, so this text cannot be passed to them as it stands.
        QTest::newRow("numbers") << QByteArray(R"([{"id_filial":1},{"id_filial":2}])") << u"1,2,"_qs << QString()
                                 << u"1,2,"_qs;
        QTest::newRow("string and number")
            << QByteArray(R"([{"id_filial":"7"},{"id_filial":12}])") << u"7,12,"_qs << QString() << u"7,12,"_qs;
        QTest::newRow("empty array") << QByteArray("[]") << QString() << QString() << QString();
        // The number keeps its spelling, 1.50 and not 1.5, and of two members with the same name
        // the first counts.
        QTest::newRow("literal kept, first of duplicates")
            << QByteArray(R"([{"x":0,"id_filial":1.50,"id_filial":9}])") << u"1.50,"_qs << QString() << u"1.50,"_qs;
        QTest::newRow("true false null") << QByteArray(R"([{"id_filial":true},{"id_filial":false},{"id_filial":null}])")
                                         << u"true,false,,"_qs << QString() << u"true,false,,"_qs;
        // Read from the parsed answer: a backslash or an accent no longer spoils the list.
        QTest::newRow("backslash and accent")
            << QByteArray("[{\"id_filial\":\"a\\\\b\",\"n\":\"S\\u00e3o\"},{\"id_filial\":\"\\u00e9\"}]")
            << u"a\\b,\u00e9,"_qs << QString() << u"a\\b,\u00e9,"_qs;
        // Null gives an empty text, so the list is "," alone: not empty.
        QTest::newRow("null alone") << QByteArray(R"([{"id_filial":null}])") << u","_qs << QString() << u","_qs;
        QTest::newRow("null after a number")
            << QByteArray(R"([{"id_filial":7},{"id_filial":null}])") << u"7,,"_qs << QString() << u"7,,"_qs;
        // A root that is not an array fails before any element is read, so partial is empty.
        QTest::newRow("object") << QByteArray(R"({"id_filial":1})") << QString() << u"Invalid class typecast"_qs
                                << QString();
        QTest::newRow("scalar") << QByteArray("12") << QString() << u"Invalid class typecast"_qs << QString();
        // Member names are case-sensitive: ID_FILIAL does not count. The 3 read before the failure
        // remains in partial.
        QTest::newRow("missing member") << QByteArray(R"([{"id_filial":3},{"ID_FILIAL":4}])") << QString()
                                        << u"Value 'id_filial' not found"_qs << u"3,"_qs;
        // An element that is no object gives the same message as an object without the member.
        QTest::newRow("element not an object")
            << QByteArray(R"([{"id_filial":3},4])") << QString() << u"Value 'id_filial' not found"_qs << u"3,"_qs;
        QTest::newRow("array value") << QByteArray(R"([{"id_filial":[1]}])") << QString()
                                     << u"Value 'id_filial' cannot be converted to text"_qs << QString();
    }
    void unitList()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, list);
        QFETCH(QString, failure);
        QFETCH(QString, partial);
        const auto doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
        // Stops on a row whose JSON does not parse, so that it is not mistaken for a failure of
        // the list.
        QVERIFY(doc);
        QString got, built;
        // On failure got is never assigned and stays null, matching the empty list column; built
        // is filled through the pointer and keeps its items.
        QCOMPARE(failureOf([&] { got = loadUnitList(doc.get(), &built); }), failure);
        QCOMPARE(got, list);
        QCOMPARE(built, partial);
    }

    // A null document is refused with the same failure as a root of the wrong type, and is not
    // dereferenced. The second argument may be left out.
    void unitListOfNoJson()
    {
        QCOMPARE(failureOf([] { loadUnitList(nullptr); }), u"Invalid class typecast"_qs);
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestOperations)
#include "test_operations.moc"
