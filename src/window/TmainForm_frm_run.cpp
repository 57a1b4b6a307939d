// How the window runs a flow: its scope (input held back, a close or reset asked for
// meanwhile deferred), its one failure boundary, the request's wait, and the steps of the
// flow's one listing sequence as this window shows them.
#include "window/TmainForm_frm.h"

#include "flows/Flow.h"
#include "present/ResponseView.h"
#include "present/ResultGrid.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "service/Failure.h"
#include "window/InputGate.h"

#include <QCloseEvent>
#include <QTabWidget>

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

void TmainForm_frm::cancelRequest()
{
    if (m_requestRunning)
        m_flow->cancel();
}

int TmainForm_frm::droppedInputCount() const { return m_inputGate->droppedCount(); }

QScopeGuard<std::function<void()>> TmainForm_frm::enterFlow()
{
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
        if (m_closePending) {
            m_closePending = false;
            m_resetPending = false;
            m_flow->refuseRequests(false);
            close();
        } else if (m_resetPending) {
            m_resetPending = false;
            armReset();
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
            report(kv::failureFrom(error, qint64(m_flow->response().content().size())), internal);
        } catch (...) {
            // Not even the error lines fit (memory is gone): the window goes on without them.
        }
    }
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
    if (text.inPieces)
        m_responseView->showPaneText(text.bytes, text.lines, text.inPieces);
    else
        m_responseView->showPaneText(std::move(text.whole));
}

void TmainForm_frm::buildTree()
{
    // Straight to the handler, so that a failed tree build reaches the listing's error lines.
    tbtAtualizarClick();
}

void TmainForm_frm::showNotJson() { showNotJsonAnswer(); }

void TmainForm_frm::showRows(const kv::Listing& listing)
{
    ShowResponseTime();
    kv::ResultGrid* grid = gridFor(listing);
    grid->firstRow();
    grid->bestFit(m_responseView->beat());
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
