#pragma once

#include <QDate>
#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QString>

#include "flows/Flow.h"
#include "flows/Listing.h"
#include "flows/ResultKind.h"
#include "present/ResultGrid.h"
#include "service/TokenSession.h"

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QFrame;

namespace kv {
struct ApiSettings;
class Flow;
struct PaneText;
class Announcer;
class BusyAnimation;
class Failure;
class InputGate;
struct CapturedFields;
class Clock;
class CodePane;
class FindDialog;
class JsonTreeModel;
class RadioGroup;
class RequestLog;
class ResponseTimer;
class ResponseView;
class RestClient;
class RestRequest;
class RestResponse;
class ResultGrid;
class ResultTable;
class TokenSession;
} // namespace kv

// What the window takes from its surroundings; tests replace any of it.
struct WindowEnvironment {
    QString settingsPath; // the INI file the reset reads; empty: the user's default file
    std::shared_ptr<kv::Clock> clock; // null: the system clock
    std::function<QString()> workstationName; // null: the host name
    std::function<void(int)> exitProcess; // null: end the process at once
};

// The one window of the product. It owns every control and all state; the behaviour of each
// pane lives in the present/ objects it owns, the session and the wire in service/ objects.
class TmainForm_frm : public QMainWindow, private kv::ListingSteps {
    Q_OBJECT
public:
    explicit TmainForm_frm(WindowEnvironment environment = {}, QWidget* parent = nullptr);
    ~TmainForm_frm() override;

    // What kind of answer the result captions name.
    using ResultKind = kv::ResultKind;
    // A page whose Tag holds this stays visible through a reset.
    static constexpr int kPermanentPageTag = 33;

    // The operations' work: client, session, last answer, result tables (tests and
    // benchmarks read them here).
    const kv::Flow& flow() const { return *m_flow; }
    kv::Flow& flow() { return *m_flow; }
    // How this window shows a listing's stages (a benchmark times them one by one).
    kv::ListingSteps& listingSteps() { return *this; }

    bool devWorkstation() const { return FDevWorkstation; }
    bool flowRunning() const { return m_flowDepth > 0; }
    // True while a request's transfer runs (the cancel button and Esc act then).
    bool requestRunning() const { return m_requestRunning; }
    int resetCount() const { return m_resetCount; }
    // Input the window dropped because it arrived while a flow or a reset ran.
    int droppedInputCount() const;
    // The file that keeps the layout between sessions, and whether opening brought back the
    // window's geometry from it (otherwise the window opens maximized).
    const QString& layoutPath() const { return m_layoutPath; }
    bool geometryRestored() const { return m_geometryRestored; }

signals:
    // Every reset, the start-up one included, ends with this.
    void resetFinished();
    // A request's transfer has started (on its worker thread) or ended.
    void requestStarted();
    void requestEnded();

protected:
    // Closing while a flow runs cancels its request; the window closes once the flow has ended.
    void closeEvent(QCloseEvent* event) override;

private:
    // --- handlers, bound to their controls ---
    void FormCreate();
    void tmrIniciarTimer();
    void tmrRelogioTimer();
    void edtLoginChange(QObject* sender);
    void edtSenhaRightButtonClick();
    void lblUsuarioSenhaDblClick();
    void Sair2Click();
    void btnEnviarLoginClick();
    void btnEnviarUnidadesClick();
    void btnEnviarListarLiberacoesClick();
    void btnEnviarListarCancelamentosClick();
    void btnEnviarMarcarLiberacoesClick();
    void btnEnviarMarcarCancClick();
    void btnEnviarLogoutClick();
    void tbtLimparClick();
    void tbtExpandirClick();
    void tbtColapsarClick();
    void tbtAtualizarClick();
    void tbtPesquisarClick();
    void tbtSalvarClick();
    void memResponseChange();

    // --- window methods named by the product's design ---
    void SetResultCaptions(ResultKind kind);
    void SetBusy(bool busy);
    void ShowResponseText();
    void LogRequest(const QString& AOperation, const QString& AMethod, const kv::RestRequest& request);
    void StartTiming();
    void LogResponseStatus();
    void ShowResponseTime();
    bool CheckToken();
    void ShowGrid(kv::ResultGrid::Kind kind);
    static QString GetWorkstationName();

    // --- a listing's stages as this window shows them (kv::ListingSteps) ---
    void begin(const kv::Listing& listing) override;
    void requestReady(const kv::Listing& listing, const kv::RestRequest& request) override;
    kv::WaitOptions waiting() override;
    void answered(const kv::Listing& listing) override;
    void captions(const kv::Listing& listing) override;
    void showPane(kv::PaneText&& text) override;
    void buildTree() override;
    void rowsMadeAside(const kv::Listing& listing, const kv::ResultTable& rows) noexcept override;
    void showNotJson() override;
    void showNotLoaded(const QString& line) override;
    void showRows(const kv::Listing& listing) override;
    void end(const kv::Listing& listing) override;
    kv::ResultGrid* gridFor(const kv::Listing& listing) const;
    void runListing(const kv::Listing& listing, const kv::ListingInput& input);

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    // Flows: counted, with the operator's input held back; the reset and a close asked for
    // meanwhile wait for the last one to end. The flow ends when the returned guard goes.
    [[nodiscard]] QScopeGuard<std::function<void()>> enterFlow();
    void leaveFlow() noexcept;
    void cancelRequest();
    // "Cancelar" beside the central tabs while a request runs and the response page, which
    // has its own under the busy animation, is not in front.
    void updateCancelCorner();
    // Runs a flow's protected part, the one place its failures are caught: whatever `body`
    // throws is handed to `report` (the flow's error branch) as a failure; `internal`: not one
    // of the flow's own failures (running out of memory, a system error).
    void runProtected(const std::function<void()>& body,
        const std::function<void(const kv::Failure& failure, bool internal)>& report) noexcept;
    // The request's transfer, the window's thread waiting busy (see kv::runAside).
    void sendRequest(const kv::RestRequest& request, bool withPaneText = false);
    // A request's whole exchange as the log shows it: its block logged, the timing started,
    // the transfer, and the answer's status logged.
    void sendLogged(const QString& operation, const QString& method, const kv::RestRequest& request,
        bool withPaneText = false);
    // A flow that needs the session and shows the busy state: the token checked, then, inside
    // the flow's scope, busy shown and captions emptied before `body`, failures to `report`,
    // and `after` last, before the scope ends.
    void runBusyFlow(const std::function<void()>& body,
        const std::function<void(const kv::Failure& failure, bool internal)>& report,
        const std::function<void()>& after);
    // The error branch of the listings, markings and logout: the flow's line, "Status: " with the
    // answer's status line, or with the failure's message when no answer came, and the message
    // of an internal failure below them.
    void appendStatusErrorLines(const QString& errorLine, const kv::Failure& failure, bool internal);
    // After running out of memory the half-built pane and tree (and, for a listing, its
    // tables) are let go.
    void releasePartialResults(bool tables);
    // A 200 answer that is not JSON, shown as it came under a line that says so. True if shown.
    bool showNotJsonAnswer();
    void buildLayout();
    void bindEvents();
    QWidget* buildLoginPage();
    QWidget* buildUnidadesPage();
    QWidget* buildListingPage(bool liberacoes);
    QWidget* buildMarkingPage(bool liberacoes);
    QWidget* buildLogoutPage();
    QWidget* buildTreePanel();
    QWidget* sendStrip(QPushButton*& button, const QString& name, int gapAbove);
    void armReset(kv::TokenSession::ResetCause cause);
    // Something the operator has open that a reset must not run under.
    bool operatorWorkOpen() const;
    void letMessagesThrough();
    void appendToResponse(const QString& text);
    void appendJsonTextToResponse();
    void appendLoginAnswerToResponse();
    void runMarkingFlow(kv::Flow::MarkingPreparation prepare, const QString& ids, const QString& label,
        const QString& fileName);
    void tokenStep();
    void loadUnitList();
    void resetControls();

    // Keyboard: Ctrl+F, F3, Shift+F3 and Ctrl+S act on the response pane only where its tool
    // bar's buttons could be clicked and the pane holds text; Enter presses the page's send button.
    void installShortcuts();
    bool paneActionsAllowed() const;
    void findShortcut();
    void findAgainShortcut(bool forward);
    void saveShortcut();
    bool pressSendButton(QPushButton* button);
    // The answer now in the pane: its name for a saved file, and whether its bytes may be saved
    // as they came (never the login's, which carry the session token).
    // `name` is what a save proposes; the date of the save is added to it unless `complete`
    // (a listing's name carries its period and status).
    void answerArrived(const QString& name, bool offerOriginal, bool complete = false);
    // A short confirmation in the status bar, beside the two panels (a save, an export).
    void showNotice(const QString& text);
    // Tells a screen reader what the flow that just ended came to (see kv::Announcer).
    void announceOutcome();
    // The layout between sessions.
    void restoreLayout();
    void saveLayout();


    // Controls, named as the product's design names them (each also carries that objectName).
    QTabWidget* pgcMain = nullptr;
    QWidget* tstLogin = nullptr;
    QWidget* tstUnidades = nullptr;
    QWidget* tstLiberacoes = nullptr;
    QWidget* tstCancelamentos = nullptr;
    QWidget* tstLogout = nullptr;
    QTabWidget* pgcLiberacoes = nullptr;
    QTabWidget* pgcCancelamentos = nullptr;
    QWidget* tstListarLiberacoes = nullptr;
    QWidget* tstMarcarLiberacoes = nullptr;
    QWidget* tstListarCancelamentos = nullptr;
    QWidget* tstMarcarCancelamentos = nullptr;
    QTabWidget* pgcCentral = nullptr;
    QWidget* tstResponse = nullptr;
    QWidget* tstDados = nullptr;
    QWidget* tstLogAcao = nullptr;
    QSplitter* Splitter8 = nullptr;
    QSplitter* Splitter1 = nullptr;

    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtSenha = nullptr;
    QAction* m_edtSenhaButton = nullptr; // the password edit's right button
    QLabel* lblUsuarioSenha = nullptr;
    QLineEdit* edtUrlBase = nullptr;
    QLineEdit* edtUsuarioUnidade = nullptr;
    QDateEdit* ddtDtInicialLiberacoes = nullptr;
    QDateEdit* ddtDtFinalLiberacoes = nullptr;
    QDateEdit* ddtDtInicialCancelamentos = nullptr;
    QDateEdit* ddtDtFinalCancelamentos = nullptr;
    kv::RadioGroup* rdgStatusLiberacoes = nullptr;
    kv::RadioGroup* rdgStatusCancelamentos = nullptr;
    QLineEdit* edtLstUnidLib = nullptr;
    QLineEdit* edtLstUnidCan = nullptr;
    QLineEdit* edtIdCheckListLiberacores = nullptr;
    QLineEdit* edtIdCheckListCancelamentos = nullptr;
    QPushButton* btnEnviarLogin = nullptr;
    QPushButton* btnEnviarUnidades = nullptr;
    QPushButton* btnEnviarListarLiberacoes = nullptr;
    QPushButton* btnEnviarListarCancelamentos = nullptr;
    QPushButton* btnEnviarMarcarLiberacoes = nullptr;
    QPushButton* btnEnviarMarcarCanc = nullptr;
    QPushButton* btnEnviarLogout = nullptr;

    kv::ResponseView* m_responseView = nullptr;
    // The listing's best fit, its pass over the rows made on the rows' thread (rowsMadeAside)
    // in the font the grid had as the listing began.
    QFont m_fitFont;
    std::unique_ptr<kv::ColumnFitter::Candidates> m_fitAhead;
    kv::CodePane* memResponse = nullptr;
    kv::CodePane* memLog = nullptr;
    kv::BusyAnimation* RxGif = nullptr;
    kv::ResultGrid* cxgLiberacoes = nullptr;
    kv::ResultGrid* cxgCancelamentos = nullptr;
    QFrame* pnlTreeView = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* tbtLimpar = nullptr;
    QToolButton* tbtExpandir = nullptr;
    QToolButton* tbtColapsar = nullptr;
    QToolButton* tbtAtualizar = nullptr;
    QTreeView* trvArray = nullptr;
    QLabel* stbTimePanel0 = nullptr;
    QLabel* stbAviso = nullptr;
    kv::Announcer* m_announcer = nullptr;
    QLabel* stbTimePanel1 = nullptr;
    QPlainTextEdit* memAux = nullptr;
    QPushButton* m_cancelCorner = nullptr;
    QAction* Sair2 = nullptr;
    QTimer* tmrIniciar = nullptr;
    QTimer* tmrRelogio = nullptr;

private:
    class RequestGate;

    WindowEnvironment m_env;
    std::unique_ptr<kv::ApiSettings> m_settings;
    std::unique_ptr<kv::Flow> m_flow;
    std::unique_ptr<RequestGate> m_requestGate;
    std::unique_ptr<kv::RequestLog> FRequestLog;
    std::unique_ptr<kv::ResponseTimer> FTimer;
    kv::ResultTable* cdsLiberacoes = nullptr; // the flow's tables, as the grids show them
    kv::ResultTable* cdsCancelamentos = nullptr;
    kv::JsonTreeModel* FTreeModel = nullptr;
    QPointer<kv::FindDialog> AdvFindDialog1;

    bool FDevWorkstation = false;
    bool m_loginUpper = false;
    int m_flowDepth = 0;
    int m_resetCount = 0;
    kv::InputGate* m_inputGate = nullptr;
    bool m_requestRunning = false;
    bool m_resetPending = false;
    bool m_closePending = false;
    // The lines a flow's error branch wrote, for its announcement; collected while it writes them.
    QStringList m_flowErrors;
    bool m_collectingErrors = false;
    QString m_answerName;
    bool m_answerNameComplete = false;
    QString m_listingFileName; // the running listing's (see kv::Listing::fileName)
    bool m_answerOriginal = false;
    QString m_layoutPath;
    QString m_layoutError; // why the layout file was not read, for the first reset to tell
    bool m_geometryRestored = false;
};
