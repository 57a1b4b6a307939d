#include "cli/ListingExport.h"

#include "cli/ExitCode.h"

#include "records/CapturedFields.h"
#include "records/DelimitedText.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTables.h"
#include "records/TreeBuilder.h"
#include "service/BlankText.h"
#include "service/Failure.h"
#include "service/Operations.h"
#include "service/RestClient.h"
#include "service/RestResponse.h"
#include "service/TokenSession.h"

#include <QIODevice>

#include <memory>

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
void send(RestClient& client, const RestRequest& request, RestResponse& response, int otherwise, const QString& step)
{
    try {
        client.execute(request, response);
    } catch (const Failure& failure) {
        if (failure.noAnswer())
            throw Stop { ExitTransport, str("sem resposta do serviço em %1 (%2): %3").arg(client.baseUrl(), step, failure.message()) };
        throw Stop { otherwise, str("%1: o serviço respondeu %2").arg(step, failure.message().trimmed()) };
    }
}

QString login(RestClient& client, const QString& user, const QString& password)
{
    RestRequest request;
    RestResponse response;
    prepareLogin(request, user, password);
    send(client, request, response, ExitLoginRefused, str("Login"));
    if (response.statusCode() != 200)
        throw Stop { ExitLoginRefused, str("login recusado pelo serviço (%1)").arg(statusOf(response)) };
    try {
        return TokenSession::readToken(response.jsonValue().get());
    } catch (const Failure& failure) {
        throw Stop { ExitLoginRefused, str("a resposta do login não traz um token (%1)").arg(failure.message()) };
    }
}

QString unitList(RestClient& client, const QString& token)
{
    RestRequest request;
    RestResponse response;
    prepareListarUnidades(request, token);
    send(client, request, response, ExitNotListing, str("ListarUnidades"));
    if (response.statusCode() != 200 || !response.jsonValue())
        throw Stop { ExitNotListing, str("a resposta de ListarUnidades não é uma lista de unidades (%1)").arg(statusOf(response)) };
    QString units;
    try {
        units = loadUnitList(response.jsonValue().get());
    } catch (const Failure& failure) {
        throw Stop { ExitNotListing, str("a resposta de ListarUnidades não é uma lista de unidades: %1").arg(failure.message()) };
    }
    // As in the window: without a unit the listings are not offered.
    if (units.isEmpty())
        throw Stop { ExitNotListing, str("o serviço não lista nenhuma unidade para este usuário: não há listagem a exportar") };
    if (units.endsWith(u','))
        units.chop(1);
    return units;
}

// The listing's stages as the window runs them: prepare the request, send it, parse the answer,
// and walk its records into the captured fields and the table's rows.
void runListing(RestClient& client, const QString& token, const ExportOptions& o, const QString& units,
    RestResponse& response, ResultTable& liberacoes, ResultTable& cancelamentos)
{
    const bool clearances = o.listing == Listing::Liberacoes;
    RestRequest request;
    try {
        if (clearances)
            prepareListarLiberacoes(request, token, o.statusIndex, o.from, o.to, units);
        else
            prepareListarCancelamentos(request, token, o.statusIndex, o.from, o.to, units);
    } catch (const Failure& failure) {
        // The unit list came from the service: a bad ID in it is the service's answer at fault.
        throw Stop { ExitNotListing, str("a lista de unidades do serviço não serve para %1: %2").arg(o.operation(), failure.message()) };
    }
    send(client, request, response, ExitNotListing, o.operation());
    if (response.statusCode() != 200)
        throw Stop { ExitNotListing, str("a resposta de %1 não é uma listagem: status %2").arg(o.operation(), statusOf(response)) };
    const JsonDocumentPtr doc = response.jsonValue();
    if (!doc) {
        const QString type = response.contentType().trimmed();
        throw Stop { ExitNotListing, str("a resposta de %1 não é JSON (tipo de conteúdo: %2)")
                                         .arg(o.operation(), type.isEmpty() ? str("não informado") : type) };
    }
    if (!doc->isArray(doc->root()))
        throw Stop { ExitNotListing, str("a resposta de %1 não é uma lista de registros").arg(o.operation()) };
    CapturedFields captured;
    JsonTreeModel tree;
    TreeBuilder builder(captured, liberacoes, cancelamentos);
    TreeBuilder::Flags flags;
    flags.liberacoes = clearances;
    flags.cancelamentos = !clearances;
    try {
        builder.buildTree(tree, doc, flags);
    } catch (const Failure& failure) {
        throw Stop { ExitNotListing, str("a resposta de %1 não é uma lista de registros: %2").arg(o.operation(), failure.message()) };
    }
}

void logout(RestClient& client, const QString& token, QStringList* warnings)
{
    RestRequest request;
    RestResponse response;
    try {
        prepareLogout(request, token);
        client.execute(request, response);
        if (response.statusCode() != 200)
            *warnings << str("o logout não foi aceito (%1)").arg(statusOf(response));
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

ExportOutcome runExport(RestClient& client, const ExportOptions& options, const QString& user,
    const QString& password, const std::function<bool(const ListingAnswer&, QString* error)>& write,
    QStringList* warnings)
{
    ExportOutcome outcome;
    QString token;
    try {
        token = login(client, user, password);
        const QString units = unitList(client, token);
        RestResponse response;
        const std::unique_ptr<ResultTable> liberacoes(createLiberacoesTable());
        const std::unique_ptr<ResultTable> cancelamentos(createCancelamentosTable());
        runListing(client, token, options, units, response, *liberacoes, *cancelamentos);
        const ResultTable& table = options.listing == Listing::Liberacoes ? *liberacoes : *cancelamentos;
        QString error;
        if (!write({ response, table }, &error))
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
    if (!token.isEmpty())
        logout(client, token, warnings);
    return outcome;
}

} // namespace kv::cli
