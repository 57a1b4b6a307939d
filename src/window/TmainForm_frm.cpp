#include "window/TmainForm_frm.h"

#include "flows/Flow.h"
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
#include "records/JsonTreeModel.h"
#include "records/ResponseTimer.h"
#include "records/ResultTable.h"
#include "records/ResultTables.h"
#include "service/ApiSettings.h"
#include "service/BlankText.h"
#include "service/Clock.h"
#include "service/Failure.h"
#include "service/FreeMemory.h"
#include "service/JsonText.h"
#include "service/Operations.h"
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

#include <cstdlib>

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

} // namespace

// The request's wait holds the operator's input back, except the cancel button and Esc.
class TmainForm_frm::RequestGate : public kv::WaitGate {
public:
    explicit RequestGate(TmainForm_frm& window)
        : m_window(window)
    {
    }
    void close() override
    {
        m_window.m_inputGate->close();
        m_window.m_requestRunning = true;
        m_window.m_inputGate->setPassage({ m_window.m_responseView->cancelButton(), m_window.m_cancelCorner },
            [this] { m_window.cancelRequest(); });
        m_window.m_responseView->setCancelVisible(true);
        m_window.updateCancelCorner();
        emit m_window.requestStarted();
    }
    void open() noexcept override
    {
        m_window.m_requestRunning = false;
        try {
            m_window.m_inputGate->clearPassage();
            m_window.m_responseView->setCancelVisible(false);
            m_window.updateCancelCorner();
            emit m_window.requestEnded();
        } catch (...) {
            // Run as the wait ends, however it ends: the gate below must open all the same.
        }
        m_window.m_inputGate->open();
    }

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
    m_flow = std::make_unique<kv::Flow>(*m_env.clock, this);
    m_requestGate = std::make_unique<RequestGate>(*this);
    FTimer = std::make_unique<kv::ResponseTimer>();
    cdsLiberacoes = &m_flow->liberacoesTable();
    cdsCancelamentos = &m_flow->cancelamentosTable();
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
            if (!m_flow->sending())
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
            // The refresh's own boundary: from the operator's click a failed build ("Invalid
            // class typecast") is told in a box as it is; inside a listing it is the listing's.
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
    connect(m_cancelCorner, &QPushButton::clicked, this, guarded(&TmainForm_frm::cancelRequest));
    connect(pgcCentral, &QTabWidget::currentChanged, this, [this] { updateCancelCorner(); });
    connect(m_responseView, &kv::ResponseView::saved, this, &TmainForm_frm::showNotice);
    for (kv::ResultGrid* grid : { cxgLiberacoes, cxgCancelamentos })
        connect(grid, &kv::ResultGrid::exported, this, &TmainForm_frm::showNotice);
    connect(memResponse, &kv::CodePane::contentChanged, this, guarded(&TmainForm_frm::memResponseChange));
    connect(tmrIniciar, &QTimer::timeout, this, guarded(&TmainForm_frm::tmrIniciarTimer));
    connect(tmrRelogio, &QTimer::timeout, this, guarded(&TmainForm_frm::tmrRelogioTimer));
}

// ---------------------------------------------------------------- start-up and reset

void TmainForm_frm::FormCreate()
{
    kv::PrepareDataSet(*cdsLiberacoes, QStringLiteral("Id_Checklist"));
    kv::PrepareDataSet(*cdsCancelamentos, QStringLiteral("Id_Checklist"));
    armReset(kv::TokenSession::ResetCause::Start);
}

void TmainForm_frm::armReset(kv::TokenSession::ResetCause cause)
{
    m_flow->session().askReset(cause);
    tmrIniciar->start();
}

bool TmainForm_frm::operatorWorkOpen() const
{
    // A dialog, a menu, a popup (a filter list, a calendar) or an edit in a grid: the reset
    // would take what they work on from under them, or end them with the operator's work.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return true;
    return cxgLiberacoes->isEditing() || cxgCancelamentos->isEditing();
}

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
    if (operatorWorkOpen()) {
        // Nor while the operator is in the middle of something: it is tried again until that ends.
        tmrIniciar->start();
        return;
    }
    // A login that went through since an expiry asked for this reset keeps its session.
    if (!m_flow->session().takeResetRequest())
        return;
    m_inputGate->close();
    const auto reopen = qScopeGuard([this] { m_inputGate->open(); });
    tmrRelogio->stop();
    showNotice(QString());
    resetControls();
    answerArrived(QString(), false);
    cxgLiberacoes->hide();
    SetResultCaptions(ResultKind::None);
    m_flow->session().reset();
    QStringList settingsErrors;
    *m_settings = m_env.settingsPath.isEmpty() ? kv::ApiSettings::read(settingsErrors)
                                               : kv::ApiSettings::read(m_env.settingsPath, settingsErrors);
    const QString host = m_env.workstationName ? m_env.workstationName() : GetWorkstationName();
    FDevWorkstation = !m_settings->devWorkstation.isEmpty() && !host.isEmpty() && host == m_settings->devWorkstation;
    m_flow->clearUnitList();
    m_flow->setCapture(m_flow->capturingLiberacoes() ? ResultKind::Liberacoes : ResultKind::None);
    stbTimePanel1->setText(kv::TokenSession::noSessionText());
    stbTimePanel0->setText(FTimer->idleText());
    trvArray->setCurrentIndex(QModelIndex());
    m_flow->client().applySettings(*m_settings);
    edtUrlBase->setText(m_flow->client().baseUrl());
    // Where the address comes from, for whoever wonders how to change it.
    lblUsuarioSenha->setToolTip(m_env.settingsPath.isEmpty() ? kv::ApiSettings::defaultFilePath() : m_env.settingsPath);
    // A layout file passed over at start-up is told once, by the first reset.
    if (!m_layoutError.isEmpty())
        settingsErrors << std::exchange(m_layoutError, QString());
    // A bad settings file falls back to the defaults; say what was wrong where the operator
    // looks. The automatic login clears the pane as it logs its request: there the warnings
    // come below whatever the login (and the units listing it runs) left in it.
    const auto tellSettingsErrors = [&] {
        for (const QString& error : std::as_const(settingsErrors))
            appendToResponse(error);
    };
    if (!FDevWorkstation)
        tellSettingsErrors();
    edtLogin->setText(m_settings->defaultLogin);
    edtSenha->setText(m_settings->defaultPassword);
    if (FDevWorkstation) {
        QThread::msleep(30);
        edtLogin->setText(m_settings->defaultLogin);
        edtSenha->setText(m_settings->defaultPassword);
        btnEnviarLoginClick();
        tellSettingsErrors();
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

// ---------------------------------------------------------------- result captions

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

// ---------------------------------------------------------------- response pane, log, timing

void TmainForm_frm::SetBusy(bool busy) { m_responseView->setBusy(busy); }

void TmainForm_frm::memResponseChange() { m_responseView->memResponseChange(); }

void TmainForm_frm::ShowResponseText() { showPane(m_flow->layOutPaneText()); }

void TmainForm_frm::appendToResponse(const QString& text)
{
    // A line may carry the service's text (a status line, an ID item, a failure's message):
    // a long one is shown cut, as a long value is.
    const QString shown = kv::shownText(text);
    memResponse->appendText(shown);
    if (m_collectingErrors)
        m_flowErrors << shown;
}

void TmainForm_frm::appendJsonTextToResponse()
{
    // A long value is shown cut, as in a listing's pane text; the answer as sent keeps it whole.
    const kv::JsonDocumentPtr doc = m_flow->parse();
    memResponse->appendUtf8Text(doc ? kv::jsonShownLayoutText(*doc, false) : std::string());
}

void TmainForm_frm::appendLoginAnswerToResponse()
{
    // The token is a credential: the login's answer is laid out with the value of every token
    // member hidden, so it never reaches the screen, a saved file or the clipboard, whatever it
    // holds and whether or not the token step takes it. The session reads it from the answer.
    const kv::JsonDocumentPtr doc = m_flow->parse();
    const std::string text = doc ? kv::jsonShownLayoutText(*doc, true) : std::string();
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
    if (m_answerOriginal) {
        offer.original = m_flow->response().sharedContent();
        offer.shortened = m_flow->response().paneTextSize().cut || m_responseView->plainTextCut();
    }
    m_responseView->save(offer);
}

void TmainForm_frm::LogRequest(const QString& AOperation, const QString& AMethod, const kv::RestRequest& request)
{
    tbtLimparClick();
    stbTimePanel0->setText(FTimer->idleText());
    QList<kv::LogParameter> params;
    for (const kv::RestParam& param : request.params())
        params.append({ param.name, param.value });
    FRequestLog->logRequest(AOperation, AMethod, m_flow->client().baseUrl(), request.resource(), params);
}

void TmainForm_frm::StartTiming() { FTimer->start(); }

void TmainForm_frm::LogResponseStatus() { FRequestLog->logResponseStatus(m_flow->response().statusText()); }

void TmainForm_frm::ShowResponseTime() { stbTimePanel0->setText(FTimer->text()); }

// ---------------------------------------------------------------- session

bool TmainForm_frm::CheckToken()
{
    return m_flow->session().checkToken(
        [this](const QString& text) { kv::Dialogs::information(this, windowTitle(), text); });
}

void TmainForm_frm::tokenStep()
{
    memAux->clear();
    m_flow->session().takeToken(m_flow->response());
    m_responseView->pane()->update();
    edtUsuarioUnidade->setText(edtLogin->text());
    tmrRelogio->start();
}

void TmainForm_frm::tmrRelogioTimer()
{
    const kv::TokenSession::Tick tick = m_flow->session().tick();
    if (tick.kind == kv::TokenSession::TickKind::Idle)
        return;
    if (tick.kind == kv::TokenSession::TickKind::Expired) {
        for (QWidget* page : { tstUnidades, tstLiberacoes, tstCancelamentos, tstLogout })
            setPageVisible(pgcMain, page, false);
        stbTimePanel1->setText(kv::TokenSession::expiredText());
        for (const char* line : { "", "", "[Token expirou]", "", "" })
            appendToResponse(str(line));
        armReset(kv::TokenSession::ResetCause::Expiry);
        return;
    }
    stbTimePanel1->setText(tick.statusText);
}

bool TmainForm_frm::showNotJsonAnswer()
{
    const kv::RestResponse& response = m_flow->response();
    // A redirect is not followed: the operator is told where it pointed, even with no body.
    const bool redirect = response.isRedirect();
    if ((response.statusCode() != 200 && !redirect) || response.jsonValue()
        || (!redirect && kv::isBlankText(std::string_view(response.content()))))
        return false;
    const QString type = response.contentType().trimmed();
    const QString head
        = str("A resposta não é JSON (tipo de conteúdo: %1):").arg(type.isEmpty() ? str("não informado") : type);
    m_responseView->showPlainText(redirect ? response.redirectLine() + u' ' + head : head, response.content());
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
    // The pane can be edited, so the check can pass without an array answer behind it: then
    // the tree is left as it is.
    if (kv::ResponseView::paneStartsWithArray(*memResponse))
        m_flow->buildTree(*FTreeModel, m_responseView->beat());
}

void TmainForm_frm::tbtExpandirClick()
{
    // An answer too large for its every node to be laid out shows its records, and says so.
    const QString told = kv::expandTree(*trvArray);
    if (!told.isEmpty())
        showNotice(told);
}

void TmainForm_frm::tbtColapsarClick()
{
    kv::collapseTree(*trvArray);
    // The expanded view's rows (tens of megabytes on a large answer) are free now.
    kv::returnFreeMemory();
}

// ---------------------------------------------------------------- flows

void TmainForm_frm::btnEnviarLoginClick()
{
    const auto flow = enterFlow();
    runProtected(
        [this] {
            SetBusy(true);
            SetResultCaptions(ResultKind::None);
            const kv::RestRequest request = kv::Flow::prepareLogin(edtLogin->text(), edtSenha->text());
            sendLogged(str("Login"), str("POST"), request);
            answerArrived(str("login"), false);
            appendLoginAnswerToResponse();
            if (m_flow->response().isRedirect())
                appendToResponse(m_flow->response().redirectLine());
            ShowResponseTime();
            if (m_flow->response().statusCode() != 200)
                return;
            tokenStep();
            SetResultCaptions(ResultKind::Login);
            if (FDevWorkstation) {
                btnEnviarUnidadesClick();
                return;
            }
            setPageVisible(pgcMain, tstUnidades, true);
            pgcMain->setCurrentWidget(tstUnidades);
            pgcMain->update();
            if (btnEnviarUnidades->isVisible() && btnEnviarUnidades->isEnabled())
                btnEnviarUnidades->setFocus();
        },
        [this](const kv::Failure& failure, bool) {
            QStringList lines { str("Erro ao efetuar login!"), failure.message() };
            // Without an answer the status line is the previous answer's, which would tell a
            // wrong story ("Failed to connect", then "200 OK"): the message above says it all.
            const QString status = m_flow->response().statusText();
            if (!failure.noAnswer() && !kv::isBlankText(status))
                lines << str("Status: ") + status;
            for (const QString& line : std::as_const(lines))
                appendToResponse(line);
        });
    SetBusy(false);
}

void TmainForm_frm::btnEnviarUnidadesClick()
{
    runBusyFlow(
        [this] {
            edtLstUnidLib->clear();
            edtLstUnidCan->clear();
            m_flow->clearUnitList();
            const kv::RestRequest request = m_flow->prepareListarUnidades();
            sendLogged(str("Listar Unidades"), str("GET"), request, true);
            answerArrived(str("unidades"), true);
            if (m_flow->parse()) {
                ShowResponseText();
                if (m_flow->response().statusCode() == 200) {
                    loadUnitList();
                    tbtAtualizarClick();
                }
            } else {
                showNotJsonAnswer();
                for (QWidget* page : { tstLiberacoes, tstCancelamentos, tstLogout })
                    setPageVisible(pgcMain, page, false);
            }
            const QString notLoaded = kv::Flow::notLoadedLine(m_flow->response());
            if (!notLoaded.isEmpty())
                appendToResponse(notLoaded);
            ShowResponseTime();
            SetResultCaptions(ResultKind::Unidades);
            SetBusy(false);
            if (!pageVisible(pgcMain, tstLiberacoes))
                return;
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
        },
        [this](const kv::Failure& failure, bool internal) {
            if (internal)
                releasePartialResults(false); // the tables are the last listing's: kept
            SetBusy(false);
            appendToResponse(str("Erro ao requisitar unidades!"));
            appendToResponse(str("--> ") + failure.message());
        },
        [this] {
            // Never left busy; but a flow that has left the busy state already is not left it
            // again, which would show the tool bar over the pane the developer workstation's
            // navigation cleared.
            if (RxGif->isRunning())
                SetBusy(false);
        });
}

void TmainForm_frm::loadUnitList()
{
    // What was built before a failure stays, as the list the answer gave so far.
    if (!m_flow->loadUnitList())
        return;
    edtLstUnidLib->setText(m_flow->unitList());
    edtLstUnidCan->setText(m_flow->unitList());
    for (QWidget* page : { tstLiberacoes, tstCancelamentos, tstLogout })
        setPageVisible(pgcMain, page, true);
}

// ---------------------------------------------------------------- the listings

void TmainForm_frm::btnEnviarListarLiberacoesClick()
{
    runListing(kv::Listing::liberacoes(),
        { rdgStatusLiberacoes->itemIndex(), ddtDtInicialLiberacoes->date(), ddtDtFinalLiberacoes->date(),
            edtLstUnidLib->text() });
}

void TmainForm_frm::btnEnviarListarCancelamentosClick()
{
    runListing(kv::Listing::cancelamentos(),
        { rdgStatusCancelamentos->itemIndex(), ddtDtInicialCancelamentos->date(), ddtDtFinalCancelamentos->date(),
            edtLstUnidCan->text() });
}

kv::WaitOptions TmainForm_frm::waiting()
{
    kv::WaitOptions options;
    options.gate = m_requestGate.get();
    options.beat = m_responseView->beat();
    options.letEventsThrough = true;
    return options;
}

// ---------------------------------------------------------------- markings and logout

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

void TmainForm_frm::runMarkingFlow(kv::Flow::MarkingPreparation prepare, const QString& ids, const QString& label,
    const QString& fileName)
{
    // The markings show no busy state and keep the captions of the previous operation.
    if (!CheckToken())
        return;
    const auto flow = enterFlow();
    runProtected(
        [&] {
            const kv::RestRequest request = m_flow->prepareMarking(prepare, ids);
            sendLogged(label, str("PUT"), request);
            answerArrived(fileName, true);
            appendJsonTextToResponse();
            ShowResponseTime();
        },
        [this](const kv::Failure& failure, bool internal) {
            // Both markings report with the clearances marking's line.
            appendStatusErrorLines(str("Erro ao marcar envio de liberações!"), failure, internal);
        });
}

void TmainForm_frm::btnEnviarLogoutClick()
{
    runBusyFlow(
        [this] {
            const kv::RestRequest request = m_flow->prepareLogout();
            sendLogged(str("Logout"), str("POST"), request);
            answerArrived(str("logout"), true);
            appendJsonTextToResponse();
            SetResultCaptions(ResultKind::Logout);
            SetBusy(false);
            armReset(kv::TokenSession::ResetCause::Logout);
        },
        [this](const kv::Failure& failure, bool internal) {
            SetBusy(false);
            appendStatusErrorLines(str("Falha ao efetuar logout!"), failure, internal);
        },
        [this] { SetBusy(false); });
}
