// The real main window, offscreen, against the sandbox service: start state, the seven flows,
// their failures, token expiry and the developer workstation.
#include "WindowFixture.h"

#include <httplib.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "present/BusyAnimation.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/GridHeaderView.h"
#include "present/ResultGrid.h"
#include "records/CapturedFields.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "service/Clock.h"
#include "service/RestResponse.h"
#include "window/RadioGroup.h"

#include <QApplication>
#include <QDateEdit>
#include <QRegularExpression>
#include <QFrame>
#include <QLabel>
#include <QValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QScreen>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

using kvtest::child;
using kvtest::clickButton;
using kvtest::pressUnreachable;
using kvtest::visibleTabs;
using kvtest::WindowFixture;

namespace {

// Decodes the literal as UTF-8, so accented captions such as "Liberações" compare equal to the
// window's text whatever the system's locale. The argument must be zero-terminated.
QString u(const char* s) { return QString::fromUtf8(s); }

QStringList paneLines(const kv::CodePane* pane) { return pane->allLines(); }

// A plain-HTTP stand-in for the service on loopback: it logs anyone in and answers the routes
// given to it with fixed bodies. Stopped and joined however the test ends.
class StubService {
public:
    // The routes are registered before the thread starts, so no request can meet a half-filled
    // route table. The port is bound here too, which makes baseUrl() usable as soon as the
    // constructor returns, while listening begins a little later on the thread; tests therefore
    // wait for isRunning() before they open a window.
    explicit StubService(const std::vector<std::pair<std::string, std::string>>& getRoutes)
    {
        // The handler reads nothing from the request, so whatever credentials the window sends are
        // accepted, and the token is the fixed text "tok".
        m_server.Post("/v1/Login", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"access_token":"tok"})", "application/json");
        });
        for (const auto& [path, body] : getRoutes) {
            // The init capture copies the body into the handler. The handler lives as long as the
            // server, while getRoutes is a temporary at the call sites, so a reference would
            // dangle by the first request.
            m_server.Get(path, [body = body](const httplib::Request&, httplib::Response& res) {
                res.set_content(body, "application/json");
            });
        }
        // Binding on the constructing thread fixes m_port before the server thread exists, so no
        // lock is needed to read it. A failed bind leaves a port that is not positive: no thread
        // is started, isRunning() stays false and the waiting test fails instead of hanging.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port > 0)
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~StubService()
    {
        // The thread sits in listen_after_bind() until the server is stopped, so stop() has to
        // come before join(). After a failed bind there is no thread to join, hence the joinable()
        // check. The join also has to end before m_server is destroyed, since the thread is using
        // it.
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The server thread's lambda holds this object's address, so the object must stay where it was
    // built and have one owner.
    StubService(const StubService&) = delete;
    StubService& operator=(const StubService&) = delete;

    // The port alone does not tell that the service answers: is_running() turns true only once the
    // thread has begun listening.
    bool isRunning() const { return m_port > 0 && m_server.is_running(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    // Zero until the constructor binds; isRunning() takes only a positive value for a bound port.
    int m_port = 0;
};

// Looks the caption up by page, so tests do not depend on tab positions. A page that is not in
// these tabs has index -1, for which Qt gives an empty caption, and the comparison then fails.
QString tabText(QTabWidget* tabs, QWidget* page) { return tabs->tabText(tabs->indexOf(page)); }

// Brings forward every page that holds the widget, as the operator does with the tabs.
void bringForward(QWidget* widget)
{
    // A QTabWidget keeps its pages in an inner QStackedWidget, so an ancestor is a page when its
    // parent is such a stack and the stack's parent is a tab widget. The walk goes on to the top,
    // which handles nested tabs: the inner page is selected first, then the page around it. It
    // starts at the parent, so a widget that is itself a page does not select itself.
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(p->parentWidget()))
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                tabs->setCurrentWidget(p);
    }
}

// Clearances over the sandbox's whole period, so listings return records.
void widenPeriod(TmainForm_frm* w, WindowFixture& f)
{
    // The sandbox names its dates as ISO text. A reset puts today into all four edits, so this has
    // to be called after the window has opened and before the listing; it sets the cancellations'
    // period as well as the clearances'.
    const QDate first = QDate::fromString(QString::fromStdString(f.sandbox().firstDate()), Qt::ISODate);
    const QDate last = QDate::fromString(QString::fromStdString(f.sandbox().baseDate()), Qt::ISODate);
    child<QDateEdit>(w, "ddtDtInicialLiberacoes")->setDate(first);
    child<QDateEdit>(w, "ddtDtFinalLiberacoes")->setDate(last);
    child<QDateEdit>(w, "ddtDtInicialCancelamentos")->setDate(first);
    child<QDateEdit>(w, "ddtDtFinalCancelamentos")->setDate(last);
}

} // namespace

// Qt Test runs the private slots one after another; a slot ending in _data fills the table for the
// slot of the same name, which then runs once for each row. Every test builds its own window, so
// none relies on what an earlier one left in its controls.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void firstStartShowsOnlyTheLoginPage();
    void loginUnitsListingsAndLogout();
    void cancellationsListingFillsItsGrid();
    void loginRefusedShowsTheAnswerAndKeepsTheSession();
    void unitsWithEmptyBodyHideTheListingPages();
    void unitListAnswers_data();
    void unitListAnswers();
    void listingAnsweredWithServerErrorReportsIt();
    void requestWithNoAnswerKeepsPreviousStatus();
    void markingWithInvalidIdFailsBeforeSending();
    void guardRefusesWithoutToken();
    void tokenExpiryReturnsToTheStartState();
    void developerWorkstationLogsInByItself();
    void loginEditHoldsCapitalsAndPasswordToggles();
    void loginEditConvertsAsEntered_data();
    void loginEditConvertsAsEntered();
    void statusPanelsStayWhileHovering_data();
    void statusPanelsStayWhileHovering();
    void opensMaximizedAndRestoresCentred();
    void sendStripsPlaceTheirButtons_data();
    void sendStripsPlaceTheirButtons();
    void listingPagesHoldTheirPagesOnALoweredPanel_data();
    void listingPagesHoldTheirPagesOnALoweredPanel();
    void unitListEditsTakeDigitsOnly_data();
    void unitListEditsTakeDigitsOnly();
    void dateEditsBlankUntilTheReset();
    void busyAnimationMovesDuringASlowRequest();
    void recordThatIsNoObjectStopsTheListing();
};

// Checks the window as open() leaves it, which is after the first reset: the date edits already
// hold today here, while dateEditsBlankUntilTheReset shows them blank before it.
void TestWindow::firstStartShowsOnlyTheLoginPage()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QCOMPARE(w->windowTitle(), u("Korvantide"));
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), QStringList { u("tstLogin") });
    QCOMPARE(child<QTabWidget>(w, "pgcMain")->currentWidget(), child<QWidget>(w, "tstLogin"));
    // Only the listing page of the clearances is offered. The marking buttons further down are
    // disabled, which is why the marking test goes through pressUnreachable.
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcLiberacoes")), QStringList { u("tstListarLiberacoes") });
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcCentral")).size(), 3);
    QCOMPARE(child<QTabWidget>(w, "pgcCentral")->currentWidget(), child<QWidget>(w, "tstResponse"));
    QCOMPARE(child<QLineEdit>(w, "edtLogin")->text(), u("OPERADOR"));
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->text(), u("Velmor#2026"));
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(w, "edtUrlBase")->text(), f.baseUrl());
    const QDate today = QDate::currentDate();
    for (QDateEdit* d : { child<QDateEdit>(w, "ddtDtInicialLiberacoes"), child<QDateEdit>(w, "ddtDtFinalLiberacoes"),
             child<QDateEdit>(w, "ddtDtInicialCancelamentos"), child<QDateEdit>(w, "ddtDtFinalCancelamentos") })
        QCOMPARE(d->date(), today);
    QCOMPARE(child<kv::RadioGroup>(w, "rdgStatusLiberacoes")->itemIndex(), 0);
    QCOMPARE(child<kv::CodePane>(w, "memResponse")->allLines(), f.resetLines()); // the reset's settings lines only
    QCOMPARE(child<kv::CodePane>(w, "memLog")->lineCount(), 0);
    QCOMPARE(child<QTreeView>(w, "trvArray")->model()->rowCount(), 0);
    QVERIFY(child<kv::ResultGrid>(w, "cxgLiberacoes")->isHidden());
    QVERIFY(child<kv::ResultGrid>(w, "cxgCancelamentos")->isHidden());
    QCOMPARE(child<QLabel>(w, "stbTimePanel0")->text(), u("Tempo de Resposta:"));
    QCOMPARE(child<QLabel>(w, "stbTimePanel1")->text(), u("Token expira em:"));
    QVERIFY(!child<QPushButton>(w, "btnEnviarMarcarLiberacoes")->isEnabled());
    QVERIFY(!child<QPushButton>(w, "btnEnviarMarcarCanc")->isEnabled());
    // Focus arrives through the event loop, hence the retry. A platform that never activates the
    // window reports no focus widget at all, and that is accepted; if something does have the
    // focus, it has to be the login's send button.
    QTRY_VERIFY(child<QPushButton>(w, "btnEnviarLogin")->hasFocus() || QApplication::focusWidget() == nullptr);
    if (QApplication::focusWidget())
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>(w, "btnEnviarLogin"));
}

// Follows one session from start to end. The order is fixed by the window: the login opens the
// units page, the units listing opens the clearances, cancellations and logout pages, and the
// logout leads to a reset that closes them again.
void TestWindow::loginUnitsListingsAndLogout()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();

    QVERIFY(f.login());
    QCOMPARE(child<QTabWidget>(w, "pgcMain")->currentWidget(), child<QWidget>(w, "tstUnidades"));
    // The login's answer is shown with the token hidden.
    QVERIFY(child<kv::CodePane>(w, "memResponse")->wholeText().contains(u("\"access_token\":\"hidden for safety\"")));
    // The hidden text above could stand beside the real token, so the token's own characters are
    // looked for as well.
    QVERIFY(!child<kv::CodePane>(w, "memResponse")->wholeText().contains(w->flow().token()));
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), (QStringList { u("tstLogin"), u("tstUnidades") }));
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstResponse")), u("Resposta JSON - Login"));
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstDados")), u("Grade do Resultado"));
    QCOMPARE(child<QLineEdit>(w, "edtUsuarioUnidade")->text(), u("OPERADOR"));
    QVERIFY(child<QLabel>(w, "stbTimePanel1")->text().startsWith(u("Token expira em:")));
    // The check before this one also passes for the idle text. This one waits for a countdown
    // tick, and the "00:" stands for the hours, so less than an hour is left.
    QTRY_VERIFY(child<QLabel>(w, "stbTimePanel1")->text().startsWith(u("Token expira em: 00:")));

    child<QPushButton>(w, "btnEnviarUnidades")->click();
    // The five are the login, units, clearances, cancellations and logout pages, the same set that
    // unitListAnswers spells out by name.
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")).size(), 5);
    QCOMPARE(child<QTabWidget>(w, "pgcMain")->currentWidget(), child<QWidget>(w, "tstLiberacoes"));
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstResponse")),
        u("Resposta JSON - Unidades"));
    QVERIFY(!w->flow().unitList().isEmpty());
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidLib")->text(), w->flow().unitList());
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidCan")->text(), w->flow().unitList());

    widenPeriod(w, f);
    // The period has to be widened first. The reset left today in both date edits, and the count
    // below is compared with the records of the sandbox's whole period.
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    const QStringList lines = paneLines(child<kv::CodePane>(w, "memResponse"));
    QVERIFY(lines.size() > 10);
    QCOMPARE(lines.first(), u("["));
    for (const QString& line : lines)
        QVERIFY2(!line.trimmed().isEmpty(), "the pane holds no blank line");
    // The expected IDs come from the sandbox with the same choice the window makes: false here
    // matches enviados=false in the request, the status group's first item, and the dates are
    // those widenPeriod set. The check that they are not empty keeps the count comparison from
    // passing with nothing listed.
    const auto ids = f.sandbox().clearanceIds(false, f.sandbox().firstDate(), f.sandbox().baseDate());
    QVERIFY(!ids.empty());
    QCOMPARE(w->flow().liberacoesTable().rowCount(), int(ids.size()));
    // isVisible() is false while the grid's page lies behind another tab, so it cannot decide
    // alone. isHidden() tells whether the grid itself was hidden, which is the state it starts in
    // and the listing ends.
    QVERIFY(child<kv::ResultGrid>(w, "cxgLiberacoes")->isVisible()
        || !child<kv::ResultGrid>(w, "cxgLiberacoes")->isHidden());
    QVERIFY(child<kv::ResultGrid>(w, "cxgCancelamentos")->isHidden());
    // The tree has a single top node, which carries the record count in its caption; the records
    // hang below it.
    QCOMPARE(child<QTreeView>(w, "trvArray")->model()->rowCount(), 1);
    QCOMPARE(child<QTreeView>(w, "trvArray")->model()->index(0, 0).data().toString(),
        u("Registros [%1]").arg(ids.size()));
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstResponse")),
        u("Resposta JSON - Liberações"));
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstDados")),
        u("Grade do Resultado - Liberações"));
    QVERIFY(child<QLabel>(w, "stbTimePanel0")->text().startsWith(u("Tempo de Resposta: 00:00:")));
    // The capture flag has to be down again once a listing ends; the tests of failed listings
    // check the same.
    QVERIFY(!w->flow().capturingLiberacoes());
    // Rows in text order of the checklist ID.
    for (int r = 1; r < w->flow().liberacoesTable().rowCount(); ++r)
        QVERIFY(w->flow().liberacoesTable().value(r - 1, 0) <= w->flow().liberacoesTable().value(r, 0));
    // The columns as the grid's own best fit sets them (the listing's pass was made beside the
    // rows, on their thread).
    {
        auto* grid = child<kv::ResultGrid>(w, "cxgLiberacoes");
        // Reads every column's width, so the same measure is taken before and after the best fit.
        const auto sections = [grid] {
            QList<int> sizes;
            for (int c = 0; c < grid->header()->count(); ++c)
                sizes << grid->header()->sectionSize(c);
            return sizes;
        };
        // The widths are kept first, then the columns from the second on are squeezed to 5 pixels.
        // Without the squeeze the comparison would hold even if bestFit() did nothing.
        const QList<int> listed = sections();
        for (int c = 1; c < grid->header()->count(); ++c)
            grid->header()->resizeSection(c, 5);
        grid->bestFit();
        QCOMPARE(listed, sections());
    }

    // The log: the listing's block with the hidden token and the body, then the status.
    const QStringList log = paneLines(child<kv::CodePane>(w, "memLog"));
    // The log holds blocks of earlier requests too, so the last one with this heading is taken. A
    // missing heading gives -1 and fails in the next check, before the offsets are used.
    const int block = int(log.lastIndexOf(u("[Listar Liberaçoes]:")));
    QVERIFY(block >= 0);
    QCOMPARE(log.at(block + 1), u("   Base URL: ") + f.baseUrl());
    QVERIFY(log.at(block + 2).startsWith(u("   EndPoint: ListarLiberacoes?enviados=false&dt_ini=")));
    QCOMPARE(log.at(block + 3), u("   Method..: GET"));
    QCOMPARE(log.at(block + 5), u("[Parameters]:"));
    QCOMPARE(log.at(block + 6), u("   Name.: Authorization--> hidden for safety"));
    QCOMPARE(log.at(block + 8), u("   Name.: body--> {\"unit_list\":[%1]}").arg(w->flow().unitList()));
    QCOMPARE(log.at(block + 10), u("[Response Status]:"));
    QCOMPARE(log.at(block + 11), u("   HTTP/1.1 200 OK"));
    // An empty token counts as contained in any text, so it is ruled out before the loop;
    // otherwise each line would seem to leak it.
    const QString token = w->flow().token();
    QVERIFY(!token.isEmpty());
    for (const QString& line : log) {
        QVERIFY(!line.contains(token));
        QVERIFY(!line.contains(u("Velmor#2026")));
    }

    QVERIFY(clickButton(w, "btnEnviarLogout"));
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstResponse")),
        u("Resposta JSON - Logout"));
    // The logout itself only starts this timer, which leaves the answer readable for a while. The
    // cleared token, pages and panes are therefore checked after waitForReset() and not here.
    QVERIFY(child<QTimer>(w, "tmrIniciar")->isActive());
    QVERIFY(f.waitForReset());
    QVERIFY(w->flow().token().isEmpty());
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), QStringList { u("tstLogin") });
    QCOMPARE(child<kv::CodePane>(w, "memResponse")->allLines(), f.resetLines()); // the reset's settings lines only
    QCOMPARE(child<kv::CodePane>(w, "memLog")->lineCount(), 0);
    QCOMPARE(child<QLabel>(w, "stbTimePanel1")->text(), u("Token expira em:"));
    QVERIFY(child<kv::ResultGrid>(w, "cxgLiberacoes")->isHidden());
    QVERIFY(w->flow().liberacoesTable().rowCount() > 0); // a reset keeps the rows
    // Seen from the service's side, the logout really ended the session; the window forgetting its
    // token would not be enough.
    QCOMPARE(f.sandbox().activeTokenCount(), 0);
}

void TestWindow::cancellationsListingFillsItsGrid()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    widenPeriod(w, f);
    // Item 1 asks for the records already sent. It has to show up as enviados=true in the request,
    // and the sandbox is asked for its IDs with true to match.
    child<kv::RadioGroup>(w, "rdgStatusCancelamentos")->setItemIndex(1);
    QVERIFY(clickButton(w, "btnEnviarListarCancelamentos"));
    // The query is compared exactly as it goes out, with the "&" directly after the "?".
    QVERIFY(f.sandbox().lastRequest().target.find("ListarCancelamentos?&enviados=true&dt_ini=") != std::string::npos);
    const auto ids = f.sandbox().cancellationIds(true, f.sandbox().firstDate(), f.sandbox().baseDate());
    QVERIFY(!ids.empty());
    const kv::ResultTable& table = w->flow().cancelamentosTable();
    QCOMPARE(table.rowCount(), int(ids.size()));
    // The two listings keep separate tables and grids: filling the cancellations leaves the
    // clearances without rows and their grid hidden.
    QCOMPARE(w->flow().liberacoesTable().rowCount(), 0);
    QVERIFY(!child<kv::ResultGrid>(w, "cxgCancelamentos")->isHidden());
    QVERIFY(child<kv::ResultGrid>(w, "cxgLiberacoes")->isHidden());
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstDados")),
        u("Grade do Resultado - Cancelamentos"));
    // Columns are found by caption, so the checks do not depend on the order of the columns.
    const int date = table.columnIndex(u("Data_Cancelamento"));
    const int status = table.columnIndex(u("Status"));
    // The anchors make the pattern cover the whole cell: 05/03/2026 passes, while an ISO date such
    // as 2026-03-05 or a date followed by a time fails.
    const QRegularExpression ddmmyyyy(u("^\\d{2}/\\d{2}/\\d{4}$"));
    for (int r = 0; r < table.rowCount(); ++r) {
        QVERIFY2(ddmmyyyy.match(table.value(r, date)).hasMatch(), qPrintable(table.value(r, date)));
        const QString s = table.value(r, status);
        QVERIFY2(s == u("Demissão") || s == u("Interrupção"), qPrintable(s));
    }
    QVERIFY(!w->flow().capturingCancelamentos());
}

void TestWindow::loginRefusedShowsTheAnswerAndKeepsTheSession()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    // Only the password is changed; the login edit keeps the name the reset wrote.
    child<QLineEdit>(w, "edtSenha")->setText(u("wrong"));
    QVERIFY(clickButton(w, "btnEnviarLogin"));
    QVERIFY(w->flow().token().isEmpty());
    // A refusal counts as an answer. The body with its "detail" is shown as it came, without the
    // flow's error line, and the response time is measured. The tab's caption stays plain, because
    // no login succeeded. Compare listingAnsweredWithServerErrorReportsIt, where error lines are
    // added and the time panel stays idle.
    QCOMPARE(w->flow().response().statusCode(), 401);
    const QString pane = child<kv::CodePane>(w, "memResponse")->wholeText();
    QVERIFY(pane.contains(u("\"detail\"")));
    QVERIFY(!pane.contains(u("Erro ao efetuar login!")));
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), QStringList { u("tstLogin") });
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstResponse")), u("Resposta JSON"));
    QVERIFY(child<QLabel>(w, "stbTimePanel0")->text().startsWith(u("Tempo de Resposta: 00:")));
    // The animation and the response pane stand in for each other during a request. After a
    // refusal too, the animation has to be gone and the pane back.
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(child<kv::CodePane>(w, "memResponse")->isVisible());
}

void TestWindow::unitsWithEmptyBodyHideTheListingPages()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")).size(), 5);
    // The fault is set only after a good listing, so the test proves that pages already open are
    // closed again and that the former unit list is dropped from the edit and the flow.
    f.sandbox().setFault("ListarUnidades", velmor::Fault::empty());
    // The good listing moved the window on to the clearances page, so the units page is brought
    // back before its button is clicked.
    child<QTabWidget>(w, "pgcMain")->setCurrentWidget(child<QWidget>(w, "tstUnidades"));
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), (QStringList { u("tstLogin"), u("tstUnidades") }));
    QCOMPARE(child<QTabWidget>(w, "pgcMain")->currentWidget(), child<QWidget>(w, "tstUnidades"));
    QVERIFY(child<QLineEdit>(w, "edtLstUnidLib")->text().isEmpty());
    QVERIFY(w->flow().unitList().isEmpty());
}

void TestWindow::unitListAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("list");
    // The list alone cannot tell the outcome: two of the rows expect an empty text, one with the
    // pages open and one with them closed.
    QTest::addColumn<bool>("pagesShown");
    QTest::newRow("string and number") << QByteArray(R"([{"id_filial":"7"},{"id_filial":12}])") << u("7,12") << true;
    // A null unit gives an empty text: the list "," is not empty, so the pages open with empty
    // edits; only one "," is removed.
    QTest::newRow("null alone") << QByteArray(R"([{"id_filial":null}])") << QString() << true;
    // Each unit adds its text and a comma, so 7 and null give "7,,"; with one comma taken off,
    // "7," remains.
    QTest::newRow("number then null") << QByteArray(R"([{"id_filial":7},{"id_filial":null}])") << u("7,") << true;
    // No unit adds nothing, not even a comma, so the list is empty from the start and the listing
    // pages stay closed, unlike the row with a single null.
    QTest::newRow("empty array") << QByteArray("[]") << QString() << false;
}

void TestWindow::unitListAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, list);
    QFETCH(bool, pagesShown);
    // Declared before the fixture, so it is destroyed after it and the service is still there for
    // as long as the window lives.
    const StubService service({ { "/v1/ListarUnidades", answer.toStdString() } });
    QTRY_VERIFY(service.isRunning());

    WindowFixture::Options options;
    // The login goes to this address too, so f.login() is answered by the stub and not by the
    // sandbox.
    options.baseUrl = service.baseUrl();
    WindowFixture f(options);
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.login());
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    QCOMPARE(w->flow().unitList(), list);
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidLib")->text(), list);
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidCan")->text(), list);
    // The tabs are compared by name and in order, so both a page too many and a page out of place
    // fail.
    const QStringList opened { u("tstLogin"), u("tstUnidades"), u("tstLiberacoes"), u("tstCancelamentos"),
        u("tstLogout") };
    const QStringList closed { u("tstLogin"), u("tstUnidades") };
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), pagesShown ? opened : closed);
}

void TestWindow::listingAnsweredWithServerErrorReportsIt()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    // Set after the units listing, because the listing page can be reached only once that has
    // succeeded.
    f.sandbox().setFault("ListarLiberacoes", velmor::Fault::httpError(500));
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    const QStringList lines = paneLines(child<kv::CodePane>(w, "memResponse"));
    // The error takes the last two lines of the pane, first what failed and then the status. The
    // size is checked first because at() must not be given a negative index.
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.at(lines.size() - 2), u("Erro ao requisitar liberações!"));
    QCOMPARE(lines.last(), u("Status: HTTP/1.1 500 Internal Server Error"));
    QCOMPARE(w->flow().liberacoesTable().rowCount(), 0);
    QVERIFY(!w->flow().capturingLiberacoes());
    QVERIFY(child<kv::CodePane>(w, "memResponse")->isVisible());
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    // No status block for a failed request; the time panel keeps its idle text.
    QCOMPARE(paneLines(child<kv::CodePane>(w, "memLog")).last(), u(""));
    QVERIFY(!paneLines(child<kv::CodePane>(w, "memLog")).contains(u("   HTTP/1.1 500 Internal Server Error")));
    QCOMPARE(child<QLabel>(w, "stbTimePanel0")->text(), u("Tempo de Resposta:"));
}

// The response keeps the previous answer, but the error lines say why none came: with the
// service down the status line names the refused connection, not the last answer's "200 OK".
void TestWindow::requestWithNoAnswerKeepsPreviousStatus()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits()); // the logout page shows once the units are listed
    // A successful answer is needed beforehand, so that there is a status to keep and the error
    // line can be told apart from it.
    const QString previous = w->flow().response().statusText();
    QCOMPARE(previous, u("HTTP/1.1 200 OK"));
    f.sandbox().stop();
    QVERIFY(clickButton(w, "btnEnviarLogout"));
    const QStringList lines = paneLines(child<kv::CodePane>(w, "memResponse"));
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.at(lines.size() - 2), u("Falha ao efetuar logout!"));
    // The address tried, in Portuguese, then curl's own words for support.
    const QString port = QString::number(QUrl(f.baseUrl()).port());
    // The message names the port twice, and a single arg() fills both places because it replaces
    // every occurrence of %1.
    QVERIFY2(
        lines.last().startsWith(u("Status: REST request failed: não foi possível conectar a 127.0.0.1:%1; o serviço "
                                  "está fora do ar ou o endereço está errado (Failed to connect to 127.0.0.1 port %1")
                                    .arg(port)),
        qPrintable(lines.last()));
    // The beginning and the end are checked apart, since curl's text between them can hold the
    // elapsed time, which varies from run to run.
    QVERIFY2(lines.last().endsWith(u("Couldn't connect to server)")), qPrintable(lines.last()));
    QCOMPARE(w->flow().response().statusText(), previous);
    // A logout that got no answer does not start the reset, and the token is kept, so the session
    // goes on and the operator can try again.
    QVERIFY(!child<QTimer>(w, "tmrIniciar")->isActive());
    QVERIFY(!w->flow().token().isEmpty());
    QVERIFY(child<kv::CodePane>(w, "memResponse")->isVisible());
}

void TestWindow::markingWithInvalidIdFailsBeforeSending()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    // Both counts are taken after the login and the units listing, so they single out what the
    // marking adds.
    const int before = f.sandbox().requestCount();
    const int logLines = child<kv::CodePane>(w, "memLog")->lineCount();
    // The "x" is no number, so building the list of IDs fails. Nothing reaches the service and no
    // request block is logged; only the two error lines appear in the pane.
    child<QLineEdit>(w, "edtIdCheckListLiberacores")->setText(u("5,x"));
    pressUnreachable(w, "btnEnviarMarcarLiberacoes");
    QCOMPARE(f.sandbox().requestCount(), before);
    QCOMPARE(child<kv::CodePane>(w, "memLog")->lineCount(), logLines);
    const QStringList lines = paneLines(child<kv::CodePane>(w, "memResponse"));
    QCOMPARE(lines.at(lines.size() - 2), u("Erro ao marcar envio de liberações!"));
    QVERIFY(lines.last().startsWith(u("Status: ")));

    // A valid marking goes out as PUT with the IDs and keeps the captions.
    child<QLineEdit>(w, "edtIdCheckListCancelamentos")->setText(u("5, 6 7"));
    pressUnreachable(w, "btnEnviarMarcarCanc");
    const velmor::RecordedRequest sent = f.sandbox().lastRequest();
    QCOMPARE(QString::fromStdString(sent.method), u("PUT"));
    QCOMPARE(QString::fromStdString(sent.body), u("{\"ids_list\":[5,6,7]}"));
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstResponse")),
        u("Resposta JSON - Unidades"));
}

void TestWindow::guardRefusesWithoutToken()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    // Taking the texts empties the record, which is shared by all windows of the process. This
    // drops what came before, so the check below sees only the guard's messages.
    kv::Dialogs::takeShownTexts();
    const int before = f.sandbox().requestCount();
    // Their pages are hidden without a token; the guard stands behind them all the same.
    pressUnreachable(w, "btnEnviarUnidades");
    pressUnreachable(w, "btnEnviarListarLiberacoes");
    pressUnreachable(w, "btnEnviarLogout");
    // Three presses give three messages, one for each refused request, and the unchanged count
    // shows that none of them was sent.
    QCOMPARE(kv::Dialogs::takeShownTexts(), QStringList(3, u("Token inválido!")));
    QCOMPARE(f.sandbox().requestCount(), before);
}

void TestWindow::tokenExpiryReturnsToTheStartState()
{
    WindowFixture::Options options;
    // Time moves only when the test moves it, so the ten minutes of a token pass at once. The
    // window's own timer still runs in real time, hence the retrying comparisons after each step.
    options.manualClock = true;
    WindowFixture f(options);
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    // The clock's own ticks, once a second, read the moved clock.
    f.clock()->advanceMs(10 * 60 * 1000);
    QTRY_COMPARE(child<QLabel>(w, "stbTimePanel1")->text(), u("Token expira em: 00:00:00"));
    f.clock()->advanceMs(1000);
    QTRY_COMPARE(child<QLabel>(w, "stbTimePanel1")->text(), u("Token expirou"));
    // The pages close as soon as the token expires. The token and the panel's text are checked
    // only after the reset that tmrIniciar brings.
    QCOMPARE(visibleTabs(child<QTabWidget>(w, "pgcMain")), QStringList { u("tstLogin") });
    QVERIFY(paneLines(child<kv::CodePane>(w, "memResponse")).contains(u("[Token expirou]")));
    QVERIFY(child<QTimer>(w, "tmrIniciar")->isActive());
    QVERIFY(f.waitForReset());
    QVERIFY(w->flow().token().isEmpty());
    QCOMPARE(child<QLabel>(w, "stbTimePanel1")->text(), u("Token expira em:"));
    QCOMPARE(child<kv::CodePane>(w, "memResponse")->allLines(), f.resetLines()); // the reset's settings lines only
}

void TestWindow::developerWorkstationLogsInByItself()
{
    WindowFixture::Options options;
    // The window counts as the developer workstation when the configured name equals the host's
    // name. It then logs in and lists the units while it opens, so no button is pressed in this
    // test before the checks.
    options.devWorkstation = u("KV-DEV-01");
    options.hostName = u("KV-DEV-01");
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(w->devWorkstation());
    QVERIFY(!w->flow().token().isEmpty());
    QCOMPARE(child<QTabWidget>(w, "pgcMain")->currentWidget(), child<QWidget>(w, "tstLiberacoes"));
    // After a login by hand the units page stays available; here it is hidden, as the listing has
    // already been made.
    QVERIFY(!visibleTabs(child<QTabWidget>(w, "pgcMain")).contains(u("tstUnidades")));
    // The pane the units listing cleared holds only the settings' warnings, told again below it.
    QVERIFY(!f.resetLines().isEmpty());
    QCOMPARE(child<kv::CodePane>(w, "memResponse")->allLines(), f.resetLines());
    QCOMPARE(child<QTreeView>(w, "trvArray")->model()->rowCount(), 0);
    QCOMPARE(tabText(child<QTabWidget>(w, "pgcCentral"), child<QWidget>(w, "tstResponse")),
        u("Resposta JSON - Liberações"));
    // One request of each kind: opening must neither repeat the login nor list the units twice.
    QCOMPARE(f.sandbox().requestCount("Login"), 1);
    QCOMPARE(f.sandbox().requestCount("ListarUnidades"), 1);
    // Listed again on its own (no login flow around it to leave the busy state afterwards), the
    // pane is cleared outside an update bracket: the tool bar hides over the empty pane.
    pressUnreachable(w, "btnEnviarUnidades");
    QCOMPARE(f.sandbox().requestCount("ListarUnidades"), 2);
    QCOMPARE(child<kv::CodePane>(w, "memResponse")->lineCount(), 0);
    QVERIFY(child<QToolBar>(w, "tlbResponse")->isHidden());

    // The name differs only in letter case: not the developer workstation.
    WindowFixture::Options other = options;
    other.hostName = u("kv-dev-01");
    WindowFixture g(other);
    QVERIFY(g.open());
    QVERIFY(!g.window()->devWorkstation());
    QVERIFY(g.window()->flow().token().isEmpty());
}

void TestWindow::loginEditHoldsCapitalsAndPasswordToggles()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    // The reset has written the default login, so the edit is emptied before typing.
    child<QLineEdit>(w, "edtLogin")->clear();
    QTest::keyClicks(child<QLineEdit>(w, "edtLogin"), u("abc"));
    QCOMPARE(child<QLineEdit>(w, "edtLogin")->text(), u("ABC"));
    // With the cursor at 1 in "ABC", typing x has to give "AXBC" and leave the cursor at 2. A
    // conversion that simply wrote the whole text back would throw the cursor to the end, at 4,
    // and the next letter would land in the wrong place.
    child<QLineEdit>(w, "edtLogin")->setCursorPosition(1);
    QTest::keyClicks(child<QLineEdit>(w, "edtLogin"), u("x"));
    QCOMPARE(child<QLineEdit>(w, "edtLogin")->text(), u("AXBC"));
    QCOMPARE(child<QLineEdit>(w, "edtLogin")->cursorPosition(), 2);
    // The password keeps small letters; what is typed is added to the default that is already
    // there.
    QTest::keyClicks(child<QLineEdit>(w, "edtSenha"), u("abc"));
    QVERIFY(child<QLineEdit>(w, "edtSenha")->text().endsWith(u("abc")));

    // The edit's right button, clicked where the operator sees it.
    auto* action = child<QAction>(w, "edtSenhaRightButton");
    QToolButton* button = nullptr;
    // A QLineEdit shows each added action through a tool button of its own, which has no name the
    // test could use. The right one is known by its default action; if none matches, the pointer
    // stays null and the check below fails before it is used.
    for (auto* candidate : child<QLineEdit>(w, "edtSenha")->findChildren<QToolButton*>())
        if (candidate->defaultAction() == action)
            button = candidate;
    QVERIFY(button && button->isVisible());
    QCOMPARE(action->toolTip(), u("Mostrar senha"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->echoMode(), QLineEdit::Normal);
    QCOMPARE(action->toolTip(), u("Ocultar a senha"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->echoMode(), QLineEdit::Password);
    // After a full round the tip is "Mostra a senha", which differs from the "Mostrar senha" shown
    // before the first click, so the three states are compared one by one.
    QCOMPARE(action->toolTip(), u("Mostra a senha"));
    // This third click leaves the password readable on purpose: the reset at the end of the test
    // needs a state other than the initial one to prove that it keeps it.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->echoMode(), QLineEdit::Normal);

    // The double-click on "URL Base:" puts the defaults back and sends nothing.
    const int before = f.sandbox().requestCount();
    QTest::mouseDClick(child<QLabel>(w, "lblUsuarioSenha"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(w, "edtLogin")->text(), u("OPERADOR"));
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->text(), u("Velmor#2026"));
    QCOMPARE(f.sandbox().requestCount(), before);
    // The label says where the address comes from: the settings file.
    QCOMPARE(child<QLabel>(w, "lblUsuarioSenha")->toolTip(), f.settingsPath());
    QCOMPARE(child<QLabel>(w, "lblUsuarioSenha")->text(), u("URL Base:"));
    // A reset keeps the show state of the password edit.
    QVERIFY(f.resetNow());
    QCOMPARE(child<QLineEdit>(w, "edtSenha")->echoMode(), QLineEdit::Normal);
}

void TestWindow::loginEditConvertsAsEntered_data()
{
    QTest::addColumn<QString>("how"); // keys, input method, paste, program
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("undoable");
    QTest::newRow("typed") << u("keys") << u("abc") << u("ABC") << true;
    QTest::newRow("typed accents") << u("keys") << u("joão") << u("JOÃO") << true;
    QTest::newRow("input method") << u("input method") << u("ção") << u("ÇÃO") << true;
    QTest::newRow("pasted") << u("paste") << u("xyz") << u("XYZ") << true;
    // Text set by the program is converted too, but QLineEdit::setText() clears the undo history,
    // so there is nothing to undo in this row.
    QTest::newRow("written by the program") << u("program") << u("operador") << u("OPERADOR") << false;
}

void TestWindow::loginEditConvertsAsEntered()
{
    QFETCH(QString, how);
    QFETCH(QString, entered);
    QFETCH(QString, held);
    QFETCH(bool, undoable);
    WindowFixture f;
    QVERIFY(f.open());
    auto* edit = child<QLineEdit>(f.window(), "edtLogin");
    edit->clear();
    edit->setFocus();
    // The final text alone would not show a small letter that was replaced a moment later, so each
    // change is recorded. The connection is made after clear(), so the list starts with the test's
    // own input.
    QStringList seen; // every text the edit held on the way
    connect(edit, &QLineEdit::textChanged, edit, [&seen](const QString& text) { seen << text; });
    if (how == u("keys")) {
        // One key a character, as a keyboard sends them (accented letters included).
        for (const QChar ch : entered) {
            // The key code is 0 because the line edit inserts the event's text, not its key; that
            // way "ã" needs no key of its own. sendEvent() delivers at once, so the order of press
            // and release is kept.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &release);
        }
    } else if (how == u("input method")) {
        // A composition first (shown as it is), then the committed text.
        QInputMethodEvent compose(entered.left(1), {});
        QApplication::sendEvent(edit, &compose);
        QInputMethodEvent commit;
        commit.setCommitString(entered);
        QApplication::sendEvent(edit, &commit);
    } else if (how == u("paste")) {
        // The clipboard belongs to the platform and not to the window, so it is filled right
        // before the paste.
        QGuiApplication::clipboard()->setText(entered);
        QTest::keySequence(edit, QKeySequence::Paste);
    } else {
        edit->setText(entered);
    }
    QCOMPARE(edit->text(), held);
    // Never a small letter in the edit, not even for a moment.
    for (const QString& text : std::as_const(seen))
        QCOMPARE(text, text.toUpper());
    QCOMPARE(edit->isUndoAvailable(), undoable);
    // One undo must take something back and one redo must restore the converted text in full. The
    // undo is only required to shorten the text, as it may take back one letter or the whole
    // entry. The conversion thus has to be part of the same step as the input.
    if (undoable) {
        edit->undo();
        QVERIFY(edit->text().size() < held.size());
        edit->redo();
        QCOMPARE(edit->text(), held);
    }
}

void TestWindow::statusPanelsStayWhileHovering_data()
{
    QTest::addColumn<QString>("control");
    // Controls of several kinds and places: the buttons of the tool bars, a push button and an
    // edit. Each name also serves as the row's name, so a failure tells which control it was.
    for (const char* name : { "tbtPesquisar", "tbtSalvar", "tbtLimpar", "tbtExpandir", "tbtColapsar", "tbtAtualizar",
             "btnEnviarLogin", "edtLogin" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWindow::statusPanelsStayWhileHovering()
{
    QFETCH(QString, control);
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.login()); // the response tool bar shows with the login's answer
    auto* widget = child<QWidget>(w, control.toLatin1().constData());
    // A QStatusBar hides its ordinary widgets while a temporary message is shown, and Qt turns a
    // hovered status tip into such a message. Giving the edit a tip makes that happen on a plain
    // control, so the panels stay only if the window keeps tips out of the bar.
    if (control == u("edtLogin"))
        widget->setStatusTip(u("Informe o login de acesso")); // a status tip anywhere in the window
    bringForward(widget);
    QTRY_VERIFY(widget->isVisible());
    auto* panel0 = child<QLabel>(w, "stbTimePanel0");
    auto* panel1 = child<QLabel>(w, "stbTimePanel1");
    const QString time = panel0->text();
    // The pointer is put at the window's left edge first, so the second move really enters the
    // control. Without it the pointer might already be there from the row before, and no enter
    // event would come.
    QTest::mouseMove(w, QPoint(2, w->height() / 2));
    QTest::mouseMove(widget, widget->rect().center());
    // Waits until Qt has delivered the move; checking the panels earlier would pass before any
    // status tip could have had an effect.
    QTRY_VERIFY(widget->underMouse());
    QVERIFY(panel0->isVisible());
    QVERIFY(panel1->isVisible());
    QCOMPARE(panel0->text(), time);
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
}

void TestWindow::opensMaximizedAndRestoresCentred()
{
    QTemporaryDir dir;
    // The directory is declared before the window, so the settings path stays valid until the
    // window is gone. The window is built without the fixture because its state before show()
    // matters.
    const WindowEnvironment env = kvtest::testEnvironment(dir.filePath(u("korvantide.ini")));
    TmainForm_frm w(env);
    // Asked before show(): the window must be maximized from the start, not shown small and
    // enlarged afterwards.
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.isMaximized());
    const QRect screen = w.screen()->availableGeometry();
    QVERIFY2(w.frameGeometry().width() >= screen.width() - 4, qPrintable(u("%1").arg(w.frameGeometry().width())));
    // Restored: the layout's size (as much of it as the screen holds), centred on the screen.
    w.showNormal();
    // boundedTo() takes the smaller value for width and height separately: on a screen area of 800
    // by 600 the expected size is 800 by 546.
    const QSize normal = QSize(914, 546).boundedTo(screen.size());
    QTRY_COMPARE(w.size(), normal);
    QVERIFY(!w.isMaximized());
    // The difference between the two centres is allowed up to 4 pixels each way, which leaves room
    // for rounding and the window's frame.
    const QPoint offset = w.geometry().center() - screen.center();
    QVERIFY2(std::abs(offset.x()) <= 4 && std::abs(offset.y()) <= 4,
        qPrintable(u("%1,%2").arg(offset.x()).arg(offset.y())));
}

void TestWindow::sendStripsPlaceTheirButtons_data()
{
    QTest::addColumn<QString>("button");
    for (const char* name : { "btnEnviarLogin", "btnEnviarUnidades", "btnEnviarListarLiberacoes",
             "btnEnviarListarCancelamentos", "btnEnviarLogout" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWindow::sendStripsPlaceTheirButtons()
{
    QFETCH(QString, button);
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    // The units listing is needed for the later rows, since their pages open only after it.
    QVERIFY(f.loginAndListUnits());
    auto* send = child<QPushButton>(w, button.toLatin1().constData());
    bringForward(send);
    QTRY_VERIFY(send->isVisible());
    QWidget* strip = send->parentWidget();
    QCOMPARE(send->size(), QSize(60, 35));
    QCOMPARE(strip->height(), 41);
    // 12 px between the button and the strip's right end, which is the page panel's inner edge.
    QCOMPARE(strip->width() - (send->geometry().right() + 1), 12);
    auto* panel = qobject_cast<QFrame*>(strip->parentWidget());
    QVERIFY(panel);
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);
    // The same gap seen from the panel. Both values are last pixels here, so no 1 is added, and
    // contentsRect() leaves the sunken frame out of the measure.
    QCOMPARE(panel->contentsRect().right() - send->mapTo(panel, QPoint(send->width() - 1, 0)).x(), 12);
    // The picture stands at the button's right: what the picture adds to a bare button lies there.
    QImage bare(send->size(), QImage::Format_ARGB32);
    // The button is drawn twice, without and with its picture, and the two images are compared.
    // The icon is put back before the second drawing, so both show the same button in the same
    // state.
    const QIcon picture = send->icon();
    send->setIcon(QIcon());
    send->render(&bare);
    send->setIcon(picture);
    QImage shown(send->size(), QImage::Format_ARGB32);
    send->render(&shown);
    // The starting values form an empty range. If no pixel differs, right stays at -1 and the next
    // check reports that no picture was drawn.
    int left = send->width(), right = -1;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != bare.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    QVERIFY2(right >= 0, "the picture is drawn");
    // For a button 60 wide this asks that the picture begin at 24 or later (60 - 32 - 4) and reach
    // at least 56 (60 - 4). A picture placed at the left or in the middle fails.
    QVERIFY2(left >= send->width() - 32 - 4 && right >= send->width() - 4,
        qPrintable(u("%1..%2").arg(left).arg(right)));
}

void TestWindow::listingPagesHoldTheirPagesOnALoweredPanel_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pages");
    QTest::newRow("clearances") << u("tstLiberacoes") << u("pgcLiberacoes");
    QTest::newRow("cancellations") << u("tstCancelamentos") << u("pgcCancelamentos");
}

void TestWindow::listingPagesHoldTheirPagesOnALoweredPanel()
{
    QFETCH(QString, page);
    QFETCH(QString, pages);
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    auto* tab = child<QWidget>(w, page.toLatin1().constData());
    child<QTabWidget>(w, "pgcMain")->setCurrentWidget(tab);
    auto* nested = child<QTabWidget>(w, pages.toLatin1().constData());
    QTRY_VERIFY(nested->isVisible());
    // The cast gives null for a parent that is no frame, and the check after it stops the test
    // before the panel is used.
    auto* panel = qobject_cast<QFrame*>(nested->parentWidget());
    QVERIFY(panel);
    QCOMPARE(panel->parentWidget(), tab);
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);
    QCOMPARE(panel->geometry(), tab->rect()); // it fills the page
    // The nested pages: 6 px below the panel's inner top, 3 px from its other inner edges.
    const QRect inner = panel->contentsRect();
    QCOMPARE(nested->geometry().top() - inner.top(), 6);
    QCOMPARE(nested->geometry().left() - inner.left(), 3);
    QCOMPARE(inner.right() - nested->geometry().right(), 3);
    QCOMPARE(inner.bottom() - nested->geometry().bottom(), 3);
}

void TestWindow::unitListEditsTakeDigitsOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("digits") << u("12345") << true;
    // An empty edit has to be acceptable in itself, not just a step on the way to a valid text, so
    // the operator can clear it.
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("a comma") << u("12,34") << false;
    QTest::newRow("a letter") << u("12a") << false;
    QTest::newRow("a sign") << u("-1") << false;
    QTest::newRow("a blank") << u("1 2") << false;
}

// Numbers-only, as the operator would type them; the list the units listing writes holds commas.
void TestWindow::unitListEditsTakeDigitsOnly()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    for (const char* name : { "edtLstUnidLib", "edtLstUnidCan" }) {
        const QValidator* digits = child<QLineEdit>(w, name)->validator();
        QVERIFY(digits);
        // validate() takes the text and the position by reference and may change both, so each
        // edit gets its own copy and the second starts from the same input as the first. Anything
        // but Acceptable counts as refused, Intermediate included.
        QString text = typed;
        int at = int(text.size());
        QCOMPARE(digits->validate(text, at) == QValidator::Acceptable, accepted);
    }
    QVERIFY(f.loginAndListUnits());
    // A validator limits only what is typed; setText() passes it by, and that is how the listing
    // can write "1,2" into these edits. The list must hold a comma for this to be put to the test
    // at all.
    QVERIFY(w->flow().unitList().contains(u(",")));
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidLib")->text(), w->flow().unitList());
    QCOMPARE(child<QLineEdit>(w, "edtLstUnidCan")->text(), w->flow().unitList());
}

void TestWindow::dateEditsBlankUntilTheReset()
{
    QTemporaryDir dir;
    const WindowEnvironment env = kvtest::testEnvironment(dir.filePath(u("korvantide.ini")));
    // The fixture's open() returns only after the reset, so the window is built directly here to
    // catch the moment before.
    TmainForm_frm w(env);
    w.setWindowState(Qt::WindowNoState);
    w.resize(1000, 700);
    w.show();
    const char* names[] = { "ddtDtInicialLiberacoes", "ddtDtFinalLiberacoes", "ddtDtInicialCancelamentos",
        "ddtDtFinalCancelamentos" };
    // Shown, before the reset's tick: nothing in them.
    QCOMPARE(w.resetCount(), 0);
    for (const char* name : names)
        QVERIFY2(child<QDateEdit>(&w, name)->text().trimmed().isEmpty(),
            qPrintable(child<QDateEdit>(&w, name)->text()));
    QTRY_COMPARE(w.resetCount(), 1);
    const QString today = QDate::currentDate().toString(u("dd/MM/yyyy"));
    for (const char* name : names)
        QCOMPARE(child<QDateEdit>(&w, name)->text(), today);
}

void TestWindow::busyAnimationMovesDuringASlowRequest()
{
    WindowFixture f;
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.login());
    f.sandbox().setFault("ListarUnidades", velmor::Fault::delay(1000));
    // The login may already have painted frames, so only the difference is judged. The click
    // returns once the answer is in, which puts the whole wait between the two readings.
    const int framesBefore = child<kv::BusyAnimation>(w, "RxGif")->framesPainted();
    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    // Ten frames a second while the window's thread waits for the answer.
    QVERIFY2(child<kv::BusyAnimation>(w, "RxGif")->framesPainted() - framesBefore >= 5,
        qPrintable(QString::number(child<kv::BusyAnimation>(w, "RxGif")->framesPainted() - framesBefore)));
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isVisible());
    QVERIFY(!child<kv::BusyAnimation>(w, "RxGif")->isRunning());
    QVERIFY(!w->flow().unitList().isEmpty());
}

void TestWindow::recordThatIsNoObjectStopsTheListing()
{
    // A service whose clearances answer holds a number as its second record.
    const StubService service({ { "/v1/ListarUnidades", R"([{"id_filial":1}])" },
        { "/v1/ListarLiberacoes", R"([{"id_check_list":"55","cpf":"123"},7,{"id_check_list":"56"}])" } });
    QTRY_VERIFY(service.isRunning());

    WindowFixture::Options options;
    options.baseUrl = service.baseUrl();
    WindowFixture f(options);
    QVERIFY(f.open());
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    // The first record's row stays; the walk stops at the number and the flow reports it.
    QCOMPARE(w->flow().liberacoesTable().rowCount(), 1);
    QCOMPARE(w->flow().liberacoesTable().value(0, 0), u("55"));
    // The caption counts all entries of the answer, three here, while only the record handled
    // before the stop has a node below it.
    QCOMPARE(child<QTreeView>(w, "trvArray")->model()->index(0, 0).data().toString(), u("Registros [3]"));
    QCOMPARE(child<QTreeView>(w, "trvArray")->model()->rowCount(child<QTreeView>(w, "trvArray")->model()->index(0, 0)),
        1);
    const QStringList lines = paneLines(child<kv::CodePane>(w, "memResponse"));
    QCOMPARE(lines.at(lines.size() - 2), u("Erro ao requisitar liberações!"));
    // The status is that of the HTTP answer, which was a success: the failure lay in the records
    // and not in the request. So the error line can stand above a "200 OK".
    QCOMPARE(lines.last(), u("Status: HTTP/1.1 200 OK"));
    QVERIFY(!w->flow().capturingLiberacoes());
    // The failure is told in the response pane alone, without a dialog the operator would have to
    // close.
    QVERIFY(kv::Dialogs::takeShownTexts().isEmpty());
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The class with
// Q_OBJECT is declared in this source and not in a header, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
