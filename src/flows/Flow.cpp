#include "flows/Flow.h"

#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "records/ResultTables.h"
#include "records/TreeBuilder.h"
#include "service/Failure.h"
#include "service/FreeMemory.h"
#include "service/JsonText.h"
#include "service/Operations.h"

#include <QScopeGuard>

#include <atomic>

namespace kv {

// The rows of a listing being made aside, and what their thread hands back.
struct Flow::RowsAside {
    JsonDocumentPtr doc;
    TreeBuilder::Flags flags;
    TreeBuilder::Walk walk;
    std::function<void(const ResultTable&)> then;
    std::atomic<bool> stop { false };
    bool liberacoesBlocked = false;
    bool cancelamentosBlocked = false;
    AsideWork work; // last: waited for before the rest goes
};

Flow::Flow(const Clock& clock, QObject* tableOwner)
    : m_session(clock)
    , m_liberacoes(createLiberacoesTable(tableOwner))
    , m_cancelamentos(createCancelamentosTable(tableOwner))
    , m_ownsTables(tableOwner == nullptr)
{
}

Flow::~Flow()
{
    dropRowsAside();
    if (m_ownsTables) {
        delete m_liberacoes;
        delete m_cancelamentos;
    }
}

void Flow::setCapture(ResultKind kind)
{
    m_capturingLiberacoes = kind == ResultKind::Liberacoes;
    m_capturingCancelamentos = kind == ResultKind::Cancelamentos;
}

RestRequest Flow::prepareLogin(const QString& login, const QString& senha)
{
    RestRequest request;
    kv::prepareLogin(request, login, senha);
    return request;
}

RestRequest Flow::prepareListarUnidades() const
{
    RestRequest request;
    kv::prepareListarUnidades(request, m_session.token());
    return request;
}

RestRequest Flow::prepareListing(const Listing& listing, const ListingInput& input) const
{
    RestRequest request;
    listing.prepare(request, m_session.token(), input.statusIndex, input.ini, input.fim, input.unitListText);
    return request;
}

RestRequest Flow::prepareMarking(MarkingPreparation prepare, const QString& idsText) const
{
    RestRequest request;
    prepare(request, m_session.token(), idsText);
    return request;
}

RestRequest Flow::prepareLogout() const
{
    RestRequest request;
    kv::prepareLogout(request, m_session.token());
    return request;
}

void Flow::send(const RestRequest& request, const WaitOptions& options, bool withPaneText)
{
    if (m_refusing)
        throw Failure(QStringLiteral("REST request failed: ") + RestClient::cancelledMessage(), Failure::Kind::NoAnswer);
    // One request at a time: the client and the answer are shared by every flow.
    if (m_sending)
        throw Failure(QStringLiteral("REST request failed: outra requisição está em andamento"), Failure::Kind::NoAnswer);
    // The previous answer goes before the next one comes (the pane, the tree and the tables have
    // let go of theirs already: the request log's clear, the listing's reset), so that two
    // answers never lie side by side; its status stays for the failure messages. Its memory is
    // left to the allocator: the next answer reuses it, where handing it back would make the
    // next answer touch it afresh.
    m_response.releaseContent();
    m_client.clearCancel();
    m_sending = true;
    const auto ended = qScopeGuard([this] { m_sending = false; });
    RestResponse incoming;
    WaitOptions waiting = options;
    waiting.cancel = [this] { m_client.cancel(); };
    const WaitOutcome outcome = runAside(
        [this, &request, &incoming, withPaneText] {
            m_client.execute(request, incoming);
            // A flow that shows the answer in the pane has it parsed and its pane text laid out
            // (or measured) here too, while the window's thread waits: nothing else reads this
            // answer until the wait is over.
            try {
                if (withPaneText && incoming.jsonValue() && incoming.paneTextSize().bytes < LargePaneTextBytes)
                    incoming.paneText();
            } catch (...) {
                // Done again, and reported as the flow's own failure, where the flow asks for it.
            }
        },
        waiting);
    if (!outcome.ran)
        throw Failure(QStringLiteral("REST request failed: ") + failureFrom(outcome.error).message(),
            Failure::Kind::NoAnswer);
    if (incoming.statusCode() != 0)
        m_response = std::move(incoming);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}

PaneText Flow::layOutPaneText()
{
    PaneText text;
    const PaneTextSize size = m_response.paneTextSize();
    const JsonDocumentPtr doc = m_response.jsonValue();
    if (doc && size.bytes >= LargePaneTextBytes) {
        text.bytes = size.bytes;
        text.lines = size.lines;
        text.inPieces = [doc, size](const std::function<bool(std::string_view)>& put) {
            return jsonPaneTextBlocks(*doc, size, std::size_t(1) << 20, put);
        };
        return text;
    }
    text.whole = m_response.takePaneText();
    text.bytes = text.whole.size();
    return text;
}

bool Flow::buildTree(JsonTreeModel& model, const Beat& beat)
{
    if (m_rowsAside)
        return takeRowsAside(model, beat);
    JsonDocumentPtr doc = m_response.jsonValue();
    if (!doc || !doc->isArray(doc->root()))
        return false;
    TreeBuilder builder(m_captured, *m_liberacoes, *m_cancelamentos);
    TreeBuilder::Flags flags;
    flags.cancelamentos = m_capturingCancelamentos;
    flags.liberacoes = m_capturingLiberacoes;
    builder.buildTree(model, doc, flags, beat);
    // What the build used for itself (a large answer's captured texts) goes back now, rather
    // than staying resident beside the rows.
    returnFreeMemory();
    return true;
}

bool Flow::startRowsAside(std::function<void(const ResultTable&)> then)
{
    dropRowsAside();
    JsonDocumentPtr doc = m_response.jsonValue();
    if (!doc || !doc->isArray(doc->root()))
        return false;
    auto aside = std::make_unique<RowsAside>();
    aside->doc = std::move(doc);
    aside->flags.cancelamentos = m_capturingCancelamentos;
    aside->flags.liberacoes = m_capturingLiberacoes;
    aside->then = std::move(then);
    // The tables' views hear of the rows once, when the tree takes them: a signal per row from
    // another thread would reach them while the rows still grow.
    aside->liberacoesBlocked = m_liberacoes->blockSignals(true);
    aside->cancelamentosBlocked = m_cancelamentos->blockSignals(true);
    RowsAside* rows = aside.get();
    aside->work = startAside([this, rows] {
        TreeBuilder builder(m_captured, *m_liberacoes, *m_cancelamentos);
        rows->walk = builder.walkRecords(*rows->doc, rows->flags, Beat(), &rows->stop);
        const ResultTable* table = rows->flags.liberacoes ? m_liberacoes
            : rows->flags.cancelamentos                   ? m_cancelamentos
                                                          : nullptr;
        if (rows->then && table && !rows->stop)
            rows->then(*table);
    });
    m_rowsAside = std::move(aside);
    return true;
}

bool Flow::takeRowsAside(JsonTreeModel& model, const Beat& beat)
{
    const std::unique_ptr<RowsAside> aside = std::move(m_rowsAside);
    WaitOptions waiting;
    waiting.beat = beat;
    const WaitOutcome outcome = waitAside(aside->work, waiting);
    m_liberacoes->blockSignals(aside->liberacoesBlocked);
    m_cancelamentos->blockSignals(aside->cancelamentosBlocked);
    if (!outcome.ran) {
        // No thread could be had for them: the walk runs here, as it always could.
        TreeBuilder builder(m_captured, *m_liberacoes, *m_cancelamentos);
        builder.buildTree(model, aside->doc, aside->flags, beat);
        returnFreeMemory();
        return true;
    }
    // Whatever rows were posted, the views learn of them now, failure or not.
    if (aside->flags.liberacoes)
        m_liberacoes->announceRows();
    if (aside->flags.cancelamentos)
        m_cancelamentos->announceRows();
    if (outcome.error) {
        model.clear();
        std::rethrow_exception(outcome.error);
    }
    TreeBuilder::showWalk(model, aside->doc, aside->walk);
    returnFreeMemory();
    return true;
}

void Flow::dropRowsAside() noexcept
{
    if (!m_rowsAside)
        return;
    const std::unique_ptr<RowsAside> aside = std::move(m_rowsAside);
    aside->stop = true;
    if (aside->work.running()) {
        WaitOptions waiting;
        waitAside(aside->work, waiting);
    }
    m_liberacoes->blockSignals(aside->liberacoesBlocked);
    m_cancelamentos->blockSignals(aside->cancelamentosBlocked);
    try {
        if (aside->flags.liberacoes)
            ResetDataSet(*m_liberacoes);
        if (aside->flags.cancelamentos)
            ResetDataSet(*m_cancelamentos);
        m_captured.clear();
    } catch (...) {
        // Run as a listing's step ends, however it ends: nothing may leave it. The tables keep
        // the rows, which the listing's failure lets go of in its turn.
    }
}

bool Flow::loadUnitList()
{
    QString partial;
    try {
        m_unitList = kv::loadUnitList(m_response.jsonValue().get(), &partial);
    } catch (const Failure&) {
        m_unitList = partial;
        throw;
    }
    if (m_unitList.isEmpty())
        return false;
    if (m_unitList.endsWith(QLatin1Char(',')))
        m_unitList.chop(1);
    return true;
}

QString Flow::notLoadedLine(const RestResponse& response)
{
    const int status = response.statusCode();
    if (status == 200 || status <= 0 || status >= 500)
        return QString();
    // The reason phrase of the status line ("HTTP/1.1 401 Unauthorized"); HTTP/2 sends none.
    const QString code = QString::number(status);
    const QString line = response.statusText().trimmed();
    QString reason;
    const qsizetype at = line.indexOf(QLatin1Char(' ') + code);
    if (line.startsWith(QLatin1String("HTTP/")) && at >= 0)
        reason = line.mid(at + 1 + code.size()).trimmed();
    // The service's text goes into the pane: no control character of it reaches the screen.
    for (QChar& c : reason)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return QStringLiteral("A resposta veio com o status %1%2; a lista não foi carregada.")
        .arg(code, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
}

void Flow::beginListing(const Listing& listing)
{
    ResetDataSet(*m_liberacoes);
    ResetDataSet(*m_cancelamentos);
    m_captured.clear();
    setCapture(listing.kind);
}

void Flow::runListing(const Listing& listing, const ListingInput& input, ListingSteps& steps)
{
    steps.begin(listing);
    beginListing(listing);
    const RestRequest request = prepareListing(listing, input);
    steps.requestReady(listing, request);
    send(request, steps.waiting(), true);
    steps.answered(listing);
    showListing(listing, steps);
}

void Flow::showListing(const Listing& listing, ListingSteps& steps)
{
    if (listing.captionsBeforeAnswer)
        steps.captions(listing);
    if (parse()) {
        // The capture and the rows are made on the other core while the pane is shown; the
        // tree step takes them. A step that fails, or a tree that is not built, lets them go.
        startRowsAside([&listing, &steps](const ResultTable& rows) { steps.rowsMadeAside(listing, rows); });
        const auto settled = qScopeGuard([this] { dropRowsAside(); });
        steps.showPane(layOutPaneText());
        steps.buildTree();
    } else {
        steps.showNotJson();
    }
    const QString notLoaded = notLoadedLine(m_response);
    if (!notLoaded.isEmpty())
        steps.showNotLoaded(notLoaded);
    if (!listing.captionsBeforeAnswer)
        steps.captions(listing);
    steps.showRows(listing);
}

} // namespace kv
