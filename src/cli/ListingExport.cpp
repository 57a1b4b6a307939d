#include "cli/ListingExport.h"

#include "cli/ExitCode.h"

#include "flows/Flow.h"
#include "flows/Listing.h"

#include "records/DelimitedText.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "service/Failure.h"
#include "service/RestResponse.h"

#include <QIODevice>


namespace kv::cli {

namespace {

QString str(const char* text) { return QString::fromUtf8(text); }

// A failure that ends the run with its exit code.
struct Stop {
    int exitCode;
    QString message;
};

// The answer's status line without the protocol ("401 Unauthorized").
QString statusOf(const RestResponse& response)
{
    QString status = response.statusText().trimmed();
    if (status.startsWith(u"HTTP/")) {
        const qsizetype space = status.indexOf(u' ');
        if (space > 0)
            status = status.mid(space + 1);
    }
    return status.isEmpty() ? QString::number(response.statusCode()) : status;
}

// Sends one request; no answer at all is a transport failure, any other failure (a status of
// 500 or more) is reported by the caller as `otherwise`.
void send(Flow& flow, const RestRequest& request, int otherwise, const QString& step)
{
    try {
        flow.send(request, WaitOptions {});
    } catch (const Failure& failure) {
        if (failure.noAnswer())
            throw Stop { ExitTransport, str("sem resposta do serviço em %1 (%2): %3").arg(flow.client().baseUrl(), step, failure.message()) };
        throw Stop { otherwise, str("%1: o serviço respondeu %2").arg(step, failure.message().trimmed()) };
    }
}

void login(Flow& flow, const QString& user, const QString& password)
{
    send(flow, Flow::prepareLogin(user, password), ExitLoginRefused, str("Login"));
    const RestResponse& response = flow.response();
    if (response.statusCode() != 200)
        throw Stop { ExitLoginRefused, str("login recusado pelo serviço (%1)").arg(statusOf(response)) };
    try {
        flow.session().takeToken(response);
    } catch (const Failure& failure) {
        throw Stop { ExitLoginRefused, str("a resposta do login não traz um token (%1)").arg(failure.message()) };
    }
}

void unitList(Flow& flow)
{
    send(flow, flow.prepareListarUnidades(), ExitNotListing, str("ListarUnidades"));
    const RestResponse& response = flow.response();
    if (response.statusCode() != 200 || !flow.parse())
        throw Stop { ExitNotListing, str("a resposta de ListarUnidades não é uma lista de unidades (%1)").arg(statusOf(response)) };
    bool listed = false;
    try {
        listed = flow.loadUnitList();
    } catch (const Failure& failure) {
        throw Stop { ExitNotListing, str("a resposta de ListarUnidades não é uma lista de unidades: %1").arg(failure.message()) };
    }
    // As in the window: without a unit the listings are not offered.
    if (!listed)
        throw Stop { ExitNotListing, str("o serviço não lista nenhuma unidade para este usuário: não há listagem a exportar") };
}

// The listing's stages as the window runs them (the flow's own): prepare the request, send it,
// parse the answer, and walk its records into the captured fields and the table's rows.
void runListing(Flow& flow, const kv::Listing& listing, const ExportOptions& o)
{
    flow.beginListing(listing);
    RestRequest request;
    try {
        request = flow.prepareListing(listing, { o.statusIndex, o.from, o.to, flow.unitList() });
    } catch (const Failure& failure) {
        // The unit list came from the service: a bad ID in it is the service's answer at fault.
        throw Stop { ExitNotListing, str("a lista de unidades do serviço não serve para %1: %2").arg(o.operation(), failure.message()) };
    }
    send(flow, request, ExitNotListing, o.operation());
    const RestResponse& response = flow.response();
    if (response.statusCode() != 200)
        throw Stop { ExitNotListing, str("a resposta de %1 não é uma listagem: status %2").arg(o.operation(), statusOf(response)) };
    const JsonDocumentPtr doc = flow.parse();
    if (!doc) {
        const QString type = response.contentType().trimmed();
        throw Stop { ExitNotListing, str("a resposta de %1 não é JSON (tipo de conteúdo: %2)")
                                         .arg(o.operation(), type.isEmpty() ? str("não informado") : type) };
    }
    JsonTreeModel tree;
    bool array = false;
    try {
        array = flow.buildTree(tree, Beat());
    } catch (const Failure& failure) {
        throw Stop { ExitNotListing, str("a resposta de %1 não é uma lista de registros: %2").arg(o.operation(), failure.message()) };
    }
    if (!array)
        throw Stop { ExitNotListing, str("a resposta de %1 não é uma lista de registros").arg(o.operation()) };
}

void logout(Flow& flow, QStringList* warnings)
{
    try {
        flow.send(flow.prepareLogout(), WaitOptions {});
        if (flow.response().statusCode() != 200)
            *warnings << str("o logout não foi aceito (%1)").arg(statusOf(flow.response()));
    } catch (const Failure& failure) {
        *warnings << str("o logout falhou: %1").arg(failure.message());
    }
}

} // namespace

bool writeTableCsv(const ResultTable& table, QIODevice& device)
{
    CsvWriter csv(&device);
    const int columns = table.columnCount();
    for (int c = 0; c < columns; ++c)
        csv.field(table.columns().at(c).header);
    csv.endRow();
    const int rows = table.rowCount();
    for (int r = 0; r < rows && csv.ok(); ++r) {
        for (int c = 0; c < columns; ++c)
            csv.field(table.valueView(r, c));
        csv.endRow();
    }
    return csv.flush();
}

ExportOutcome runExport(Flow& flow, const ExportOptions& options, const QString& user, const QString& password,
    const std::function<bool(const ListingAnswer&, QString* error)>& write, QStringList* warnings)
{
    ExportOutcome outcome;
    try {
        login(flow, user, password);
        unitList(flow);
        const bool clearances = options.listing == Listing::Liberacoes;
        runListing(flow, clearances ? kv::Listing::liberacoes() : kv::Listing::cancelamentos(), options);
        const ResultTable& table = clearances ? flow.liberacoesTable() : flow.cancelamentosTable();
        QString error;
        if (!write({ flow.response(), table }, &error))
            throw Stop { ExitOutput, error };
        outcome.rows = table.rowCount();
    } catch (const Stop& stop) {
        outcome.exitCode = stop.exitCode;
        outcome.message = stop.message;
    } catch (...) {
        // Whatever else went wrong (memory, a fault of ours) ends the run as its own kind, but
        // still after the logout below.
        outcome.exitCode = ExitInternal;
        outcome.message = failureFrom(std::current_exception()).message();
    }
    if (flow.loggedIn())
        logout(flow, warnings);
    return outcome;
}

} // namespace kv::cli
