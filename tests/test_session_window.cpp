// The real window, offscreen, with a manual clock: the session's clock never takes the operator's
// work (a dialog, a menu, an edit, a login made in the last seconds), and the window says what it
// does (an answer other than 200, a request that can be cancelled from any page).
#include "WindowFixture.h"

#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/GridHeaderView.h"
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"
#include "present/TextSaver.h"
#include "records/ResultTable.h"
#include "service/RestResponse.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

using kvtest::child;
using kvtest::clickButton;
using kvtest::WindowFixture;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

constexpr qint64 kPastTheTenMinutes = 11 * 60 * 1000;

// Runs `check` once, from the event loop that is running when `open` holds: inside a modal
// dialog's or a menu's own loop as well as in the test's. `check` ends what was opened.
std::shared_ptr<bool> onceOpen(QObject* owner, std::function<bool()> open, std::function<void()> check)
{
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer(owner);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, open, check, ran] {
        if (*ran || !open())
            return;
        *ran = true;
        timer->stop();
        check();
    });
    timer->start();
    return ran;
}

// Clearances over the sandbox's whole period, so the listing returns records.
void widenPeriod(TmainForm_frm* w, WindowFixture& f)
{
    child<QDateEdit>(w, "ddtDtInicialLiberacoes")
        ->setDate(QDate::fromString(QString::fromStdString(f.sandbox().firstDate()), Qt::ISODate));
    child<QDateEdit>(w, "ddtDtFinalLiberacoes")
        ->setDate(QDate::fromString(QString::fromStdString(f.sandbox().baseDate()), Qt::ISODate));
}

QByteArray windows1252Lines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines)
        out += kv::TextSaver::encodeWindows1252(line) + "\r\n";
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestSessionWindow : public QObject {
    Q_OBJECT
private slots:
    void expiryWaitsForTheSaveDialog_data();
    void expiryWaitsForTheSaveDialog();
    void expiryWaitsForMenusPopupsAndEdits_data();
    void expiryWaitsForMenusPopupsAndEdits();
    void loginInTheSessionsLastSeconds_data();
    void loginInTheSessionsLastSeconds();
    void answerOtherThan200SaysTheListWasNotLoaded_data();
    void answerOtherThan200SaysTheListWasNotLoaded();
    void cancelIsInSightOnEveryCentralPage_data();
    void cancelIsInSightOnEveryCentralPage();
    void everyAnswerStartsAtTheLeftEdge();
};

void TestSessionWindow::expiryWaitsForTheSaveDialog_data()
{
    QTest::addColumn<int>("type"); // 0: the pane's text, 1: the answer as it came
    QTest::addColumn<bool>("devWorkstation"); // there the reset logs in again at once
    QTest::newRow("text") << 0 << false;
    QTest::newRow("answer as it came") << 1 << false;
    QTest::newRow("text, developer workstation") << 0 << true;
    QTest::newRow("answer as it came, developer workstation") << 1 << true;
}

// The operator opens the save dialog on a listing; the session's time runs out while the dialog
// is open. The reset waits for the dialog, and the file holds what the operator saw.
void TestSessionWindow::expiryWaitsForTheSaveDialog()
{
    QFETCH(int, type);
    QFETCH(bool, devWorkstation);
    WindowFixture::Options options;
    options.manualClock = true;
    if (devWorkstation)
        options.devWorkstation = options.hostName = u("KV-DEV-01");
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    if (!devWorkstation)
        QVERIFY(f.loginAndListUnits());
    widenPeriod(w, f);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    auto* pane = child<kv::CodePane>(w, "memResponse");
    const QStringList seen = pane->allLines();
    QCOMPARE(seen.value(0), u("["));
    const QByteArray answer = QByteArray::fromStdString(w->flow().response().content());
    const int resets = w->resetCount();
    QSignalSpy attempts(child<QTimer>(w, "tmrIniciar"), &QTimer::timeout);
    QTemporaryDir dir;
    const QString path = dir.filePath(type == 0 ? u("visto.txt") : u("visto.json"));

    QString trouble = u("the dialog never opened");
    const auto ran = onceOpen(
        w, [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            const auto choose = qScopeGuard([&] {
                dialog->selectNameFilter(dialog->nameFilters().value(type));
                // The name typed, then Enter, as the operator does.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name) {
                    trouble = u("the dialog has no name edit");
                    dialog->reject();
                    return;
                }
                dialog->selectNameFilter(dialog->nameFilters().value(type));
                name->setText(path);
                QTest::keyClick(name, Qt::Key_Return);
            });
            f.clock()->advanceMs(kPastTheTenMinutes);
            auto* panel = child<QLabel>(w, "stbTimePanel1");
            if (!QTest::qWaitFor([&] { return panel->text() == u("Token expirou"); }, 5000))
                trouble = u("no expiry: ") + panel->text();
            else if (!QTest::qWaitFor([&] { return attempts.count() >= 3; }, 5000))
                trouble = u("the reset was not tried while the dialog was open");
            else if (w->resetCount() != resets)
                trouble = u("the reset ran inside the dialog");
            else
                trouble.clear();
        });
    kv::Dialogs::setAutoAnswer(false);
    const bool clicked = clickButton(w, "tbtSalvar");
    kv::Dialogs::setAutoAnswer(true);
    QVERIFY(clicked);
    QVERIFY(*ran);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    QCOMPARE(fileBytes(path), type == 0 ? windows1252Lines(seen) : answer);
    // Once the dialog has closed the reset runs, once.
    QTRY_COMPARE(w->resetCount(), resets + 1);
    QCOMPARE(w->flow().token().isEmpty(), !devWorkstation);
}

void TestSessionWindow::expiryWaitsForMenusPopupsAndEdits_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("the grid's context menu") << u("menu");
    QTest::newRow("a column's filter list") << u("filter list");
    QTest::newRow("a cell's editor") << u("editor");
}

void TestSessionWindow::expiryWaitsForMenusPopupsAndEdits()
{
    QFETCH(QString, what);
    WindowFixture::Options options;
    options.manualClock = true;
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    widenPeriod(w, f);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    auto* grid = child<kv::ResultGrid>(w, "cxgLiberacoes");
    QVERIFY(grid->proxy()->leafCount() > 0);
    child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(child<QWidget>(w, "tstDados"));
    QTreeView* view = grid->view();
    QTRY_VERIFY(view->isVisible());
    const int resets = w->resetCount();
    QSignalSpy attempts(child<QTimer>(w, "tmrIniciar"), &QTimer::timeout);

    const auto isOpen = [&] {
        return what == u("editor") ? grid->isEditing() : QApplication::activePopupWidget() != nullptr;
    };
    QString trouble = u("never opened");
    const auto ran = onceOpen(w, isOpen, [&] {
        const auto close = qScopeGuard([&] {
            QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                 : QApplication::focusWidget();
            QTest::keyClick(target, Qt::Key_Escape);
        });
        f.clock()->advanceMs(kPastTheTenMinutes);
        auto* panel = child<QLabel>(w, "stbTimePanel1");
        if (!QTest::qWaitFor([&] { return panel->text() == u("Token expirou"); }, 5000))
            trouble = u("no expiry");
        else if (!QTest::qWaitFor([&] { return attempts.count() >= 3; }, 5000))
            trouble = u("the reset was not tried");
        else if (w->resetCount() != resets || !isOpen())
            trouble = u("the reset ran under it");
        else
            trouble.clear();
    });
    const QModelIndex cell = grid->proxy()->leafIndex(0, 2);
    if (what == u("menu")) {
        // What a right click makes of itself on the way to the grid.
        const QPoint at = view->visualRect(cell).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &menu);
    } else if (what == u("filter list")) {
        kv::GridHeaderView* header = grid->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, header->filterButtonRect(2).center());
    } else {
        view->setFocus();
        view->setCurrentIndex(cell);
        QTest::keyClick(view, Qt::Key_F2);
    }
    QTRY_VERIFY(*ran);
    QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    QTRY_VERIFY(!isOpen());
    QTRY_COMPARE(w->resetCount(), resets + 1);
    QVERIFY(w->flow().token().isEmpty());
}

void TestSessionWindow::loginInTheSessionsLastSeconds_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the login goes through: its session is kept") << u("Velmor#2026") << true;
    QTest::newRow("the login is refused: the reset runs") << u("errada") << false;
}

// Half a second is left when the operator logs in again; the answer takes longer, so the clock
// expires the old session while the login runs.
void TestSessionWindow::loginInTheSessionsLastSeconds()
{
    QFETCH(QString, password);
    QFETCH(bool, kept);
    WindowFixture::Options options;
    options.manualClock = true;
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.login());
    const int resets = w->resetCount();
    f.clock()->advanceMs(10 * 60 * 1000 - 500);
    child<QLineEdit>(w, "edtSenha")->setText(password);
    f.sandbox().setFault("Login", velmor::Fault::delay(1500));
    bool expiredMeanwhile = false;
    auto* panel = child<QLabel>(w, "stbTimePanel1");
    const auto ran = onceOpen(w, [w] { return w->requestRunning(); }, [&] {
        f.clock()->advanceMs(1000);
        expiredMeanwhile = QTest::qWaitFor([&] { return panel->text() == u("Token expirou"); }, 5000);
    });
    QVERIFY(clickButton(w, "btnEnviarLogin"));
    QVERIFY(*ran);
    QVERIFY(expiredMeanwhile);
    // The reset the expiry asked for has had its turn.
    QTRY_VERIFY(!child<QTimer>(w, "tmrIniciar")->isActive());
    QCOMPARE(w->resetCount(), resets + (kept ? 0 : 1));
    QCOMPARE(w->flow().token().isEmpty(), !kept);
    QCOMPARE(w->flow().loggedIn(), kept);
    if (kept) {
        QCOMPARE(child<QTabWidget>(w, "pgcMain")->currentWidget(), child<QWidget>(w, "tstUnidades"));
        QCOMPARE(w->flow().session().tokenEnd(), f.clock()->now().addMSecs(10 * 60 * 1000));
        QTRY_VERIFY2(panel->text().startsWith(u("Token expira em: 00:")), qPrintable(panel->text()));
        QVERIFY(clickButton(w, "btnEnviarUnidades"));
        QVERIFY(!w->flow().unitList().isEmpty());
    } else {
        QCOMPARE(panel->text(), u("Token expira em:"));
    }
}

void TestSessionWindow::answerOtherThan200SaysTheListWasNotLoaded_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("clearances") << QByteArray("btnEnviarListarLiberacoes");
    QTest::newRow("cancellations") << QByteArray("btnEnviarListarCancelamentos");
    QTest::newRow("units") << QByteArray("btnEnviarUnidades");
}

// The service was restarted: the token the window holds is gone, and every list is answered 401.
void TestSessionWindow::answerOtherThan200SaysTheListWasNotLoaded()
{
    QFETCH(QByteArray, button);
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    widenPeriod(w, f);
    f.sandbox().revokeTokens();
    QVERIFY(clickButton(w, button.constData()));
    QCOMPARE(w->flow().response().statusCode(), 401);
    const QStringList lines = child<kv::CodePane>(w, "memResponse")->allLines();
    QVERIFY(lines.size() >= 2); // the error body, then the line
    QCOMPARE(lines.last(), u("A resposta veio com o status 401 (Unauthorized); a lista não foi carregada."));
    QCOMPARE(lines.count(lines.last()), 1);
    QCOMPARE(w->flow().liberacoesTable().rowCount() + w->flow().cancelamentosTable().rowCount(), 0);
    // Nothing else changes: the answer is an answer, no error line.
    for (const QString& line : lines)
        QVERIFY2(!line.startsWith(u("Erro ")), qPrintable(line));
}

void TestSessionWindow::cancelIsInSightOnEveryCentralPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("cancel"); // the button the operator sees there
    QTest::newRow("the request log") << u("tstLogAcao") << QByteArray("btnCancelarRequisicao");
    QTest::newRow("the grid") << u("tstDados") << QByteArray("btnCancelarRequisicao");
    QTest::newRow("the answer, under the busy animation") << u("tstResponse") << QByteArray("btnCancelar");
}

// The login and the units listing leave the central pages as they are: the operator who reads
// the log while a slow answer is awaited sees "Cancelar" there and stops the request.
void TestSessionWindow::cancelIsInSightOnEveryCentralPage()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, cancel);
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.login());
    auto* central = child<QTabWidget>(w, "pgcCentral");
    central->setCurrentWidget(child<QWidget>(w, page.toLatin1().constData()));
    f.sandbox().setFault("ListarUnidades", velmor::Fault::delay(8000));
    auto* corner = child<QPushButton>(w, "btnCancelarRequisicao");
    QVERIFY(!corner->isVisible());
    bool clicked = false;
    bool onlyOneInSight = false;
    const auto ran = onceOpen(w, [w] { return w->requestRunning(); }, [&] {
        onlyOneInSight = corner->isVisible() != child<QPushButton>(w, "btnCancelar")->isVisible();
        clicked = clickButton(w, cancel.constData());
    });
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    QVERIFY(*ran);
    QVERIFY(clicked);
    QVERIFY(onlyOneInSight);
    QCOMPARE(child<kv::CodePane>(w, "memResponse")->allLines().mid(
                 child<kv::CodePane>(w, "memResponse")->lineCount() - 2),
        (QStringList { u("Erro ao requisitar unidades!"),
            u("--> REST request failed: requisição cancelada pelo operador") }));
    QCOMPARE(central->currentWidget(), child<QWidget>(w, page.toLatin1().constData()));
    QVERIFY(!corner->isVisible());
    QVERIFY(!w->requestRunning());
}

// The operator reads a long line to its end; the next answer is shown from its left edge.
void TestSessionWindow::everyAnswerStartsAtTheLeftEdge()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    auto* pane = child<kv::CodePane>(w, "memResponse");
    QTRY_VERIFY(pane->isVisible());
    for (const char* button : { "btnEnviarListarLiberacoes", "btnEnviarUnidades", "btnEnviarLogout" }) {
        // A line far wider than the pane, scrolled to its end.
        pane->appendText(QString(4000, u'x'));
        QScrollBar* sideways = pane->horizontalScrollBar();
        sideways->setValue(sideways->maximum());
        QTRY_VERIFY(pane->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET) > 0);
        QVERIFY(clickButton(w, button));
        QCOMPARE(pane->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), 0L);
        QCOMPARE(sideways->value(), 0);
    }
}

QTEST_MAIN(TestSessionWindow)
#include "test_session_window.moc"
