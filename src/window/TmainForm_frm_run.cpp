// How the window runs a flow: its scope (input held back, a close or reset asked for
// meanwhile deferred), its one failure boundary, the request's wait, and the steps of the
// flow's one listing sequence as this window shows them.
#include "window/TmainForm_frm.h"

#include "flows/Flow.h"
#include "present/Announcer.h"
#include "present/CodePane.h"
#include "present/GridProxyModel.h"
#include "present/ResponseView.h"
#include "present/ResultGrid.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "service/Failure.h"
#include "service/JsonText.h"
#include "window/InputGate.h"

#include <QCloseEvent>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <numeric>
#include <vector>

namespace {

QString str(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

// ---------------------------------------------------------------- running a flow

void TmainForm_frm::sendRequest(const kv::RestRequest& request, bool withPaneText)
{
    // The transfer runs on a worker thread while this thread waits. Meanwhile paint and timer
    // events are handled and the busy animation moves; the operator's input is dropped (the
    // flow holds the input gate) except the cancel button and Esc.
    m_flow->send(request, waiting(), withPaneText);
}

void TmainForm_frm::sendLogged(const QString& operation, const QString& method, const kv::RestRequest& request,
    bool withPaneText)
{
    LogRequest(operation, method, request);
    StartTiming();
    sendRequest(request, withPaneText);
    LogResponseStatus();
}

void TmainForm_frm::runBusyFlow(const std::function<void()>& body,
    const std::function<void(const kv::Failure& failure, bool internal)>& report, const std::function<void()>& after)
{
    if (!CheckToken())
        return;
    const auto flow = enterFlow();
    runProtected(
        [&] {
            SetBusy(true);
            SetResultCaptions(ResultKind::None);
            body();
        },
        report);
    after();
}

void TmainForm_frm::cancelRequest()
{
    if (m_requestRunning)
        m_flow->cancel();
}

void TmainForm_frm::updateCancelCorner()
{
    // The response page shows the busy animation with its own "Cancelar"; on the other pages
    // (the log, the grid) nothing would say that a request runs, nor how to end it.
    const bool show = m_requestRunning && pgcCentral->currentWidget() != tstResponse;
    if (show != (pgcCentral->cornerWidget(Qt::TopRightCorner) == m_cancelCorner))
        pgcCentral->setCornerWidget(show ? m_cancelCorner : nullptr, Qt::TopRightCorner);
    m_cancelCorner->setVisible(show);
}

int TmainForm_frm::droppedInputCount() const { return m_inputGate->droppedCount(); }

QScopeGuard<std::function<void()>> TmainForm_frm::enterFlow()
{
    if (m_flowDepth == 0)
        m_flowErrors.clear();
    ++m_flowDepth;
    m_inputGate->close();
    return qScopeGuard(std::function<void()>([this] { leaveFlow(); }));
}

void TmainForm_frm::leaveFlow() noexcept
{
    // The gate opens while the flow still counts, so that a reset armed by a timer that fires
    // as the queued input is dropped still waits.
    m_inputGate->open();
    if (--m_flowDepth > 0)
        return;
    try {
        announceOutcome();
        if (m_closePending) {
            m_closePending = false;
            m_resetPending = false;
            m_flow->refuseRequests(false);
            close();
        } else if (m_resetPending) {
            m_resetPending = false;
            tmrIniciar->start(); // as it was asked for
        }
    } catch (...) {
        // Run as a flow's scope ends, however it ends: nothing may leave it. A close or reset
        // that failed to start is left undone; the window goes on as it stands.
    }
}

void TmainForm_frm::closeEvent(QCloseEvent* event)
{
    if (m_flowDepth > 0) {
        m_closePending = true;
        m_flow->refuseRequests(true);
        cancelRequest();
        event->ignore();
        return;
    }
    saveLayout();
    QMainWindow::closeEvent(event);
}

void TmainForm_frm::runProtected(const std::function<void()>& body,
    const std::function<void(const kv::Failure& failure, bool internal)>& report) noexcept
{
    try {
        body();
    } catch (...) {
        // The flow's one boundary: its failures end here and are told in its error lines.
        const std::exception_ptr error = std::current_exception();
        bool internal = true;
        try {
            std::rethrow_exception(error);
        } catch (const kv::Failure&) {
            internal = false;
        } catch (...) {
            // Anything else is internal (out of memory, a system error): reported the same way.
        }
        try {
            m_collectingErrors = true;
            const auto collected = qScopeGuard([this] { m_collectingErrors = false; });
            report(kv::failureFrom(error, qint64(m_flow->response().content().size())), internal);
        } catch (...) {
            // Not even the error lines fit (memory is gone): the window goes on without them.
        }
    }
}

void TmainForm_frm::announceOutcome()
{
    // Its error lines; an answer it did not take (a refused login), by its status and what the
    // pane says last; else the caption of its result and the count of what came: the grid's
    // rows for a listing, the tree's records for the rest.
    const kv::RestResponse& response = m_flow->response();
    QString text;
    if (!m_flowErrors.isEmpty()) {
        text = kv::Announcer::joinLines(m_flowErrors);
    } else if (response.statusCode() != 200) {
        text = kv::Announcer::joinLines(
            QStringList { kv::shownText(response.statusText()) } + kv::Announcer::lastWords(*memResponse));
    } else if (pgcCentral->tabText(pgcCentral->indexOf(tstDados)) != str("Grade do Resultado")) {
        const kv::ResultGrid* grid = cxgCancelamentos->isHidden() ? cxgLiberacoes : cxgCancelamentos;
        const int rows = grid->proxy()->leafCount();
        text = pgcCentral->tabText(pgcCentral->indexOf(tstDados)) + str(": ") + QLocale().toString(rows)
            + (rows == 1 ? str(" registro.") : str(" registros."));
    } else {
        text = pgcCentral->tabText(pgcCentral->indexOf(tstResponse));
        const QModelIndex root = FTreeModel->index(0, 0);
        text += root.isValid() ? str(": ") + FTreeModel->caption(root) + u'.' : QString(u'.');
    }
    m_announcer->announce(text);
}

void TmainForm_frm::appendStatusErrorLines(const QString& errorLine, const kv::Failure& failure, bool internal)
{
    // Without an answer the previous answer's status line would tell a wrong story: the
    // failure's own message (refused, time-out, certificate, cancelled) stands there instead.
    QStringList lines { errorLine,
        str("Status: ") + (failure.noAnswer() ? failure.message() : m_flow->response().statusText()) };
    if (internal)
        lines << failure.message();
    for (const QString& line : std::as_const(lines))
        appendToResponse(line);
}

void TmainForm_frm::releasePartialResults(bool tables)
{
    m_responseView->clearResponse();
    FTreeModel->clear();
    if (tables) {
        kv::ResetDataSet(*cdsLiberacoes);
        kv::ResetDataSet(*cdsCancelamentos);
    }
}

// ---------------------------------------------------------------- the listings

kv::ResultGrid* TmainForm_frm::gridFor(const kv::Listing& listing) const
{
    return listing.kind == ResultKind::Cancelamentos ? cxgCancelamentos : cxgLiberacoes;
}

void TmainForm_frm::begin(const kv::Listing& listing)
{
    ShowGrid(gridFor(listing)->kind());
    m_fitAhead.reset();
    m_fitFont = gridFor(listing)->view()->font();
    SetBusy(true);
    SetResultCaptions(ResultKind::None);
    pgcCentral->setCurrentIndex(0);
}

void TmainForm_frm::requestReady(const kv::Listing& listing, const kv::RestRequest& request)
{
    LogRequest(listing.operation, QStringLiteral("GET"), request);
    StartTiming();
}

void TmainForm_frm::answered(const kv::Listing& listing)
{
    LogResponseStatus();
    answerArrived(m_listingFileName, true, true);
}

void TmainForm_frm::captions(const kv::Listing& listing) { SetResultCaptions(listing.kind); }

void TmainForm_frm::showPane(kv::PaneText&& text)
{
    // A large answer's pane text is made as the pane loads it, never whole beside the pane's
    // own copy of it.
    // A compact text of millions of tiny values comes uncoloured, as its last line says.
    if (text.inPieces)
        m_responseView->showPaneText(text.bytes, text.lines, text.inPieces, m_flow->response().paneTextSize().plain);
    else
        m_responseView->showPaneText(std::move(text.whole));
}

void TmainForm_frm::buildTree()
{
    // Straight to the handler, so that a failed tree build reaches the listing's error lines.
    tbtAtualizarClick();
}

void TmainForm_frm::showNotJson() { showNotJsonAnswer(); }

void TmainForm_frm::showNotLoaded(const QString& line) { appendToResponse(line); }

void TmainForm_frm::showRows(const kv::Listing& listing)
{
    ShowResponseTime();
    kv::ResultGrid* grid = gridFor(listing);
    grid->firstRow();
    // Taken only when it looked at the rows shown now, in the font they are shown in.
    const std::unique_ptr<kv::ColumnFitter::Candidates> ahead = std::move(m_fitAhead);
    grid->bestFit(m_responseView->beat(), ahead.get());
}

void TmainForm_frm::rowsMadeAside(const kv::Listing&, const kv::ResultTable& rows) noexcept
{
    try {
        std::vector<int> all(std::size_t(rows.rowCount()));
        std::iota(all.begin(), all.end(), 0);
        m_fitAhead = std::make_unique<kv::ColumnFitter::Candidates>(
            kv::ColumnFitter(m_fitFont).candidates(rows, std::move(all)));
    } catch (...) {
        // No memory for it: the best fit makes its own pass, on the window's thread.
        m_fitAhead.reset();
    }
}

void TmainForm_frm::end(const kv::Listing&)
{
    m_flow->setCapture(ResultKind::None);
    SetBusy(false);
}

void TmainForm_frm::runListing(const kv::Listing& listing, const kv::ListingInput& input)
{
    if (!CheckToken())
        return;
    const auto flow = enterFlow();
    // The files made of this listing (a save, an export) are offered under its period and status.
    m_listingFileName = listing.fileName(input);
    gridFor(listing)->setExportName(m_listingFileName);
    runProtected([&] { m_flow->runListing(listing, input, *this); },
        [&](const kv::Failure& failure, bool internal) {
            if (internal)
                releasePartialResults(true);
            if (listing.idleBeforeErrorLines)
                end(listing);
            appendStatusErrorLines(listing.errorLine, failure, internal);
        });
    end(listing);
}
