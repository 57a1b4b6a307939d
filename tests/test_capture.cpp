/*
 * Checks how name and value pairs land in the fields of CapturedFields: which name picks which
 * field, which of several values stays, what clear() leaves, and how a JSON value becomes text.
 * Each _data() slot supplies the rows for the test of the same name, and every test run starts
 * from its own CapturedFields, so rows do not affect each other. The macros KV_CANCELAMENTO_FIELDS
 * and KV_LIBERACAO_FIELDS are expanded with different bodies to visit the fields, so a field added
 * to either list is picked up by the key, clear and count checks.
 */
#include "records/CapturedFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace kv;

class TestCapture : public QObject {
    Q_OBJECT
private slots:
    void captureRule_data();
    void captureRule();
    void everyKeyReachesItsField_data();
    void everyKeyReachesItsField();
    void nameLookup_data();
    void nameLookup();
    void clearEmptiesAll59();
    void documentValuesWrittenInPlace_data();
    void documentValuesWrittenInPlace();
};

// Each row: a sequence of pairs "label=value" separated by "|" offered to one routine, then the
// expected value of one field.
void TestCapture::captureRule_data()
{
    // Chooses the lookup: true for the cancellation names (FC_ fields), false for the clearance
    // names (FL_ fields).
    QTest::addColumn<bool>("cancelamento");
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    using L = QStringList;
    QTest::newRow("status into FC only") << true << L { u"status: "_qs, u"D"_qs } << u"FC_Status"_qs << u"D"_qs;
    // An expected QString() means that the field stayed blank; QCOMPARE treats a null and an empty
    // string as equal. "status" exists in both lists, so only the chosen routine decides which
    // field is filled.
    QTest::newRow("status not into FL from FC routine")
        << true << L { u"status: "_qs, u"D"_qs } << u"FL_Status"_qs << QString();
    QTest::newRow("status into FL only") << false << L { u"status: "_qs, u"D"_qs } << u"FL_Status"_qs << u"D"_qs;
    QTest::newRow("FL routine leaves FC") << false << L { u"status: "_qs, u"D"_qs } << u"FC_Status"_qs << QString();
    QTest::newRow("capital S") << false << L { u"Status: "_qs, u"D"_qs } << u"FL_Status"_qs << QString();
    // Without the final space offerPair() does not take the label for a name, so it offers the
    // value with a null member.
    QTest::newRow("no space") << false << L { u"status:"_qs, u"D"_qs } << u"FL_Status"_qs << QString();
    // The first pair leaves FL_Cpf blank, so the second may still fill it with "123".
    QTest::newRow("blank first is replaced")
        << false << L { u"cpf: "_qs, QString(), u"cpf: "_qs, u"123"_qs } << u"FL_Cpf"_qs << u"123"_qs;
    // Whitespace counts as blank when deciding whether a field may be replaced, yet a stored value
    // is not trimmed, as the "value kept untrimmed" row shows.
    QTest::newRow("spaces-only first is replaced")
        << false << L { u"cpf: "_qs, u"  \t"_qs, u"cpf: "_qs, u"123"_qs } << u"FL_Cpf"_qs << u"123"_qs;
    QTest::newRow("first non-blank wins")
        << false << L { u"cpf: "_qs, u"111"_qs, u"cpf: "_qs, u"123"_qs } << u"FL_Cpf"_qs << u"111"_qs;
    QTest::newRow("value kept untrimmed") << false << L { u"rg: "_qs, u"  12 "_qs } << u"FL_Rg"_qs << u"  12 "_qs;
    // "contrato" is the beginning of "contrato_tipo_trabalho", so a lookup by prefix would fill
    // the wrong field.
    QTest::newRow("contrato not tipo trabalho")
        << false << L { u"contrato: "_qs, u"C1"_qs } << u"FL_Contrato_Tipo_Trabalho"_qs << QString();
    QTest::newRow("contrato itself") << false << L { u"contrato: "_qs, u"C1"_qs } << u"FL_Contrato"_qs << u"C1"_qs;
    QTest::newRow("array label never matches")
        << false << L { u"cpf [0]"_qs, u""_qs, u"cpf: "_qs, u"9"_qs } << u"FL_Cpf"_qs << u"9"_qs;
    QTest::newRow("unicode kept") << false << L { u"funcionario: "_qs, u"João Ção 李"_qs } << u"FL_Funcionario"_qs
                                  << u"João Ção 李"_qs;
}

// Offers one pair as a listing's walk does: looked up by its name (a label is the name
// followed by ": "; any other label names no field) and its value read from a document.
static void offerPair(CapturedFields& f, bool cancelamento, const QString& label, const QString& value)
{
    // Stays null for a label that names no field. It is still passed to offer(), which is expected
    // to ignore it.
    CapturedFields::Member member = nullptr;
    if (label.endsWith(u": ")) {
        // Dropping two characters turns "status: " into "status". The bytes stay in a named
        // variable because the string_view below only points into them.
        const QByteArray name = label.chopped(2).toUtf8();
        const std::string_view n(name.constData(), std::size_t(name.size()));
        member = cancelamento ? CapturedFields::cancelamentoMemberForName(n) : CapturedFields::liberacaoMemberForName(n);
    }
    // Going through an array lets the JSON writer do the quoting and escaping; the value is then
    // element 0 of the root.
    const QByteArray json = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    const JsonDocumentPtr doc = JsonDocument::parse(std::string_view(json.constData(), std::size_t(json.size())));
    // Inside a helper QVERIFY leaves only the helper: the test is marked as failed, but its caller
    // carries on.
    QVERIFY(doc);
    f.offer(member, *doc, doc->at(doc->root(), 0));
}

// Expands to one comparison per field. An empty or unknown name gives nullptr, which nameLookup()
// relies on for its "no such field" rows.
static CapturedFields::Member memberByName(const QString& name)
{
#define KV_MEMBER_BY_NAME(member, key) \
    if (name == QLatin1String(#member)) \
        return &CapturedFields::member;
    KV_CANCELAMENTO_FIELDS(KV_MEMBER_BY_NAME)
    KV_LIBERACAO_FIELDS(KV_MEMBER_BY_NAME)
#undef KV_MEMBER_BY_NAME
    return nullptr;
}

// Unlike memberByName(), an unknown name ends the program, so a misspelt field in a row cannot
// pass for a blank one.
static QString fieldByName(const CapturedFields& f, const QString& name)
{
#define KV_FIELD_BY_NAME(member, key) \
    if (name == QLatin1String(#member)) \
        return f.member;
    KV_CANCELAMENTO_FIELDS(KV_FIELD_BY_NAME)
    KV_LIBERACAO_FIELDS(KV_FIELD_BY_NAME)
#undef KV_FIELD_BY_NAME
    qFatal("unknown field");
    return {};
}

void TestCapture::captureRule()
{
    QFETCH(bool, cancelamento);
    QFETCH(QStringList, pairs);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    CapturedFields f;
    // Takes the list two entries at a time, in order; a label without a value at the end would be
    // skipped.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        offerPair(f, cancelamento, pairs[i], pairs[i + 1]);
    QCOMPARE(fieldByName(f, field), expected);
}

void TestCapture::everyKeyReachesItsField_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("cancelamento");
// The key must be a string literal, because it is joined with ": " at compile time: "status"
// becomes "status: ". Each field yields one row named after its member.
#define KV_ROW_C(member, key) QTest::newRow(#member) << QStringLiteral(#member) << QStringLiteral(key ": ") << true;
#define KV_ROW_L(member, key) QTest::newRow(#member) << QStringLiteral(#member) << QStringLiteral(key ": ") << false;
    KV_CANCELAMENTO_FIELDS(KV_ROW_C)
    KV_LIBERACAO_FIELDS(KV_ROW_L)
#undef KV_ROW_C
#undef KV_ROW_L
}

void TestCapture::everyKeyReachesItsField()
{
    QFETCH(QString, member);
    QFETCH(QString, key);
    QFETCH(bool, cancelamento);
    CapturedFields f;
    offerPair(f, cancelamento, key, u"v"_qs);
    QCOMPARE(fieldByName(f, member), u"v"_qs);
    // Exactly one field of the 59 was touched.
    int filled = 0;
// Counting over both lists catches a value that reached a second field, which the comparison above
// would miss.
#define KV_COUNT(m, k) filled += f.m.isEmpty() ? 0 : 1;
    KV_CANCELAMENTO_FIELDS(KV_COUNT)
    KV_LIBERACAO_FIELDS(KV_COUNT)
#undef KV_COUNT
    QCOMPARE(filled, 1);
}

// A name reaches the field whose key is the name followed by ": ", exactly, and no other.
void TestCapture::nameLookup_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("liberacao");
    QTest::addColumn<QString>("cancelamento");
    // An empty member name in either column means that the lookup must return null there.
    QTest::newRow("in both") << QByteArray("status") << u"FL_Status"_qs << u"FC_Status"_qs;
    QTest::newRow("capital") << QByteArray("Status") << QString() << QString();
    QTest::newRow("clearances only") << QByteArray("cpf") << u"FL_Cpf"_qs << QString();
    QTest::newRow("empty") << QByteArray() << QString() << QString();
    QTest::newRow("long") << QByteArray("contrato_tipo_trabalho") << u"FL_Contrato_Tipo_Trabalho"_qs << QString();
    // Names are matched without trimming, so "rg " does not find the field for "rg".
    QTest::newRow("trailing space") << QByteArray("rg ") << QString() << QString();
    QTest::newRow("checklist ID") << QByteArray("id_check_list") << u"FL_Id_Check_List"_qs << u"FC_Id_Check_List"_qs;
    QTest::newRow("cancellations only") << QByteArray("data_cancelamento") << QString() << u"FC_Data_Cancelamento"_qs;
    QTest::newRow("longest") << QByteArray("nome_grupo_fornecedor_titular") << u"FL_Nome_Grupo_Fornecedor_Titular"_qs
                             << QString();
    QTest::newRow("unknown") << QByteArray("x") << QString() << QString();
    QTest::newRow("the label itself") << QByteArray("status: ") << QString() << QString();
    QTest::newRow("label of an empty name") << QByteArray(": ") << QString() << QString();
}

void TestCapture::nameLookup()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, liberacao);
    QFETCH(QString, cancelamento);
    const std::string_view n(name.constData(), std::size_t(name.size()));
    QCOMPARE(CapturedFields::liberacaoMemberForName(n), memberByName(liberacao));
    QCOMPARE(CapturedFields::cancelamentoMemberForName(n), memberByName(cancelamento));
}

void TestCapture::clearEmptiesAll59()
{
    CapturedFields f;
// Each field is filled first, so one that clear() forgets shows up in the count below: a single
// omission gives 1 instead of 0.
#define KV_FILL(m, k) f.m = QStringLiteral("x");
    KV_CANCELAMENTO_FIELDS(KV_FILL)
    KV_LIBERACAO_FIELDS(KV_FILL)
#undef KV_FILL
    f.clear();
    int filled = 0;
#define KV_COUNT(m, k) filled += f.m.isEmpty() ? 0 : 1;
    KV_CANCELAMENTO_FIELDS(KV_COUNT)
    KV_LIBERACAO_FIELDS(KV_COUNT)
#undef KV_COUNT
    QCOMPARE(filled, 0);
}

void TestCapture::documentValuesWrittenInPlace_data()
{
    // One JSON value; the text expected (for strings, when none is given: what QString::fromUtf8
    // makes of the document's text, so repaired bytes read the same as ever).
    QTest::addColumn<QByteArray>("json");
    // Despite its name it holds the expected text of any value. Left null, the test works out a
    // string's text itself; for other kinds null stands for an empty result.
    QTest::addColumn<QString>("number");
    QTest::newRow("accents") << QByteArray(R"("Jo\u00e3o Conceição")") << QString();
    // This row and the next spell out their text because QString::fromUtf8 drops a leading
    // byte-order mark, so it cannot supply the expected value.
    QTest::newRow("byte-order mark opening the value kept") << QByteArray("\"\xEF\xBB\xBFx\"") << u"\uFEFFx"_qs;
    QTest::newRow("byte-order mark alone kept") << QByteArray("\"\xEF\xBB\xBF\"") << u"\uFEFF"_qs;
    // 0xC3 opens a two-byte sequence but "(" cannot continue it, and 0xFF never occurs in UTF-8.
    QTest::newRow("bad bytes") << QByteArray("\"a\xC3(b\xFF\"") << QString();
    QTest::newRow("lone surrogate escape") << QByteArray(R"("\udc00z")") << QString();
    // The two escapes form one code point, U+1F600, which a QString holds as two UTF-16 units.
    QTest::newRow("pair beyond the BMP") << QByteArray(R"("\ud83d\ude00 ok")") << QString();
    QTest::newRow("empty string") << QByteArray(R"("")") << QString();
    // Short plain ASCII is widened byte by byte; the rest goes through the decoder: both must
    // read as QString::fromUtf8 does, on either side of the length where one hands over.
    QTest::newRow("plain ASCII") << QByteArray(R"("2024-05-01T08:00:00 Z-17/b")") << QString();
    QTest::newRow("control escape and DEL") << QByteArray("\"a\\u0001b\x7F\"") << QString();
    QTest::newRow("ASCII of 256 bytes") << "\"" + QByteArray(256, 'k') + "\"" << QString();
    QTest::newRow("ASCII of 257 bytes") << "\"" + QByteArray(257, 'k') + "\"" << QString();
    // The accent takes two bytes, so the text is 256 bytes long: as long as the first of the two
    // rows above, but not pure ASCII.
    QTest::newRow("254 ASCII bytes and an accent")
        << "\"" + QByteArray(254, 'k') + "\xC3\xA9\"" << QString();
    QTest::newRow("accent first, then ASCII") << QByteArray("\"\xC3\xA9t\xC3\xA9 2024\"") << QString();
    QTest::newRow("integer") << QByteArray("5185") << u"5185"_qs;
    QTest::newRow("negative integer") << QByteArray("-42") << u"-42"_qs;
    // The sign of a zero is dropped.
    QTest::newRow("minus zero") << QByteArray("-0") << u"0"_qs;
    QTest::newRow("15-digit integer") << QByteArray("999999999999999") << u"999999999999999"_qs;
    // This is 2^53 + 1, which a double cannot hold: read through one, it would come out as
    // 9007199254740992.
    QTest::newRow("16-digit integer") << QByteArray("9007199254740993") << u"9007199254740993"_qs;
    QTest::newRow("exponent") << QByteArray("1e3") << u"1000"_qs;
    QTest::newRow("64-bit integer") << QByteArray("12345678901234567") << u"12345678901234567"_qs;
    // A decimal is rewritten from its value and not copied from the document, so the trailing zero
    // goes.
    QTest::newRow("decimal") << QByteArray("1.50") << u"1.5"_qs;
    QTest::newRow("true") << QByteArray("true") << u"true"_qs;
    QTest::newRow("false") << QByteArray("false") << u"false"_qs;
    QTest::newRow("null") << QByteArray("null") << u"null"_qs;
    // An object has no text of its own: it is not a string and the column is null, so an empty
    // result is expected.
    QTest::newRow("object") << QByteArray(R"({"a":1})") << QString();
}

void TestCapture::documentValuesWrittenInPlace()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, number);
    const QByteArray text = "[" + json + "]";
    const JsonDocumentPtr doc = JsonDocument::parse(std::string_view(text.constData(), std::size_t(text.size())));
    QVERIFY(doc);
    const JsonDocument::Index value = doc->at(doc->root(), 0);
    const std::string_view raw = doc->text(value);
    // Tests for null and not for empty, because null is the mark for "no text given in the row".
    // Only strings are computed; other kinds take the column as it is.
    const QString expected = doc->kind(value) == JsonKind::String && number.isNull()
        ? QString::fromUtf8(raw.data(), qsizetype(raw.size()))
        : number;
    QCOMPARE(valueText(*doc, value), expected);

    // Over a longer text of its own: nothing of it is left behind.
    QString own = u"a much longer text left from the record before"_qs;
    assignValueText(own, *doc, value);
    QCOMPARE(own, expected);
    // Over a text it shares: the other holder keeps its text.
    const QString other = u"shared text"_qs;
    // Copying a QString shares its buffer until one side changes it, so a value written in place
    // must first detach from the other holder.
    QString shared = other;
    assignValueText(shared, *doc, value);
    QCOMPARE(shared, expected);
    QCOMPARE(other, u"shared text"_qs);

    // Through the capture rule, after a clear: the same text, and only into a blank field.
    CapturedFields f;
    // The added "x" makes the field non-empty even in rows whose text is empty, so clear() always
    // has something to remove.
    f.FL_Funcionario = own + u"x"_qs;
    f.clear();
    f.offer(&CapturedFields::FL_Funcionario, *doc, value);
    QCOMPARE(f.FL_Funcionario, expected);
    // FL_Status already holds text, so offering the value must leave it alone, whatever the row's
    // value is.
    f.FL_Status = u"kept"_qs;
    f.offer(&CapturedFields::FL_Status, *doc, value);
    QCOMPARE(f.FL_Status, u"kept"_qs);
}

// No application object is created, so these tests cannot rely on an event loop. The class is
// declared in a source file, which is why its moc output is included below.
QTEST_APPLESS_MAIN(TestCapture)
#include "test_capture.moc"
