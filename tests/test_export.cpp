// The formats of copy and export (tab-separated lines, CSV), the layout file's reading, and the
// folder a save dialog opens on.
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/ResultGrid.h"
#include "present/SavedFile.h"
#include "present/TextSaver.h"
#include "records/DelimitedText.h"
#include "records/ResultTable.h"
#include "window/LayoutState.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace kv;

namespace {
// Decodes a literal as UTF-8, so texts and paths with accents are compared as characters.
QString u(const char* s) { return QString::fromUtf8(s); }
}

// Qt Test runs each private slot as a test, and calls a slot ending in _data first to fill the
// table for its namesake, which then runs once for each row. The class has no fields, so nothing
// passes from one row or test to the next, and each test that touches the disk makes its own
// temporary folder.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    void fieldQuoting_data();
    void fieldQuoting();
    void csvBytes_data();
    void csvBytes();
    void csvWriterReportsARefusingDevice();
    void csvWriterSendsLargeTextsWhole();
    void layoutRoundTrip();
    void damagedLayout_data();
    void damagedLayout();
    void saveFolderExists();
    void savedFilesAreOwnerOnly_data();
    void savedFilesAreOwnerOnly();
    void layoutThatIsNoRegularFileIsRefused_data();
    void layoutThatIsNoRegularFileIsRefused();
};

// The expected text is the result of two steps. A value that a spreadsheet would evaluate gets an
// apostrophe in front, then the field is quoted if it holds the separator, a quote, a line feed or
// a carriage return. With the separator ";", =a;b first becomes '=a;b and then "'=a;b", so the
// apostrophe stands inside the quotes.
void TestExport::fieldQuoting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << u("Ana Souza") << u(";") << u("Ana Souza");
    // An empty value leaves nothing between two separators, not a pair of quotes.
    QTest::newRow("empty") << QString() << u(";") << QString();
    QTest::newRow("accents stay as they are") << u("Seção Área") << u(";") << u("Seção Área");
    QTest::newRow("separator") << u("a;b") << u(";") << u("\"a;b\"");
    // Quoting depends on the separator passed in, not on a fixed set of characters. The semicolon
    // row for tab-separated text shows the same from the other side.
    QTest::newRow("comma is no separator here") << u("a,b") << u(";") << u("a,b");
    // Quotes inside the value force the outer pair and are doubled themselves. The text therefore
    // ends in three quotes: two for the one after oi, and one that closes the field.
    QTest::newRow("quote doubled") << u("diz \"oi\"") << u(";") << u("\"diz \"\"oi\"\"\"");
    QTest::newRow("line feed") << u("a\nb") << u(";") << u("\"a\nb\"");
    QTest::newRow("carriage return") << u("a\rb") << u(";") << u("\"a\rb\"");
    QTest::newRow("spaces kept, unquoted") << u("  x  ") << u(";") << u("  x  ");
    QTest::newRow("tab in tab-separated text") << u("a\tb") << u("\t") << u("\"a\tb\"");
    QTest::newRow("semicolon in tab-separated text") << u("a;b") << u("\t") << u("a;b");
    // What a spreadsheet would evaluate stays text; plain numbers stay numbers.
    QTest::newRow("formula") << u("=1+2") << u(";") << u("'=1+2");
    QTest::newRow("formula calling out") << u("=HYPERLINK(\"http://x\")") << u(";")
                                         << u("\"'=HYPERLINK(\"\"http://x\"\")\"");
    QTest::newRow("plus") << u("+A1") << u(";") << u("'+A1");
    QTest::newRow("minus") << u("-2+3") << u(";") << u("'-2+3");
    QTest::newRow("at") << u("@SUM(A1:A9)") << u(";") << u("'@SUM(A1:A9)");
    // The guard looks at the first character, so a leading tab gets the apostrophe although the
    // equals sign comes second. The tab is no separator here, so no quotes follow; in the next row
    // it is one, and both steps apply.
    QTest::newRow("leading tab") << u("\t=1") << u(";") << u("'\t=1");
    QTest::newRow("leading tab, tab-separated") << u("\t=1") << u("\t") << u("\"'\t=1\"");
    QTest::newRow("leading carriage return") << u("\r=1") << u(";") << u("\"'\r=1\"");
    QTest::newRow("formula with the separator") << u("=a;b") << u(";") << u("\"'=a;b\"");
    QTest::newRow("formula in tab-separated text") << u("=1+2") << u("\t") << u("'=1+2");
    // A sign alone has no digit after it, so it does not count as a number and is guarded.
    QTest::newRow("a lone minus") << u("-") << u(";") << u("'-");
    // The spaces and the hyphen keep this from being a plain number, while +55 two rows below
    // passes unchanged.
    QTest::newRow("phone number with its sign") << u("+55 11 98765-4321") << u(";") << u("'+55 11 98765-4321");
    QTest::newRow("negative number") << u("-5") << u(";") << u("-5");
    QTest::newRow("signed number") << u("+55") << u(";") << u("+55");
    // Either a comma or a point may divide the decimals, but a digit must stand before it: -.5
    // below is guarded.
    QTest::newRow("decimal comma") << u("-1,50") << u(";") << u("-1,50");
    QTest::newRow("decimal point") << u("+0.5") << u("\t") << u("+0.5");
    QTest::newRow("sign and a point only") << u("-.5") << u(";") << u("'-.5");
    QTest::newRow("exponent is no plain number") << u("-1e5") << u(";") << u("'-1e5");
    QTest::newRow("equals inside stays") << u("a=b") << u(";") << u("a=b");
}

void TestExport::fieldQuoting()
{
    QFETCH(QString, value);
    QFETCH(QString, separator);
    QFETCH(QString, written);
    // The field must be added after what the text already holds. An appendField that replaced its
    // target would lose the x.
    QString out = u("x");
    DelimitedText::appendField(out, value, separator.at(0));
    QCOMPARE(out, u("x") + written);
}

// The expected bytes show the whole frame: the three-byte UTF-8 mark first, ";" between fields and
// CR LF after each row, the last one included. In these literals a \x escape swallows every hex
// digit after it, so the text right behind the mark must not begin with 0-9 or a-f in either case.
void TestExport::csvBytes_data()
{
    QTest::addColumn<QStringList>("rows"); // cells joined by "|"
    QTest::addColumn<QByteArray>("bytes");
    // The mark is written even when no field or row was added.
    QTest::newRow("nothing but the mark") << QStringList {} << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("two rows, CR LF after each")
        << QStringList { u("ID|Nome"), u("7|Ana") } << QByteArray("\xEF\xBB\xBFID;Nome\r\n7;Ana\r\n");
    QTest::newRow("accent as UTF-8") << QStringList { u("Seção") } << QByteArray("\xEF\xBB\xBFSe\xC3\xA7\xC3\xA3o\r\n");
    QTest::newRow("quoted fields") << QStringList { u("a;b|\"q\"|c") }
                                   << QByteArray("\xEF\xBB\xBF\"a;b\";\"\"\"q\"\"\";c\r\n");
    // Two bars divide three empty cells, which gives two separators and the row's end.
    QTest::newRow("empty cells") << QStringList { u("||") } << QByteArray("\xEF\xBB\xBF;;\r\n");
}

void TestExport::csvBytes()
{
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, bytes);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    CsvWriter csv(&buffer);
    for (const QString& row : rows) {
        // The split keeps empty parts, which the row of empty cells needs. A test cell can't
        // itself hold a bar.
        for (const QString& cell : row.split(u'|'))
            csv.field(cell);
        csv.endRow();
    }
    // The bytes are compared only after flush, whose result also tells whether the device took
    // them.
    QVERIFY(csv.flush());
    QCOMPARE(buffer.data(), bytes);
}

// A buffer opened for reading only refuses each write. The calls to field and endRow are not
// checked, so the failure has to be kept until flush returns it, and ok must still report it
// afterwards.
void TestExport::csvWriterReportsARefusingDevice()
{
    QBuffer readOnly;
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    CsvWriter csv(&readOnly);
    csv.field(u("a"));
    csv.endRow();
    QVERIFY(!csv.flush());
    QVERIFY(!csv.ok());
}

void TestExport::csvWriterSendsLargeTextsWhole()
{
    // More than one buffer's worth: every row arrives, in order, nothing doubled.
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    CsvWriter csv(&buffer);
    // The letter takes two bytes in UTF-8, so a character split badly between two portions would
    // show up once the bytes are decoded.
    const QString cell(300, u'ç');
    const int rows = 8000; // about 2.4 million characters
    for (int i = 0; i < rows; ++i) {
        csv.field(QString::number(i));
        csv.field(cell);
        csv.endRow();
    }
    QVERIFY(csv.flush());
    // The first three bytes are the mark. The CR LF after the last row leaves one empty entry at
    // the end of the split, hence rows + 1, or 8001 entries.
    const QStringList lines = QString::fromUtf8(buffer.data().mid(3)).split(u("\r\n"));
    QCOMPARE(lines.size(), rows + 1);
    // Samples rows 0, 997, 1994 and so on up to 7976. The last row, 7999, is not a multiple of 997
    // and is checked on its own below.
    for (int i = 0; i < rows; i += 997)
        QCOMPARE(lines[i], QString::number(i) + u';' + cell);
    QCOMPARE(lines[rows - 1], QString::number(rows - 1) + u';' + cell);
}

// Fills the members that are compared afterwards, writes them, and reads them back from the file
// into a second object.
void TestExport::layoutRoundTrip()
{
    QTemporaryDir dir;
    // The layout's path is derived from that of the settings file: same folder, with -state.json
    // in place of .ini.
    const QString path = LayoutState::pathBeside(dir.filePath(u("korvantide.ini")));
    QCOMPARE(path, dir.filePath(u("korvantide-state.json")));
    QVERIFY(!LayoutState::read(path));

    LayoutState state;
    // The length is given because these are raw bytes, not text. The byte FF can't occur in UTF-8,
    // so the geometry survives only if the file encodes it.
    state.geometry = QByteArray("\x01\x02\xFFgeo", 6);
    state.windowState = QByteArray("ws");
    state.splitters.insert(u("Splitter8"), { 350, 560 });
    ResultGrid::ColumnLayout grid;
    // One column is hidden and the other shown, so a reader that gave both the same flag would
    // fail.
    grid.columns = { { u("Cpf"), 90, true }, { u("Id_Checklist"), 64, false } };
    grid.sortField = u("Funcionario");
    grid.sortOrder = Qt::DescendingOrder;
    state.grids.insert(u("cxgLiberacoes"), grid);
    state.saveFolder = u("/home/operador/Exportações");
    QVERIFY(state.write(path));

    const std::optional<LayoutState> read = LayoutState::read(path);
    QVERIFY(read);
    QCOMPARE(read->geometry, state.geometry);
    QCOMPARE(read->windowState, state.windowState);
    QCOMPARE(read->splitters, state.splitters);
    const ResultGrid::ColumnLayout back = read->grids.value(u("cxgLiberacoes"));
    QCOMPARE(back.columns.size(), 2);
    QCOMPARE(back.columns[0].field, u("Cpf"));
    QCOMPARE(back.columns[0].width, 90);
    QVERIFY(back.columns[0].hidden);
    QVERIFY(!back.columns[1].hidden);
    QCOMPARE(back.sortField, u("Funcionario"));
    QCOMPARE(back.sortOrder, Qt::DescendingOrder);
    QCOMPARE(read->saveFolder, state.saveFolder);

    // A folder that is not there yet is made; a path that cannot be written says so.
    QVERIFY(state.write(dir.filePath(u("new/folder/state.json"))));
    // A regular file takes the name the folder would need, so the folder can't be made, even by
    // root.
    QFile blocker(dir.filePath(u("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!state.write(dir.filePath(u("file/state.json")), &error));
    QVERIFY(!error.isEmpty());
}

// A single bad value makes read refuse the whole file instead of dropping that part. Most rows
// start from the same valid head, so that format and version are not what fails.
void TestExport::damagedLayout_data()
{
    QTest::addColumn<QByteArray>("text");
    // Ends inside an open object after a comma: each row adds its own member and, unless it is
    // meant to be cut short, the closing brace.
    const QByteArray head = "{\"format\":\"korvantide-layout\",\"version\":1,";
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("cut short") << QByteArray(head + "\"splitters\":{\"Splitter8\":[3");
    QTest::newRow("an array") << QByteArray("[1,2]");
    QTest::newRow("another format") << QByteArray("{\"format\":\"x\",\"version\":1}");
    QTest::newRow("another version") << QByteArray("{\"format\":\"korvantide-layout\",\"version\":2}");
    // QByteArray's default base64 decoding skips foreign characters and would turn this into empty
    // bytes without an error, so the row needs a strict check.
    QTest::newRow("geometry not base64") << QByteArray(head + "\"geometry\":\"***\"}");
    QTest::newRow("geometry a number") << QByteArray(head + "\"geometry\":5}");
    QTest::newRow("splitter size negative") << QByteArray(head + "\"splitters\":{\"Splitter8\":[-3,9]}");
    // JSON has one number type, so the reader must check that a size is whole before it becomes an
    // int.
    QTest::newRow("splitter size a fraction") << QByteArray(head + "\"splitters\":{\"Splitter8\":[3.5,9]}");
    QTest::newRow("splitters a list") << QByteArray(head + "\"splitters\":[1]}");
    QTest::newRow("width zero") << QByteArray(
        head + "\"grids\":{\"g\":{\"columns\":[{\"field\":\"A\",\"width\":0,\"hidden\":false}]}}");
    // A thousand million still fits in a 32-bit int, so it must be refused by an upper limit on
    // the width, not by overflow.
    QTest::newRow("width huge") << QByteArray(
        head + "\"grids\":{\"g\":{\"columns\":[{\"field\":\"A\",\"width\":1e9,\"hidden\":false}]}}");
    QTest::newRow("width a text") << QByteArray(
        head + "\"grids\":{\"g\":{\"columns\":[{\"field\":\"A\",\"width\":\"9\",\"hidden\":false}]}}");
    QTest::newRow("hidden not a boolean")
        << QByteArray(head + "\"grids\":{\"g\":{\"columns\":[{\"field\":\"A\",\"width\":9,\"hidden\":1}]}}");
    QTest::newRow("field empty") << QByteArray(
        head + "\"grids\":{\"g\":{\"columns\":[{\"field\":\"\",\"width\":9,\"hidden\":false}]}}");
    QTest::newRow("column not an object") << QByteArray(head + "\"grids\":{\"g\":{\"columns\":[7]}}");
    QTest::newRow("no columns") << QByteArray(head + "\"grids\":{\"g\":{}}");
    QTest::newRow("save folder a number") << QByteArray(head + "\"saveFolder\":7}");
    QTest::newRow("save folder too long") << QByteArray(head + "\"saveFolder\":\"" + QByteArray(5000, 'a') + "\"}");
    QTest::newRow("sort order unknown") << QByteArray(
        head + "\"grids\":{\"g\":{\"columns\":[],\"sort\":{\"field\":\"A\",\"order\":\"up\"}}}");
}

void TestExport::damagedLayout()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(u("korvantide-state.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QVERIFY(!LayoutState::read(path));

    // The same file made sound is read, so each case fails for its own fault only.
    QVERIFY(LayoutState::read(dir.filePath(u("none.json"))) == std::nullopt);
    // Written to the same path, which shows that the refusal came from the content. This text has
    // no geometry and no saveFolder, so a file without them must still be read.
    QFile sound(path);
    QVERIFY(sound.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sound.write("{\"format\":\"korvantide-layout\",\"version\":1,\"grids\":{\"g\":{\"columns\":[{\"field\":\"A\","
                "\"width\":9,\"hidden\":true}],"
                "\"sort\":{\"field\":\"A\",\"order\":\"desc\"}}},\"splitters\":{\"Splitter8\":[3,9]}}");
    sound.close();
    QVERIFY(LayoutState::read(path));
}

void TestExport::saveFolderExists()
{
    QTemporaryDir dir;
    QCOMPARE(Dialogs::saveFolder(dir.path()), QDir(dir.path()).absolutePath());
    // A folder that is not there is never offered; an existing one takes its place.
    const QString missing = dir.filePath(u("Documentos que não existem"));
    // Which folder takes the place of the missing one depends on the machine, so the test asks
    // only that it exists and is another one.
    const QString chosen = Dialogs::saveFolder(missing);
    QVERIFY(chosen != missing);
    QVERIFY(QFileInfo(chosen).isDir());
    // A file is no folder either.
    QFile file(dir.filePath(u("a-file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFileInfo(Dialogs::saveFolder(file.fileName())).isDir());
}

void TestExport::savedFilesAreOwnerOnly_data()
{
    QTest::addColumn<QString>("kind"); // what is saved
    QTest::addColumn<bool>("existing"); // over a file others could read
    QTest::addColumn<int>("umask");
    // Three rows for each kind. A file created with the usual 0666 would end as 0644 under umask
    // 022 and stay 0666 under umask 0, so both new-file rows fail unless the mode is set on
    // purpose.
    for (const char* kind : { "pane text", "answer as sent", "CSV export" }) {
        QTest::addRow("%s, new file", kind) << u(kind) << false << 022;
        QTest::addRow("%s, new file, umask 0", kind) << u(kind) << false << 0;
        QTest::addRow("%s, over a file of mode 0644", kind) << u(kind) << true << 022;
    }
}

// Every kind of file the operator saves holds records with personal documents: only its owner may
// read or write it, whatever the umask or the mode of the file it replaces.
void TestExport::savedFilesAreOwnerOnly()
{
    QFETCH(QString, kind);
    QFETCH(bool, existing);
    QFETCH(int, umask);
    QTemporaryDir dir;
    const QString path = dir.filePath(u("saved.out"));
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old text");
        old.close();
        // Sets the old mode outright, since the umask the test was started with could have made it
        // narrower.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    }
    // The umask belongs to the whole process. It is put back before the next check, because a
    // failing QVERIFY returns from the function at once and would leave it changed for later
    // tests. The leading colons reach the system call behind the local variable of the same name.
    const mode_t previous = ::umask(mode_t(umask));
    QString error;
    bool written = false;
    QByteArray expected;
    if (kind == u("pane text")) {
        CodePane pane;
        pane.appendText(u("CPF 123.456.789-09"));
        written = TextSaver::writePane(path, pane, &error);
        expected = "CPF 123.456.789-09";
    } else if (kind == u("answer as sent")) {
        written = TextSaver::writeBytes(path, R"([{"cpf":"12345678909"}])", &error);
        expected = R"([{"cpf":"12345678909"}])";
    } else {
        // The export needs a posted record: append opens it, assign fills it by column position,
        // and post completes it.
        ResultTable table(u("t"), { ResultColumn { u("Id"), u("Id") }, ResultColumn { u("CPF"), u("CPF") } });
        table.setIndexFieldNames(u("Id"));
        table.append();
        table.assign(0, u("1"));
        table.assign(1, u("12345678909"));
        table.post();
        ResultGrid grid(ResultGrid::Kind::Liberacoes, &table);
        written = grid.exportCsv(path, &error);
        expected = "12345678909";
    }
    ::umask(previous);
    QVERIFY2(written, qPrintable(error));
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // Comparing octal text makes a failure readable, as 644 against 600.
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(SavedFile::kMode, 8));
    // Pins the constant itself, or a looser value there would loosen the comparison above along
    // with the code.
    QCOMPARE(SavedFile::kMode, 0600u);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QVERIFY2(bytes.contains(expected), bytes.constData());
    // The old content must be replaced, not added to.
    QVERIFY(!bytes.contains("old text"));
}

void TestExport::layoutThatIsNoRegularFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // empty: passed over without a word
    QTest::newRow("a FIFO") << u("fifo") << u("não é um arquivo comum");
    QTest::newRow("a link to /dev/zero") << u("zero") << u("não é um arquivo comum");
    QTest::newRow("a folder") << u("folder") << u("não é um arquivo comum");
    QTest::newRow("larger than 1 MiB") << u("large") << u("passa do limite de 1048576 bytes");
    QTest::newRow("missing") << u("missing") << QString();
    QTest::newRow("damaged, a regular file") << u("damaged") << QString();
}

// Read at start-up: a FIFO would hang the window, a device end it. Neither is read.
void TestExport::layoutThatIsNoRegularFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(u("korvantide-state.json"));
    if (kind == u("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == u("zero"))
        QVERIFY(QFile::link(u("/dev/zero"), path));
    else if (kind == u("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind != u("missing")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the limit, 1048577 in all. The damaged file is JSON cut short: it is
        // refused too, but with no message.
        file.write(kind == u("large") ? QByteArray((1 << 20) + 1, ' ') : QByteArray("{\"format\":"));
        file.close();
    }
    QString refused;
    // Opening a FIFO for reading waits for a writer, and none exists here, so read has to find out
    // the file's type without such an open.
    QVERIFY(!LayoutState::read(path, &refused));
    // The whole message is compared, path included. Its ending differs: the size refusal closes at
    // once, while the others first name the types that are not accepted.
    if (refusal.isEmpty())
        QCOMPARE(refused, QString());
    else
        QCOMPARE(refused,
            u("o arquivo de layout %1 ").arg(path) + refusal
                + (kind == u("large") ? u("; foi ignorado") : u(" (FIFO, dispositivo ou pasta); foi ignorado")));
}

QTEST_MAIN(TestExport)
#include "test_export.moc"
