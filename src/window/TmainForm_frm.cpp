#include "window/TmainForm_frm.h"

#include "present/ActionGuard.h"
#include "present/BusyAnimation.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/FindDialog.h"
#include "present/IconList.h"
#include "present/RequestLog.h"
#include "present/ResponseView.h"
#include "present/ResultGrid.h"
#include "present/TreeExpansion.h"
#include "records/CapturedFields.h"
#include "records/JsonTreeModel.h"
#include "records/ResponseTimer.h"
#include "records/ResultTable.h"
#include "records/ResultTables.h"
#include "records/TreeBuilder.h"
#include "service/ApiSettings.h"
#include "service/BlankText.h"
#include "service/Clock.h"
#include "service/Failure.h"
#include "service/FreeMemory.h"
#include "service/JsonText.h"
#include "service/Operations.h"
#include "service/RestClient.h"
#include "service/TokenSession.h"
#include "window/InputGate.h"
#include "window/LayoutState.h"
#include "window/RadioGroup.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QKeyEvent>
#include <QSplitter>
#include <QSysInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <chrono>
#include <cstdlib>
#include <future>

namespace {

QString str(const char* utf8) { return QString::fromUtf8(utf8); }

void setPageVisible(QTabWidget* pages, QWidget* page, bool visible)
{
    const int index = pages->indexOf(page);
    if (index >= 0)
        pages->setTabVisible(index, visible);
}

bool pageVisible(QTabWidget* pages, QWidget* page)
{
    const int index = pages->indexOf(page);
    return index >= 0 && pages->isTabVisible(index);
}

// Runs `f` when the scope is left, however it is left; nothing it throws gets out.
template <typename F> class OnExit {
public:
    explicit OnExit(F f)
        : m_f(std::move(f))
    {
    }
    ~OnExit()
    {
        try {
            m_f();
        } catch (...) {
        }
    }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F m_f;
};

} // namespace

// One running flow: counted, with the operator's input held back until it ends.
class FlowScope {
public:
    explicit FlowScope(TmainForm_frm& window)
        : m_window(window)
    {
        m_window.enterFlow();
    }
    ~FlowScope() { m_window.leaveFlow(); }
    FlowScope(const FlowScope&) = delete;
    FlowScope& operator=(const FlowScope&) = delete;

private:
    TmainForm_frm& m_window;
};

TmainForm_frm::TmainForm_frm(WindowEnvironment environment, QWidget* parent)
    : QMainWindow(parent)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("TmainForm_frm"));
    if (!m_env.clock)
        m_env.clock = std::make_shared<kv::SystemClock>();
    m_settings = std::make_unique<kv::ApiSettings>();
    rstClient = std::make_unique<kv::RestClient>();
    rstRequest = std::make_unique<kv::RestRequest>();
    rstResponse = std::make_unique<kv::RestResponse>();
    FSession = std::make_unique<kv::TokenSession>(*m_env.clock);
    FTimer = std::make_unique<kv::ResponseTimer>();
    FCaptured = std::make_unique<kv::CapturedFields>();
    cdsLiberacoes = kv::createLiberacoesTable(this);
    cdsCancelamentos = kv::createCancelamentosTable(this);
    m_inputGate = new kv::InputGate(this);
    buildLayout();
    FRequestLog = std::make_unique<kv::RequestLog>(memLog);
    bindEvents();
    installShortcuts();
    m_layoutPath = kv::LayoutState::pathBeside(
        m_env.settingsPath.isEmpty() ? kv::ApiSettings::defaultFilePath() : m_env.settingsPath);
    restoreLayout();
    FormCreate();
}

TmainForm_frm::~TmainForm_frm() = default;

void TmainForm_frm::bindEvents()
{
    // Every handler runs behind a guard: an exception must never leave a slot (the process
    // would end). The flows report their own failures; what gets past them lands in a box.
    const auto guarded = [this](auto handler) {
        return [this, handler] { kv::guardAction(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(edtLogin, &QLineEdit::textChanged, this,
        [this] { kv::guardAction(this, [this] { edtLoginChange(edtLogin); }); });
    connect(edtSenha, &QLineEdit::textChanged, this,
        [this] { kv::guardAction(this, [this] { edtLoginChange(edtSenha); }); });
    connect(edtUsuarioUnidade, &QLineEdit::textChanged, this,
        [this] { kv::guardAction(this, [this] { edtLoginChange(edtUsuarioUnidade); }); });
    connect(m_edtSenhaButton, &QAction::triggered, this, guarded(&TmainForm_frm::edtSenhaRightButtonClick));
    lblUsuarioSenha->installEventFilter(this);
    connect(Sair2, &QAction::triggered, this, guarded(&TmainForm_frm::Sair2Click));
    // A flow never starts while a request is under way: the request, its client and the
    // answer are shared, and the worker thread reads the request.
    const auto flow = [this](auto handler) {
        return [this, handler] {
            if (!m_requestRunning)
                kv::guardAction(this, [this, handler] { (this->*handler)(); });
        };
    };
    connect(btnEnviarLogin, &QPushButton::clicked, this, flow(&TmainForm_frm::btnEnviarLoginClick));
    connect(btnEnviarUnidades, &QPushButton::clicked, this, flow(&TmainForm_frm::btnEnviarUnidadesClick));
    connect(btnEnviarListarLiberacoes, &QPushButton::clicked, this,
        flow(&TmainForm_frm::btnEnviarListarLiberacoesClick));
    connect(btnEnviarMarcarLiberacoes, &QPushButton::clicked, this,
        flow(&TmainForm_frm::btnEnviarMarcarLiberacoesClick));
    connect(btnEnviarListarCancelamentos, &QPushButton::clicked, this,
        flow(&TmainForm_frm::btnEnviarListarCancelamentosClick));
    connect(btnEnviarMarcarCanc, &QPushButton::clicked, this, flow(&TmainForm_frm::btnEnviarMarcarCancClick));
    connect(btnEnviarLogout, &QPushButton::clicked, this, flow(&TmainForm_frm::btnEnviarLogoutClick));
    connect(tbtLimpar, &QToolButton::clicked, this, guarded(&TmainForm_frm::tbtLimparClick));
    connect(tbtExpandir, &QToolButton::clicked, this, guarded(&TmainForm_frm::tbtExpandirClick));
    connect(tbtColapsar, &QToolButton::clicked, this, guarded(&TmainForm_frm::tbtColapsarClick));
    connect(tbtAtualizar, &QToolButton::clicked, this, [this] {
        kv::guardAction(this, [this] {
            // From the operator's click a failed build is reported in a message box.
            try {
                tbtAtualizarClick();
            } catch (const kv::Failure& failure) {
                kv::Dialogs::critical(this, windowTitle(), failure.message());
            }
        });
    });
    connect(m_responseView, &kv::ResponseView::searchClicked, this, guarded(&TmainForm_frm::tbtPesquisarClick));
    connect(m_responseView, &kv::ResponseView::saveClicked, this, guarded(&TmainForm_frm::tbtSalvarClick));
    connect(m_responseView, &kv::ResponseView::cancelClicked, this, guarded(&TmainForm_frm::cancelRequest));
    connect(m_responseView, &kv::ResponseView::saved, this, &TmainForm_frm::showNotice);
    for (kv::ResultGrid* grid : { cxgLiberacoes, cxgCancelamentos })
        connect(grid, &kv::ResultGrid::exported, this, &TmainForm_frm::showNotice);
    connect(memResponse, &kv::CodePane::contentChanged, this, guarded(&TmainForm_frm::memResponseChange));
    connect(tmrIniciar, &QTimer::timeout, this, guarded(&TmainForm_frm::tmrIniciarTimer));
    connect(tmrRelogio, &QTimer::timeout, this, guarded(&TmainForm_frm::tmrRelogioTimer));
}

bool TmainForm_frm::event(QEvent* event)
{
    // The status bar holds the response time and the token countdown, and nothing else: a
    // control's status tip would replace both panels while the mouse is over it.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

bool TmainForm_frm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblUsuarioSenha && event->type() == QEvent::MouseButtonDblClick)
        kv::guardAction(this, [this] { lblUsuarioSenhaDblClick(); });
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the login or password edit, or anywhere on a listing page that leaves it
            // unused, presses that page's send button.
            if (watched == edtLogin || watched == edtSenha)
                return pressSendButton(btnEnviarLogin);
            if (watched == tstListarLiberacoes)
                return pressSendButton(btnEnviarListarLiberacoes);
            if (watched == tstListarCancelamentos)
                return pressSendButton(btnEnviarListarCancelamentos);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TmainForm_frm::pressSendButton(QPushButton* button)
{
    if (m_flowDepth > 0 || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// ---------------------------------------------------------------- keyboard

void TmainForm_frm::installShortcuts()
{
    auto add = [this](const char* name, const QKeySequence& keys, auto handler) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
    };
    add("actPesquisar", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { findShortcut(); });
    add("actPesquisarProximo", QKeySequence(Qt::Key_F3), [this] { findAgainShortcut(true); });
    add("actPesquisarAnterior", QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findAgainShortcut(false); });
    add("actSalvar", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { saveShortcut(); });
    for (QObject* watched : { static_cast<QObject*>(edtLogin), static_cast<QObject*>(edtSenha),
             static_cast<QObject*>(tstListarLiberacoes), static_cast<QObject*>(tstListarCancelamentos) })
        watched->installEventFilter(this);
}

bool TmainForm_frm::paneActionsAllowed() const
{
    // Where the operator could click the tool bar's buttons (it is hidden while busy and on an
    // empty pane), and never on a pane without text.
    return m_flowDepth == 0 && m_responseView->toolBar()->isVisibleTo(m_responseView) && memResponse->hasVisibleText();
}

void TmainForm_frm::findShortcut()
{
    if (!paneActionsAllowed())
        return;
    pgcCentral->setCurrentWidget(tstResponse);
    tbtPesquisarClick();
}

void TmainForm_frm::findAgainShortcut(bool forward)
{
    if (!paneActionsAllowed())
        return;
    pgcCentral->setCurrentWidget(tstResponse);
    kv::FindDialog* find = m_responseView->findDialog();
    if (!find || !find->hasSearchText()) {
        tbtPesquisarClick();
        return;
    }
    find->find(forward);
}

void TmainForm_frm::saveShortcut()
{
    if (paneActionsAllowed())
        tbtSalvarClick();
}

void TmainForm_frm::answerArrived(const QString& name, bool offerOriginal, bool complete)
{
    m_answerName = name;
    m_answerOriginal = offerOriginal;
    m_answerNameComplete = complete;
}

QString TmainForm_frm::listingFileName(bool liberacoes, int statusIndex, QDate ini, QDate fim)
{
    const QString status = statusIndex == 0 ? (liberacoes ? str("nao-enviadas") : str("nao-enviados"))
                                            : (liberacoes ? str("enviadas") : str("enviados"));
    return (liberacoes ? str("liberacoes-") : str("cancelamentos-")) + ini.toString(Qt::ISODate) + u'_'
        + fim.toString(Qt::ISODate) + u'-' + status;
}

void TmainForm_frm::showNotice(const QString& text)
{
    stbAviso->setText(text);
    stbAviso->setToolTip(text);
}

// ---------------------------------------------------------------- layout between sessions

void TmainForm_frm::restoreLayout()
{
    const std::optional<kv::LayoutState> state = kv::LayoutState::read(m_layoutPath);
    if (!state)
        return;
    m_geometryRestored = !state->geometry.isEmpty() && restoreGeometry(state->geometry);
    if (!state->windowState.isEmpty())
        restoreState(state->windowState);
    for (QSplitter* splitter : { Splitter8, Splitter1 }) {
        const QList<int> sizes = state->splitters.value(splitter->objectName());
        if (sizes.size() == splitter->count())
            splitter->setSizes(sizes);
    }
    for (kv::ResultGrid* grid : { cxgLiberacoes, cxgCancelamentos }) {
        const auto it = state->grids.constFind(grid->objectName());
        if (it != state->grids.cend())
            grid->applyColumnLayout(*it);
    }
    if (!state->saveFolder.isEmpty())
        kv::Dialogs::setLastFolder(state->saveFolder);
}

void TmainForm_frm::saveLayout()
{
    kv::LayoutState state;
    state.geometry = saveGeometry();
    state.windowState = saveState();
    for (QSplitter* splitter : { Splitter8, Splitter1 })
        state.splitters.insert(splitter->objectName(), splitter->sizes());
    for (kv::ResultGrid* grid : { cxgLiberacoes, cxgCancelamentos })
        state.grids.insert(grid->objectName(), grid->columnLayout());
    state.saveFolder = kv::Dialogs::lastFolder();
    // Nothing to tell the operator who is closing the window: the next session opens as a first one.
    state.write(m_layoutPath);
}

// ---------------------------------------------------------------- start-up and reset

void TmainForm_frm::FormCreate()
{
    kv::PrepareDataSet(*cdsLiberacoes, QStringLiteral("Id_Checklist"));
    kv::PrepareDataSet(*cdsCancelamentos, QStringLiteral("Id_Checklist"));
    armReset();
}

void TmainForm_frm::armReset() { tmrIniciar->start(); }

QString TmainForm_frm::GetWorkstationName()
{
    // Names longer than 15 characters do not fit the buffer the name was always read into;
    // such a computer, like one whose name cannot be read, is not the developer workstation.
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty() || name.size() > 15)
        return QString();
    return name;
}

void TmainForm_frm::resetControls()
{
    for (QLineEdit* edit : { edtLogin, edtUrlBase, edtUsuarioUnidade, edtLstUnidLib, edtLstUnidCan,
             edtIdCheckListLiberacores, edtIdCheckListCancelamentos, edtSenha })
        edit->clear();
    memResponse->resetClear();
    memLog->resetClear();
    memAux->clear();
    FTreeModel->clear();
    const QDate today = m_env.clock->now().date();
    for (QDateEdit* date :
        { ddtDtInicialLiberacoes, ddtDtFinalLiberacoes, ddtDtInicialCancelamentos, ddtDtFinalCancelamentos })
        date->setDate(today);
    rdgStatusLiberacoes->setItemIndex(0);
    rdgStatusCancelamentos->setItemIndex(0);
    for (QTabWidget* pages : { pgcMain, pgcLiberacoes, pgcCancelamentos, pgcCentral }) {
        for (int i = 0; i < pages->count(); ++i)
            pages->setTabVisible(i, pages->widget(i)->property("Tag").toInt() == kPermanentPageTag);
        pages->setCurrentIndex(0);
    }
    cxgLiberacoes->hide();
    cxgCancelamentos->hide();
}

void TmainForm_frm::tmrIniciarTimer()
{
    tmrIniciar->stop();
    if (m_flowDepth > 0) {
        // Armed by the token clock or a logout while a flow runs (its captions step lets timers
        // through): the reset waits until that flow has ended, or it would clear and overwrite
        // what the flow is still showing.
        m_resetPending = true;
        return;
    }
    m_inputGate->close();
    const OnExit reopen([this] { m_inputGate->open(); });
    tmrRelogio->stop();
    showNotice(QString());
    resetControls();
    answerArrived(QString(), false);
    cxgLiberacoes->hide();
    SetResultCaptions(ResultKind::None);
    FSession->reset();
    QStringList settingsErrors;
    *m_settings = m_env.settingsPath.isEmpty() ? kv::ApiSettings::read(settingsErrors)
                                               : kv::ApiSettings::read(m_env.settingsPath, settingsErrors);
    const QString host = m_env.workstationName ? m_env.workstationName() : GetWorkstationName();
    FDevWorkstation = !m_settings->devWorkstation.isEmpty() && !host.isEmpty() && host == m_settings->devWorkstation;
    FListaUnidades.clear();
    FCancelamentos = false;
    stbTimePanel1->setText(kv::TokenSession::noSessionText());
    stbTimePanel0->setText(FTimer->idleText());
    trvArray->setCurrentIndex(QModelIndex());
    rstClient->applySettings(*m_settings);
    edtUrlBase->setText(rstClient->baseUrl());
    // Where the address comes from, for whoever wonders how to change it.
    lblUsuarioSenha->setToolTip(m_env.settingsPath.isEmpty() ? kv::ApiSettings::defaultFilePath() : m_env.settingsPath);
    // A bad settings file falls back to the defaults; say what was wrong where the operator looks.
    for (const QString& error : std::as_const(settingsErrors))
        appendToResponse(error);
    edtLogin->setText(m_settings->defaultLogin);
    edtSenha->setText(m_settings->defaultPassword);
    if (FDevWorkstation) {
        QThread::msleep(30);
        edtLogin->setText(m_settings->defaultLogin);
        edtSenha->setText(m_settings->defaultPassword);
        btnEnviarLogin->click();
    }
    letMessagesThrough();
    if (pgcMain->currentWidget() == tstLogin && isVisible() && isEnabled())
        btnEnviarLogin->setFocus();
    ++m_resetCount;
    emit resetFinished();
}

void TmainForm_frm::letMessagesThrough()
{
    // Paint and timer events go through; input waits until the running flow has ended, so a
    // click can never start a flow inside another one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---------------------------------------------------------------- small input behaviours

void TmainForm_frm::SetResultCaptions(ResultKind kind)
{
    QString response = str("Resposta JSON");
    QString data = str("Grade do Resultado");
    switch (kind) {
    case ResultKind::None:
        break;
    case ResultKind::Login:
        response += str(" - Login");
        break;
    case ResultKind::Unidades:
        response += str(" - Unidades");
        break;
    case ResultKind::Liberacoes:
        response += str(" - Liberações");
        data += str(" - Liberações");
        break;
    case ResultKind::Cancelamentos:
        response += str(" - Cancelamentos");
        data += str(" - Cancelamentos");
        break;
    case ResultKind::Logout:
        response += str(" - Logout");
        break;
    }
    pgcCentral->setTabText(pgcCentral->indexOf(tstResponse), response);
    pgcCentral->setTabText(pgcCentral->indexOf(tstDados), data);
    letMessagesThrough();
}

void TmainForm_frm::edtLoginChange(QObject*)
{
    // Whatever edit changed, only the login edit's mode follows: capitals while it holds
    // anything. The edit converts as text comes in (the operator's keys, input method, paste and
    // drop in capitals, a program's writes by its validator), so its text is never rewritten
    // here and its undo history and an input method's composition survive.
    m_loginUpper = !edtLogin->text().isEmpty();
}

void TmainForm_frm::edtSenhaRightButtonClick()
{
    if (edtSenha->property("Tag").toInt() == 0) {
        edtSenha->setProperty("Tag", 1);
        edtSenha->setEchoMode(QLineEdit::Normal);
        m_edtSenhaButton->setIcon(kv::iconListIcon(kv::IconPasswordShown));
        m_edtSenhaButton->setToolTip(str("Ocultar a senha"));
    } else {
        edtSenha->setProperty("Tag", 0);
        edtSenha->setEchoMode(QLineEdit::Password);
        m_edtSenhaButton->setIcon(kv::iconListIcon(kv::IconPasswordMasked));
        m_edtSenhaButton->setToolTip(str("Mostra a senha"));
    }
    edtSenha->repaint();
}

void TmainForm_frm::lblUsuarioSenhaDblClick()
{
    edtLogin->setText(m_settings->defaultLogin);
    edtSenha->setText(m_settings->defaultPassword);
}

void TmainForm_frm::Sair2Click()
{
    // The process ends at once, without the window's close handling; the layout is kept all the same.
    saveLayout();
    if (m_env.exitProcess) {
        m_env.exitProcess(0);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

// ---------------------------------------------------------------- response pane, log, timing

void TmainForm_frm::SetBusy(bool busy) { m_responseView->setBusy(busy); }

void TmainForm_frm::memResponseChange() { m_responseView->memResponseChange(); }

void TmainForm_frm::ShowResponseText()
{
    // A large answer's pane text is made as the pane loads it, never whole beside the pane's
    // own copy of it.
    const kv::PaneTextSize size = rstResponse->paneTextSize();
    const kv::JsonDocumentPtr doc = rstResponse->jsonValue();
    if (doc && size.bytes >= kv::CodePane::LoadAsideBytes) {
        m_responseView->showPaneText(size.bytes, size.lines, [doc](const std::function<bool(std::string_view)>& put) {
            return kv::jsonPaneTextBlocks(*doc, std::size_t(1) << 20, put);
        });
        return;
    }
    m_responseView->showPaneText(rstResponse->takePaneText());
}

void TmainForm_frm::appendToResponse(const QString& text) { memResponse->appendText(text); }

void TmainForm_frm::appendJsonTextToResponse() { memResponse->appendUtf8Text(rstResponse->jsonText()); }

void TmainForm_frm::appendLoginAnswerToResponse()
{
    // The token is a credential: the login's answer is laid out with the value of every token
    // member hidden, so it never reaches the screen, a saved file or the clipboard, whatever it
    // holds and whether or not the token step takes it. The session reads it from the answer.
    const kv::JsonDocumentPtr doc = rstResponse->jsonValue();
    const std::string text = doc ? kv::jsonLayoutTextMasked(*doc) : std::string();
    memResponse->appendUtf8Text(text);
}

void TmainForm_frm::tbtLimparClick()
{
    answerArrived(QString(), false);
    FTreeModel->clear();
    stbTimePanel0->setText(FTimer->idleText());
    m_responseView->clearResponse();
}

void TmainForm_frm::tbtPesquisarClick() { m_responseView->openFind(); }

void TmainForm_frm::tbtSalvarClick()
{
    // The proposed name tells what was saved and when: "liberacoes-2026-12-16".
    kv::TextSaver::Offer offer;
    offer.baseName = m_answerNameComplete
        ? m_answerName
        : (m_answerName.isEmpty() ? str("resposta") : m_answerName) + u'-' + m_env.clock->now().date().toString(Qt::ISODate);
    if (m_answerOriginal)
        offer.original = &rstResponse->content();
    m_responseView->save(offer);
}

void TmainForm_frm::LogRequest(const QString& AOperation, const QString& AMethod)
{
    tbtLimparClick();
    stbTimePanel0->setText(FTimer->idleText());
    QList<kv::LogParameter> params;
    for (const kv::RestParam& param : rstRequest->params())
        params.append({ param.name, param.value });
    FRequestLog->logRequest(AOperation, AMethod, rstClient->baseUrl(), rstRequest->resource(), params);
}

void TmainForm_frm::StartTiming() { FTimer->start(); }

void TmainForm_frm::LogResponseStatus() { FRequestLog->logResponseStatus(rstResponse->statusText()); }

void TmainForm_frm::ShowResponseTime() { stbTimePanel0->setText(FTimer->text()); }

// ---------------------------------------------------------------- session

bool TmainForm_frm::CheckToken()
{
    return FSession->checkToken([this](const QString& text) { kv::Dialogs::information(this, windowTitle(), text); });
}

void TmainForm_frm::tokenStep()
{
    memAux->clear();
    FSession->takeToken(*rstResponse);
    m_responseView->pane()->update();
    edtUsuarioUnidade->setText(edtLogin->text());
    tmrRelogio->start();
}

void TmainForm_frm::tmrRelogioTimer()
{
    const kv::TokenSession::Tick tick = FSession->tick();
    if (tick.kind == kv::TokenSession::TickKind::Idle)
        return;
    if (tick.kind == kv::TokenSession::TickKind::Expired) {
        for (QWidget* page : { tstUnidades, tstLiberacoes, tstCancelamentos, tstLogout })
            setPageVisible(pgcMain, page, false);
        stbTimePanel1->setText(kv::TokenSession::expiredText());
        for (const char* line : { "", "", "[Token expirou]", "", "" })
            appendToResponse(str(line));
        armReset();
        return;
    }
    stbTimePanel1->setText(tick.statusText);
}

// ---------------------------------------------------------------- the request

void TmainForm_frm::executeRequest(bool withPaneText)
{
    // The transfer runs on a worker thread, into an answer of its own, while this thread waits.
    // Meanwhile paint and timer events are handled and the busy animation moves; the operator's
    // input is dropped (the flow holds the input gate) except the cancel button and Esc.
    if (m_closePending)
        throw kv::Failure(str("REST request failed: ") + kv::RestClient::cancelledMessage(),
            kv::Failure::Kind::NoAnswer);
    // One request at a time: the client, its request and the answer are shared by every flow.
    if (m_requestRunning)
        throw kv::Failure(str("REST request failed: outra requisição está em andamento"), kv::Failure::Kind::NoAnswer);
    // The previous answer goes before the next one comes (the pane, the tree and the tables have
    // let go of theirs already: the request log's clear, the listing's reset), so that two
    // answers never lie side by side; its status stays for the failure messages. Its memory is
    // left to the allocator: the next answer reuses it, where handing it back would make the
    // next answer touch it afresh.
    rstResponse->releaseContent();
    rstClient->clearCancel();
    kv::RestResponse incoming;
    std::exception_ptr error;
    m_requestRunning = true;
    m_inputGate->setPassage(m_responseView->cancelButton(), [this] { cancelRequest(); });
    const OnExit ended([this] {
        m_requestRunning = false;
        m_inputGate->clearPassage();
        m_responseView->setCancelVisible(false);
        emit requestEnded();
    });
    std::future<void> pending;
    try {
        pending = std::async(std::launch::async, [this, &incoming, &error, withPaneText] {
            try {
                rstClient->execute(*rstRequest, incoming);
            } catch (...) {
                error = std::current_exception();
                return;
            }
            // A flow that shows the answer in the pane has it parsed and its pane text measured
            // here too, while this thread waits: nothing else reads this answer until the wait
            // is over. Should that fail, it is done again, and fails, where the flow asks for it.
            try {
                if (withPaneText && incoming.jsonValue()
                    && incoming.paneTextSize().bytes < kv::CodePane::LoadAsideBytes)
                    incoming.paneText();
            } catch (...) {
            }
        });
    } catch (...) {
        // No thread to run it on (the system is out of threads or memory): nothing was sent.
        throw kv::Failure(str("REST request failed: ") + kv::failureFrom(std::current_exception()).message(),
            kv::Failure::Kind::NoAnswer);
    }
    std::exception_ptr waitError;
    m_responseView->setCancelVisible(true);
    emit requestStarted();
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        try {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            RxGif->tick();
        } catch (...) {
            // The worker still writes into this frame: it is cancelled and waited for, and
            // the failure raised afterwards.
            waitError = std::current_exception();
            rstClient->cancel();
            pending.wait();
            break;
        }
    }
    pending.get();
    if (incoming.statusCode() != 0)
        *rstResponse = std::move(incoming);
    if (waitError)
        std::rethrow_exception(waitError);
    if (error)
        std::rethrow_exception(error);
}

void TmainForm_frm::cancelRequest()
{
    if (m_requestRunning)
        rstClient->cancel();
}

int TmainForm_frm::droppedInputCount() const { return m_inputGate->droppedCount(); }

void TmainForm_frm::enterFlow()
{
    ++m_flowDepth;
    m_inputGate->close();
}

void TmainForm_frm::leaveFlow() noexcept
{
    // The gate opens while the flow still counts, so that a reset armed by a timer that fires
    // as the queued input is dropped still waits.
    try {
        m_inputGate->open();
    } catch (...) {
    }
    if (--m_flowDepth > 0)
        return;
    try {
        if (m_closePending) {
            m_closePending = false;
            m_resetPending = false;
            close();
        } else if (m_resetPending) {
            m_resetPending = false;
            armReset();
        }
    } catch (...) {
    }
}

void TmainForm_frm::closeEvent(QCloseEvent* event)
{
    if (m_flowDepth > 0) {
        m_closePending = true;
        cancelRequest();
        event->ignore();
        return;
    }
    saveLayout();
    QMainWindow::closeEvent(event);
}

kv::Failure TmainForm_frm::caughtFailure(bool* internal) const noexcept
{
    const std::exception_ptr error = std::current_exception();
    *internal = true;
    try {
        std::rethrow_exception(error);
    } catch (const kv::Failure&) {
        *internal = false;
    } catch (...) {
    }
    return kv::failureFrom(error, qint64(rstResponse->content().size()));
}

void TmainForm_frm::appendLinesNoThrow(const QStringList& lines) noexcept
{
    try {
        for (const QString& line : lines)
            appendToResponse(line);
    } catch (...) {
        // Not even the error lines fit: the window goes on without them.
    }
}

void TmainForm_frm::appendStatusErrorLines(const QString& errorLine, const kv::Failure& failure, bool internal) noexcept
{
    try {
        // Without an answer the previous answer's status line would tell a wrong story: the
        // failure's own message (refused, time-out, certificate, cancelled) stands there instead.
        QStringList lines { errorLine,
            str("Status: ") + (failure.noAnswer() ? failure.message() : rstResponse->statusText()) };
        if (internal)
            lines << failure.message();
        appendLinesNoThrow(lines);
    } catch (...) {
    }
}

void TmainForm_frm::releasePartialResults(bool tables) noexcept
{
    try {
        m_responseView->clearResponse();
        FTreeModel->clear();
        if (tables) {
            kv::ResetDataSet(*cdsLiberacoes);
            kv::ResetDataSet(*cdsCancelamentos);
        }
    } catch (...) {
    }
}

bool TmainForm_frm::showNotJsonAnswer()
{
    if (rstResponse->statusCode() != 200 || rstResponse->jsonValue() || kv::isBlankText(std::string_view(rstResponse->content())))
        return false;
    const QString type = rstResponse->contentType().trimmed();
    m_responseView->showPlainText(
        str("A resposta não é JSON (tipo de conteúdo: %1):").arg(type.isEmpty() ? str("não informado") : type),
        rstResponse->content());
    return true;
}

void TmainForm_frm::ShowGrid(kv::ResultGrid::Kind kind)
{
    if (kind == kv::ResultGrid::Kind::Cancelamentos) {
        cxgCancelamentos->show();
        cxgLiberacoes->hide();
    } else {
        cxgLiberacoes->show();
        cxgCancelamentos->hide();
    }
    cxgLiberacoes->repaint();
    cxgCancelamentos->repaint();
}

// ---------------------------------------------------------------- tree

void TmainForm_frm::tbtAtualizarClick()
{
    if (paneStartsWithArray())
        BuildTree();
}

void TmainForm_frm::BuildTree()
{
    // The pane can be edited, so the refresh check can pass without an array answer behind it:
    // then the tree is left as it is.
    kv::JsonDocumentPtr doc = rstResponse->jsonValue();
    if (!doc || !doc->isArray(doc->root()))
        return;
    kv::TreeBuilder builder(*FCaptured, *cdsLiberacoes, *cdsCancelamentos);
    kv::TreeBuilder::Flags flags;
    flags.cancelamentos = FCancelamentos;
    flags.liberacoes = FLiberacoes;
    builder.buildTree(*FTreeModel, doc, flags);
    // What the build used for itself (a large answer's captured texts) goes back now, rather
    // than staying resident beside the rows.
    kv::returnFreeMemory();
}

void TmainForm_frm::tbtExpandirClick() { kv::expandTree(*trvArray); }

void TmainForm_frm::tbtColapsarClick()
{
    kv::collapseTree(*trvArray);
    // The expanded view's rows (tens of megabytes on a large answer) are free now.
    kv::returnFreeMemory();
}

// ---------------------------------------------------------------- flows

void TmainForm_frm::btnEnviarLoginClick()
{
    FlowScope scope(*this);
    const OnExit busyOff([this] { SetBusy(false); });
    try {
        SetBusy(true);
        SetResultCaptions(ResultKind::None);
        kv::prepareLogin(*rstRequest, edtLogin->text(), edtSenha->text());
        LogRequest(str("Login"), str("POST"));
        StartTiming();
        executeRequest();
        LogResponseStatus();
        answerArrived(str("login"), false);
        appendLoginAnswerToResponse();
        ShowResponseTime();
        if (rstResponse->statusCode() == 200) {
            tokenStep();
            SetResultCaptions(ResultKind::Login);
            if (FDevWorkstation) {
                btnEnviarUnidades->click();
            } else {
                setPageVisible(pgcMain, tstUnidades, true);
                pgcMain->setCurrentWidget(tstUnidades);
                pgcMain->update();
                if (btnEnviarUnidades->isVisible() && btnEnviarUnidades->isEnabled())
                    btnEnviarUnidades->setFocus();
            }
        }
    } catch (...) {
        bool internal = false;
        const kv::Failure failure = caughtFailure(&internal);
        QStringList lines { str("Erro ao efetuar login!"), failure.message() };
        const QString status = rstResponse->statusText();
        if (!kv::isBlankText(status))
            lines << str("Status: ") + status;
        appendLinesNoThrow(lines);
    }
    SetBusy(false);
}

void TmainForm_frm::btnEnviarUnidadesClick()
{
    if (!CheckToken())
        return;
    FlowScope scope(*this);
    // Never left busy; but a flow that has left the busy state already is not left it again, which
    // would show the tool bar over the pane the developer workstation's navigation cleared.
    const OnExit busyOff([this] {
        if (RxGif->isRunning())
            SetBusy(false);
    });
    try {
        SetBusy(true);
        SetResultCaptions(ResultKind::None);
        rstRequest->clearBody();
        rstRequest->clearParams();
        edtLstUnidLib->clear();
        edtLstUnidCan->clear();
        FListaUnidades.clear();
        kv::prepareListarUnidades(*rstRequest, FSession->token());
        LogRequest(str("Listar Unidades"), str("GET"));
        StartTiming();
        executeRequest(true);
        LogResponseStatus();
        answerArrived(str("unidades"), true);
        if (rstResponse->jsonValue()) {
            ShowResponseText();
            if (rstResponse->statusCode() == 200) {
                loadUnitList();
                tbtAtualizarClick();
            }
        } else {
            showNotJsonAnswer();
            for (QWidget* page : { tstLiberacoes, tstCancelamentos, tstLogout })
                setPageVisible(pgcMain, page, false);
        }
        ShowResponseTime();
        SetResultCaptions(ResultKind::Unidades);
        SetBusy(false);
        if (pageVisible(pgcMain, tstLiberacoes)) {
            pgcMain->setCurrentWidget(tstLiberacoes);
            if (FDevWorkstation) {
                // A plain clear, outside an update bracket: its notification hides the
                // response tool bar over the empty pane.
                memResponse->resetClear();
                FTreeModel->clear();
                SetResultCaptions(ResultKind::Liberacoes);
            }
            if (btnEnviarListarLiberacoes->isVisible() && btnEnviarListarLiberacoes->isEnabled())
                btnEnviarListarLiberacoes->setFocus();
        }
    } catch (...) {
        bool internal = false;
        const kv::Failure failure = caughtFailure(&internal);
        if (internal)
            releasePartialResults(false); // the tables are the last listing's: kept
        SetBusy(false);
        appendLinesNoThrow({ str("Erro ao requisitar unidades!"), str("--> ") + failure.message() });
    }
}

void TmainForm_frm::loadUnitList()
{
    QString partial;
    try {
        FListaUnidades = kv::loadUnitList(rstResponse->jsonValue().get(), &partial);
    } catch (const kv::Failure&) {
        FListaUnidades = partial;
        throw;
    }
    if (FListaUnidades.isEmpty())
        return;
    if (FListaUnidades.endsWith(QLatin1Char(',')))
        FListaUnidades.chop(1);
    edtLstUnidLib->setText(FListaUnidades);
    edtLstUnidCan->setText(FListaUnidades);
    for (QWidget* page : { tstLiberacoes, tstCancelamentos, tstLogout })
        setPageVisible(pgcMain, page, true);
}

void TmainForm_frm::beginListing(kv::ResultGrid::Kind grid)
{
    // Shared start of both listings: their grid, busy state, empty tables and capture flag.
    ShowGrid(grid);
    SetBusy(true);
    SetResultCaptions(ResultKind::None);
    kv::ResetDataSet(*cdsLiberacoes);
    kv::ResetDataSet(*cdsCancelamentos);
    pgcCentral->setCurrentIndex(0);
    FCaptured->clear();
    FLiberacoes = grid == kv::ResultGrid::Kind::Liberacoes;
    FCancelamentos = grid == kv::ResultGrid::Kind::Cancelamentos;
}

void TmainForm_frm::btnEnviarListarLiberacoesClick()
{
    if (!CheckToken())
        return;
    FlowScope scope(*this);
    const OnExit cleanup([this] {
        FLiberacoes = false;
        SetBusy(false);
    });
    try {
        beginListing(kv::ResultGrid::Kind::Liberacoes);
        kv::prepareListarLiberacoes(*rstRequest, FSession->token(), rdgStatusLiberacoes->itemIndex(),
            ddtDtInicialLiberacoes->date(), ddtDtFinalLiberacoes->date(), edtLstUnidLib->text());
        const QString name = listingFileName(true, rdgStatusLiberacoes->itemIndex(), ddtDtInicialLiberacoes->date(),
            ddtDtFinalLiberacoes->date());
        cxgLiberacoes->setExportName(name);
        LogRequest(str("Listar Liberaçoes"), str("GET"));
        StartTiming();
        executeRequest(true);
        LogResponseStatus();
        answerArrived(name, true, true);
        if (rstResponse->jsonValue()) {
            ShowResponseText();
            // Straight to the handler, so that a failed tree build reaches this flow's error lines.
            tbtAtualizarClick();
        } else {
            showNotJsonAnswer();
        }
        SetResultCaptions(ResultKind::Liberacoes);
        ShowResponseTime();
        cxgLiberacoes->firstRow();
        cxgLiberacoes->bestFit();
    } catch (...) {
        bool internal = false;
        const kv::Failure failure = caughtFailure(&internal);
        if (internal)
            releasePartialResults(true);
        appendStatusErrorLines(str("Erro ao requisitar liberações!"), failure, internal);
    }
    FLiberacoes = false;
    SetBusy(false);
}

void TmainForm_frm::btnEnviarListarCancelamentosClick()
{
    if (!CheckToken())
        return;
    FlowScope scope(*this);
    const OnExit cleanup([this] {
        FCancelamentos = false;
        SetBusy(false);
    });
    try {
        beginListing(kv::ResultGrid::Kind::Cancelamentos);
        kv::prepareListarCancelamentos(*rstRequest, FSession->token(), rdgStatusCancelamentos->itemIndex(),
            ddtDtInicialCancelamentos->date(), ddtDtFinalCancelamentos->date(), edtLstUnidCan->text());
        const QString name = listingFileName(false, rdgStatusCancelamentos->itemIndex(),
            ddtDtInicialCancelamentos->date(), ddtDtFinalCancelamentos->date());
        cxgCancelamentos->setExportName(name);
        LogRequest(str("Listar Cancelamentos"), str("GET"));
        StartTiming();
        executeRequest(true);
        LogResponseStatus();
        answerArrived(name, true, true);
        SetResultCaptions(ResultKind::Cancelamentos);
        if (rstResponse->jsonValue()) {
            ShowResponseText();
            tbtAtualizarClick();
        } else {
            showNotJsonAnswer();
        }
        ShowResponseTime();
        FCancelamentos = false;
        cxgCancelamentos->firstRow();
        cxgCancelamentos->bestFit();
        SetBusy(false);
    } catch (...) {
        bool internal = false;
        const kv::Failure failure = caughtFailure(&internal);
        if (internal)
            releasePartialResults(true);
        SetBusy(false);
        FCancelamentos = false;
        appendStatusErrorLines(str("Erro ao requisitar cancelamentos!"), failure, internal);
    }
}

void TmainForm_frm::btnEnviarMarcarLiberacoesClick()
{
    runMarkingFlow(kv::prepareMarcarLiberacoes, edtIdCheckListLiberacores->text(), str("Marcar Liberações"),
        str("marcar-liberacoes"));
}

void TmainForm_frm::btnEnviarMarcarCancClick()
{
    runMarkingFlow(kv::prepareMarcarCancelamentos, edtIdCheckListCancelamentos->text(), str("Marcar Cancelamentos"),
        str("marcar-cancelamentos"));
}

void TmainForm_frm::runMarkingFlow(MarkingPreparation prepare, const QString& ids, const QString& label,
    const QString& fileName)
{
    // The markings show no busy state and keep the captions of the previous operation.
    if (!CheckToken())
        return;
    FlowScope scope(*this);
    try {
        prepare(*rstRequest, FSession->token(), ids);
        LogRequest(label, str("PUT"));
        StartTiming();
        executeRequest();
        LogResponseStatus();
        answerArrived(fileName, true);
        appendJsonTextToResponse();
        ShowResponseTime();
    } catch (...) {
        bool internal = false;
        const kv::Failure failure = caughtFailure(&internal);
        // Both markings report with the clearances marking's line.
        appendStatusErrorLines(str("Erro ao marcar envio de liberações!"), failure, internal);
    }
}

void TmainForm_frm::btnEnviarLogoutClick()
{
    if (!CheckToken())
        return;
    FlowScope scope(*this);
    const OnExit busyOff([this] { SetBusy(false); });
    try {
        SetBusy(true);
        SetResultCaptions(ResultKind::None);
        kv::prepareLogout(*rstRequest, FSession->token());
        LogRequest(str("Logout"), str("POST"));
        StartTiming();
        executeRequest();
        LogResponseStatus();
        answerArrived(str("logout"), true);
        appendJsonTextToResponse();
        SetResultCaptions(ResultKind::Logout);
        SetBusy(false);
        armReset();
    } catch (...) {
        bool internal = false;
        const kv::Failure failure = caughtFailure(&internal);
        SetBusy(false);
        appendStatusErrorLines(str("Falha ao efetuar logout!"), failure, internal);
    }
}

const QString& TmainForm_frm::token() const { return FSession->token(); }
bool TmainForm_frm::loggedIn() const { return FSession->isLoggedIn(); }

bool TmainForm_frm::paneStartsWithArray() const
{
    // The first non-blank character of the pane decides; only the leading lines are read.
    for (int i = 0, n = memResponse->lineCount(); i < n; ++i) {
        const QString line = memResponse->lineAt(i);
        const qsizetype at = kv::firstVisible(line);
        if (at >= 0)
            return line[at] == QLatin1Char('[');
    }
    return false;
}
