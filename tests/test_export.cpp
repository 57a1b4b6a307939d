// The formats of copy and export (tab-separated lines, CSV), the layout file's reading, and the
// folder a save dialog opens on.
#include "present/Dialogs.h"
#include "records/DelimitedText.h"
#include "window/LayoutState.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kv;

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
}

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
};

void TestExport::fieldQuoting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << u("Ana Souza") << u(";") << u("Ana Souza");
    QTest::newRow("empty") << QString() << u(";") << QString();
    QTest::newRow("accents stay as they are") << u("Seção Área") << u(";") << u("Seção Área");
    QTest::newRow("separator") << u("a;b") << u(";") << u("\"a;b\"");
    QTest::newRow("comma is no separator here") << u("a,b") << u(";") << u("a,b");
    QTest::newRow("quote doubled") << u("diz \"oi\"") << u(";") << u("\"diz \"\"oi\"\"\"");
    QTest::newRow("line feed") << u("a\nb") << u(";") << u("\"a\nb\"");
    QTest::newRow("carriage return") << u("a\rb") << u(";") << u("\"a\rb\"");
    QTest::newRow("spaces kept, unquoted") << u("  x  ") << u(";") << u("  x  ");
    QTest::newRow("tab in tab-separated text") << u("a\tb") << u("\t") << u("\"a\tb\"");
    QTest::newRow("semicolon in tab-separated text") << u("a;b") << u("\t") << u("a;b");
}

void TestExport::fieldQuoting()
{
    QFETCH(QString, value);
    QFETCH(QString, separator);
    QFETCH(QString, written);
    QString out = u("x");
    DelimitedText::appendField(out, value, separator.at(0));
    QCOMPARE(out, u("x") + written);
}

void TestExport::csvBytes_data()
{
    QTest::addColumn<QStringList>("rows"); // cells joined by "|"
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing but the mark") << QStringList {} << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("two rows, CR LF after each")
        << QStringList { u("ID|Nome"), u("7|Ana") } << QByteArray("\xEF\xBB\xBFID;Nome\r\n7;Ana\r\n");
    QTest::newRow("accent as UTF-8") << QStringList { u("Seção") } << QByteArray("\xEF\xBB\xBFSe\xC3\xA7\xC3\xA3o\r\n");
    QTest::newRow("quoted fields") << QStringList { u("a;b|\"q\"|c") }
                                   << QByteArray("\xEF\xBB\xBF\"a;b\";\"\"\"q\"\"\";c\r\n");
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
        for (const QString& cell : row.split(u'|'))
            csv.field(cell);
        csv.endRow();
    }
    QVERIFY(csv.flush());
    QCOMPARE(buffer.data(), bytes);
}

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
    const QString cell(300, u'ç');
    const int rows = 8000; // about 2.4 million characters
    for (int i = 0; i < rows; ++i) {
        csv.field(QString::number(i));
        csv.field(cell);
        csv.endRow();
    }
    QVERIFY(csv.flush());
    const QStringList lines = QString::fromUtf8(buffer.data().mid(3)).split(u("\r\n"));
    QCOMPARE(lines.size(), rows + 1);
    for (int i = 0; i < rows; i += 997)
        QCOMPARE(lines[i], QString::number(i) + u';' + cell);
    QCOMPARE(lines[rows - 1], QString::number(rows - 1) + u';' + cell);
}

void TestExport::layoutRoundTrip()
{
    QTemporaryDir dir;
    const QString path = LayoutState::pathBeside(dir.filePath(u("korvantide.ini")));
    QCOMPARE(path, dir.filePath(u("korvantide-state.json")));
    QVERIFY(!LayoutState::read(path));

    LayoutState state;
    state.geometry = QByteArray("\x01\x02\xFFgeo", 6);
    state.windowState = QByteArray("ws");
    state.splitters.insert(u("Splitter8"), { 350, 560 });
    ResultGrid::ColumnLayout grid;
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
    QFile blocker(dir.filePath(u("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!state.write(dir.filePath(u("file/state.json")), &error));
    QVERIFY(!error.isEmpty());
}

void TestExport::damagedLayout_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray head = "{\"format\":\"korvantide-layout\",\"version\":1,";
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("cut short") << QByteArray(head + "\"splitters\":{\"Splitter8\":[3");
    QTest::newRow("an array") << QByteArray("[1,2]");
    QTest::newRow("another format") << QByteArray("{\"format\":\"x\",\"version\":1}");
    QTest::newRow("another version") << QByteArray("{\"format\":\"korvantide-layout\",\"version\":2}");
    QTest::newRow("geometry not base64") << QByteArray(head + "\"geometry\":\"***\"}");
    QTest::newRow("geometry a number") << QByteArray(head + "\"geometry\":5}");
    QTest::newRow("splitter size negative") << QByteArray(head + "\"splitters\":{\"Splitter8\":[-3,9]}");
    QTest::newRow("splitter size a fraction") << QByteArray(head + "\"splitters\":{\"Splitter8\":[3.5,9]}");
    QTest::newRow("splitters a list") << QByteArray(head + "\"splitters\":[1]}");
    QTest::newRow("width zero") << QByteArray(
        head + "\"grids\":{\"g\":{\"columns\":[{\"field\":\"A\",\"width\":0,\"hidden\":false}]}}");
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
    const QString chosen = Dialogs::saveFolder(missing);
    QVERIFY(chosen != missing);
    QVERIFY(QFileInfo(chosen).isDir());
    // A file is no folder either.
    QFile file(dir.filePath(u("a-file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFileInfo(Dialogs::saveFolder(file.fileName())).isDir());
}

QTEST_MAIN(TestExport)
#include "test_export.moc"
