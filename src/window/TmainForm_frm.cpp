#include "window/TmainForm_frm.h"

#include "present/BusyAnimation.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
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
#include "service/Clock.h"
#include "service/Failure.h"
#include "service/JsonText.h"
#include "service/Operations.h"
#include "service/RestClient.h"
#include "service/TokenSession.h"
#include "window/RadioGroup.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QSysInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <chrono>
#include <cstdlib>
#include <future>

namespace {

QString str(const char* utf8) { return QString::fromUtf8(utf8); }

// Trims characters with codes of 32 or below from both ends.
QString trimmedLow(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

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

// Counts nested flows so tests and the reset can tell when the window is busy.
struct FlowScope {
    explicit FlowScope(int& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~FlowScope() { --m_depth; }
    int& m_depth;
};

} // namespace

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
    buildLayout();
    FRequestLog = std::make_unique<kv::RequestLog>(memLog);
    bindEvents();
    FormCreate();
}

TmainForm_frm::~TmainForm_frm() = default;

void TmainForm_frm::bindEvents()
{
    connect(edtLogin, &QLineEdit::textChanged, this, [this] { edtLoginChange(edtLogin); });
    connect(edtSenha, &QLineEdit::textChanged, this, [this] { edtLoginChange(edtSenha); });
    connect(edtUsuarioUnidade, &QLineEdit::textChanged, this, [this] { edtLoginChange(edtUsuarioUnidade); });
    connect(m_edtSenhaButton, &QAction::triggered, this, &TmainForm_frm::edtSenhaRightButtonClick);
    lblUsuarioSenha->installEventFilter(this);
    connect(Sair2, &QAction::triggered, this, &TmainForm_frm::Sair2Click);
    connect(btnEnviarLogin, &QPushButton::clicked, this, &TmainForm_frm::btnEnviarLoginClick);
    connect(btnEnviarUnidades, &QPushButton::clicked, this, &TmainForm_frm::btnEnviarUnidadesClick);
    connect(btnEnviarListarLiberacoes, &QPushButton::clicked, this, &TmainForm_frm::btnEnviarListarLiberacoesClick);
    connect(btnEnviarMarcarLiberacoes, &QPushButton::clicked, this, &TmainForm_frm::btnEnviarMarcarLiberacoesClick);
    connect(btnEnviarListarCancelamentos, &QPushButton::clicked, this,
        &TmainForm_frm::btnEnviarListarCancelamentosClick);
    connect(btnEnviarMarcarCanc, &QPushButton::clicked, this, &TmainForm_frm::btnEnviarMarcarCancClick);
    connect(btnEnviarLogout, &QPushButton::clicked, this, &TmainForm_frm::btnEnviarLogoutClick);
    connect(tbtLimpar, &QToolButton::clicked, this, &TmainForm_frm::tbtLimparClick);
    connect(tbtExpandir, &QToolButton::clicked, this, &TmainForm_frm::tbtExpandirClick);
    connect(tbtColapsar, &QToolButton::clicked, this, &TmainForm_frm::tbtColapsarClick);
    connect(tbtAtualizar, &QToolButton::clicked, this, [this] {
        // From the operator's click a failed build is reported in a message box.
        try {
            tbtAtualizarClick();
        } catch (const kv::Failure& failure) {
            kv::Dialogs::critical(this, windowTitle(), failure.message());
        }
    });
    connect(m_responseView, &kv::ResponseView::searchClicked, this, &TmainForm_frm::tbtPesquisarClick);
    connect(m_responseView, &kv::ResponseView::saveClicked, this, &TmainForm_frm::tbtSalvarClick);
    connect(memResponse, &kv::CodePane::contentChanged, this, &TmainForm_frm::memResponseChange);
    connect(tmrIniciar, &QTimer::timeout, this, &TmainForm_frm::tmrIniciarTimer);
    connect(tmrRelogio, &QTimer::timeout, this, &TmainForm_frm::tmrRelogioTimer);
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
        lblUsuarioSenhaDblClick();
    return QMainWindow::eventFilter(watched, event);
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
    for (QDateEdit* date : { ddtDtInicialLiberacoes, ddtDtFinalLiberacoes, ddtDtInicialCancelamentos, ddtDtFinalCancelamentos })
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
    tmrRelogio->stop();
    resetControls();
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

void TmainForm_frm::ShowResponseText() { m_responseView->showPaneText(rstResponse->takePaneText()); }

void TmainForm_frm::appendToResponse(const QString& text) { memResponse->appendText(text); }

void TmainForm_frm::appendJsonTextToResponse()
{
    memResponse->appendText(rstResponse->jsonTextQ());
}

void TmainForm_frm::appendLoginAnswerToResponse()
{
    // The token is a credential: the login's answer is shown with its value hidden, so it never
    // reaches the screen, a saved file or the clipboard. The session reads it from the answer.
    QString text = rstResponse->jsonTextQ();
    try {
        const QString token = kv::TokenSession::readToken(rstResponse->jsonValue().get());
        if (!token.isEmpty())
            text.replace(token, QStringLiteral("hidden for safety"));
    } catch (const kv::Failure&) {
        // Not a token answer: nothing to hide; the token step reports it.
    }
    memResponse->appendText(text);
}

void TmainForm_frm::tbtLimparClick()
{
    FTreeModel->clear();
    stbTimePanel0->setText(FTimer->idleText());
    m_responseView->clearResponse();
}

void TmainForm_frm::tbtPesquisarClick() { m_responseView->openFind(); }

void TmainForm_frm::tbtSalvarClick() { m_responseView->save(); }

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
    // The transfer runs on a worker thread while this thread waits without handling input or
    // timers; the busy animation is offered a frame every 20 ms meanwhile (it draws one when
    // one is due) so the window stays alive. A flow that shows the answer in the pane has it parsed and laid out there too: nothing
    // else reads the response until the wait is over.
    auto pending = std::async(std::launch::async, [this, withPaneText] {
        rstClient->execute(*rstRequest, *rstResponse);
        if (withPaneText && rstResponse->jsonValue())
            rstResponse->paneText();
    });
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        RxGif->tick();
    pending.get();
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
}

void TmainForm_frm::tbtExpandirClick()
{
    kv::expandTree(*trvArray);
}

void TmainForm_frm::tbtColapsarClick() { kv::collapseTree(*trvArray); }

// ---------------------------------------------------------------- flows

void TmainForm_frm::btnEnviarLoginClick()
{
    FlowScope scope(m_flowDepth);
    SetBusy(true);
    SetResultCaptions(ResultKind::None);
    try {
        kv::prepareLogin(*rstRequest, edtLogin->text(), edtSenha->text());
        LogRequest(str("Login"), str("POST"));
        StartTiming();
        executeRequest();
        LogResponseStatus();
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
    } catch (const kv::Failure& failure) {
        appendToResponse(str("Erro ao efetuar login!"));
        appendToResponse(failure.message());
        const QString status = rstResponse->statusText();
        if (!trimmedLow(status).isEmpty())
            appendToResponse(str("Status: ") + status);
    }
    SetBusy(false);
}

void TmainForm_frm::btnEnviarUnidadesClick()
{
    if (!CheckToken())
        return;
    FlowScope scope(m_flowDepth);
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
        if (rstResponse->jsonValue()) {
            ShowResponseText();
            if (rstResponse->statusCode() == 200) {
                loadUnitList();
                tbtAtualizarClick();
            }
        } else {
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
    } catch (const kv::Failure& failure) {
        SetBusy(false);
        appendToResponse(str("Erro ao requisitar unidades!"));
        appendToResponse(str("--> ") + failure.message());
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
    FlowScope scope(m_flowDepth);
    beginListing(kv::ResultGrid::Kind::Liberacoes);
    try {
        kv::prepareListarLiberacoes(*rstRequest, FSession->token(), rdgStatusLiberacoes->itemIndex(),
            ddtDtInicialLiberacoes->date(), ddtDtFinalLiberacoes->date(), edtLstUnidLib->text());
        LogRequest(str("Listar Liberaçoes"), str("GET"));
        StartTiming();
        executeRequest(true);
        LogResponseStatus();
        if (rstResponse->jsonValue()) {
            ShowResponseText();
            // Straight to the handler, so that a failed tree build reaches this flow's error lines.
            tbtAtualizarClick();
        }
        SetResultCaptions(ResultKind::Liberacoes);
        ShowResponseTime();
        cxgLiberacoes->firstRow();
        cxgLiberacoes->bestFit();
    } catch (const kv::Failure&) {
        appendToResponse(str("Erro ao requisitar liberações!"));
        appendToResponse(str("Status: ") + rstResponse->statusText());
    }
    FLiberacoes = false;
    SetBusy(false);
}

void TmainForm_frm::btnEnviarListarCancelamentosClick()
{
    if (!CheckToken())
        return;
    FlowScope scope(m_flowDepth);
    beginListing(kv::ResultGrid::Kind::Cancelamentos);
    try {
        kv::prepareListarCancelamentos(*rstRequest, FSession->token(), rdgStatusCancelamentos->itemIndex(),
            ddtDtInicialCancelamentos->date(), ddtDtFinalCancelamentos->date(), edtLstUnidCan->text());
        LogRequest(str("Listar Cancelamentos"), str("GET"));
        StartTiming();
        executeRequest(true);
        LogResponseStatus();
        SetResultCaptions(ResultKind::Cancelamentos);
        if (rstResponse->jsonValue()) {
            ShowResponseText();
            tbtAtualizarClick();
        }
        ShowResponseTime();
        FCancelamentos = false;
        cxgCancelamentos->firstRow();
        cxgCancelamentos->bestFit();
        SetBusy(false);
    } catch (const kv::Failure&) {
        SetBusy(false);
        FCancelamentos = false;
        appendToResponse(str("Erro ao requisitar cancelamentos!"));
        appendToResponse(str("Status: ") + rstResponse->statusText());
    }
}

void TmainForm_frm::btnEnviarMarcarLiberacoesClick()
{
    runMarkingFlow(kv::prepareMarcarLiberacoes, edtIdCheckListLiberacores->text(), str("Marcar Liberações"));
}

void TmainForm_frm::btnEnviarMarcarCancClick()
{
    runMarkingFlow(kv::prepareMarcarCancelamentos, edtIdCheckListCancelamentos->text(), str("Marcar Cancelamentos"));
}

void TmainForm_frm::runMarkingFlow(MarkingPreparation prepare, const QString& ids, const QString& label)
{
    // The markings show no busy state and keep the captions of the previous operation.
    if (!CheckToken())
        return;
    FlowScope scope(m_flowDepth);
    try {
        prepare(*rstRequest, FSession->token(), ids);
        LogRequest(label, str("PUT"));
        StartTiming();
        executeRequest();
        LogResponseStatus();
        appendJsonTextToResponse();
        ShowResponseTime();
    } catch (const kv::Failure&) {
        // Both markings report with the clearances marking's line.
        appendToResponse(str("Erro ao marcar envio de liberações!"));
        appendToResponse(str("Status: ") + rstResponse->statusText());
    }
}

void TmainForm_frm::btnEnviarLogoutClick()
{
    if (!CheckToken())
        return;
    FlowScope scope(m_flowDepth);
    SetBusy(true);
    SetResultCaptions(ResultKind::None);
    try {
        kv::prepareLogout(*rstRequest, FSession->token());
        LogRequest(str("Logout"), str("POST"));
        StartTiming();
        executeRequest();
        LogResponseStatus();
        appendJsonTextToResponse();
        SetResultCaptions(ResultKind::Logout);
        SetBusy(false);
        armReset();
    } catch (const kv::Failure&) {
        SetBusy(false);
        appendToResponse(str("Falha ao efetuar logout!"));
        appendToResponse(str("Status: ") + rstResponse->statusText());
    }
}

const QString& TmainForm_frm::token() const { return FSession->token(); }
bool TmainForm_frm::loggedIn() const { return FSession->isLoggedIn(); }

bool TmainForm_frm::paneStartsWithArray() const
{
    // The first non-blank character of the pane decides; only the leading lines are read.
    for (int i = 0, n = memResponse->lineCount(); i < n; ++i) {
        const QString line = memResponse->lineAt(i);
        for (QChar ch : line) {
            if (ch.unicode() > 32)
                return ch == QLatin1Char('[');
        }
    }
    return false;
}
