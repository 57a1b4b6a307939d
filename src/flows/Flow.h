#pragma once

#include "flows/Listing.h"
#include "flows/ResultKind.h"
#include "records/CapturedFields.h"
#include "service/Beat.h"
#include "service/JsonDocument.h"
#include "service/RestClient.h"
#include "service/RestRequest.h"
#include "service/RestResponse.h"
#include "service/TokenSession.h"
#include "service/WaitAside.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;

namespace kv {

class Clock;
class JsonTreeModel;
class ResultTable;

// An answer's pane text: whole, or, when large, made a piece at a time as the pane loads it
// (`inPieces` set), so that it never lies whole beside the pane's own copy.
struct PaneText {
    using Maker = std::function<bool(const std::function<bool(std::string_view)>& put)>;
    std::string whole;
    std::size_t bytes = 0;
    std::size_t lines = 0;
    Maker inPieces;
};

// The operations' work without a window: the service client, the session, the last answer,
// the captured fields and the two result tables, and the stages every flow is made of:
// prepare, send, parse, lay out the pane text, build the tree (with capture and rows). Qt
// Core only: the window shows what the stages give, and a program without a window can run
// the same stages.
class Flow {
public:
    // The tables become children of `tableOwner` (whose views outlive this object), or are
    // this object's own when it is null.
    explicit Flow(const Clock& clock, QObject* tableOwner = nullptr);
    ~Flow();
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;

    RestClient& client() { return m_client; }
    const RestClient& client() const { return m_client; }
    TokenSession& session() { return m_session; }
    const TokenSession& session() const { return m_session; }
    const QString& token() const { return m_session.token(); }
    bool loggedIn() const { return m_session.isLoggedIn(); }
    // The last answer received.
    const RestResponse& response() const { return m_response; }
    RestResponse& response() { return m_response; }
    CapturedFields& captured() { return m_captured; }
    ResultTable& liberacoesTable() const { return *m_liberacoes; }
    ResultTable& cancelamentosTable() const { return *m_cancelamentos; }

    // The units answer's list ("7,12"), empty until a units answer with units.
    const QString& unitList() const { return m_unitList; }
    void clearUnitList() { m_unitList.clear(); }

    // Which table the tree's walk fills: true only while the matching listing runs.
    bool capturingLiberacoes() const { return m_capturingLiberacoes; }
    bool capturingCancelamentos() const { return m_capturingCancelamentos; }
    void setCapture(ResultKind kind);

    // --- prepare: each call builds a fresh request, so nothing of an earlier operation (a
    // body, a header, a token) is ever sent again.
    static RestRequest prepareLogin(const QString& login, const QString& senha);
    RestRequest prepareListarUnidades() const;
    RestRequest prepareListing(const Listing& listing, const ListingInput& input) const;
    using MarkingPreparation = void (*)(RestRequest&, const QString& token, const QString& idsText);
    RestRequest prepareMarking(MarkingPreparation prepare, const QString& idsText) const;
    RestRequest prepareLogout() const;

    // --- send: the transfer runs on a worker thread while the calling thread waits as
    // `options` say (gate, beat, events). The answer replaces response(); a request that gets
    // none leaves the previous answer's status. With `withPaneText` the worker also parses the
    // answer and lays out its pane text (or, when large, measures it).
    void send(const RestRequest& request, const WaitOptions& options, bool withPaneText = false);
    // Ends the running transfer soon (any thread).
    void cancel() { m_client.cancel(); }
    bool sending() const { return m_sending; }
    // While set, every send fails at once as cancelled (the window is closing).
    void refuseRequests(bool refuse) { m_refusing = refuse; }

    // --- parse: the answer's JSON document, null when the body is empty or not JSON.
    JsonDocumentPtr parse() const { return m_response.jsonValue(); }
    // --- lay out the pane text (see PaneText).
    PaneText layOutPaneText();
    // --- build the tree from an array answer, capturing each record into the table the
    // capture flag names and appending its row. False, the model untouched, when the answer is
    // no array. `beat` is called as the walk goes.
    // When the rows were started aside (startRowsAside), waits for them (beating) and shows
    // the tree over the records they went through.
    bool buildTree(JsonTreeModel& model, const Beat& beat);
    // --- the same walk's capture and rows, started on a thread of its own once the document
    // exists, so that they are made while the window's thread shows the pane; the next
    // buildTree takes them. Until then nothing else may read the captured fields or the
    // tables, whose signals are held back. False (nothing started) when the answer is no array.
    // `then`, when given, runs on the rows' thread once they are all made (not when stopped).
    bool startRowsAside(std::function<void(const ResultTable&)> then = {});
    // Rows started aside that no tree took: stopped soon, waited for, and let go (the tables
    // emptied), as if never started.
    void dropRowsAside() noexcept;
    // --- the unit list of a units answer (see kv::loadUnitList), without its last ",". A
    // failure keeps what was built before it. False when the answer listed nothing.
    bool loadUnitList();

    // A list (a listing, the units) answered with a status other than 200 is not loaded, though
    // its body may look like one (an error object, an empty array): the line that tells the
    // operator so. Empty for 200, and from 500 on, where the request has failed already.
    static QString notLoadedLine(const RestResponse& response);

    // --- the listings: one sequence for both, shown through `steps`.
    void runListing(const Listing& listing, const ListingInput& input, ListingSteps& steps);
    // From the answer on (the part a benchmark times on an answer of its own).
    void showListing(const Listing& listing, ListingSteps& steps);
    // The start every listing makes: both tables and the captured fields emptied, the capture
    // flag of this listing set.
    void beginListing(const Listing& listing);

private:
    struct RowsAside;
    bool takeRowsAside(JsonTreeModel& model, const Beat& beat);

    RestClient m_client;
    TokenSession m_session;
    RestResponse m_response;
    CapturedFields m_captured;
    ResultTable* m_liberacoes;
    ResultTable* m_cancelamentos;
    bool m_ownsTables;
    QString m_unitList;
    bool m_capturingLiberacoes = false;
    bool m_capturingCancelamentos = false;
    bool m_sending = false;
    bool m_refusing = false;
    std::unique_ptr<RowsAside> m_rowsAside;
};

} // namespace kv
