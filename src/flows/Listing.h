#pragma once

#include "flows/ResultKind.h"
#include "service/RestRequest.h"
#include "service/WaitAside.h"

#include <QDate>
#include <QString>

namespace kv {

struct PaneText;
class ResultTable;

// What the operator chose for a listing: the status item, the period and the unit list.
struct ListingInput {
    int statusIndex = 0;
    QDate ini;
    QDate fim;
    QString unitListText;
};

// The two listings, clearances and cancellations, told as data: one sequence runs both.
struct Listing {
    using Preparation = void (*)(RestRequest&, const QString& token, int statusIndex, QDate ini, QDate fim,
        const QString& unitListText);

    ResultKind kind; // the captions it sets, and the table its records fill
    QString operation; // the request log's label
    QString answerName; // a saved answer's name
    QString errorLine; // the first error line
    // The cancellations set their captions before the answer is shown, the clearances after
    // the tree.
    bool captionsBeforeAnswer;
    // On a failure the cancellations leave the busy state before their error lines, the
    // clearances after them.
    bool idleBeforeErrorLines;
    Preparation prepare;

    // The name a file of this listing is offered under: the answer's name, the period and the
    // status ("liberacoes-2026-12-01_2026-12-16-nao-enviadas"), without an extension.
    QString fileName(const ListingInput& input) const;

    static const Listing& liberacoes();
    static const Listing& cancelamentos();
};

// What shows a listing as its stages run (the window; a benchmark timing each stage). The
// sequence itself is the flow's (Flow::runListing, Flow::showListing).
class ListingSteps {
public:
    // The grid chosen, busy shown, captions emptied, the response tab in front.
    virtual void begin(const Listing& listing) = 0;
    // The request block logged and the timing started.
    virtual void requestReady(const Listing& listing, const RestRequest& request) = 0;
    // How the window's thread waits while the request runs.
    virtual WaitOptions waiting() = 0;
    // The answer's status logged.
    virtual void answered(const Listing& listing) = 0;
    virtual void captions(const Listing& listing) = 0;
    // A JSON answer: its text shown, then its tree built (with capture and rows).
    virtual void showPane(PaneText&& text) = 0;
    virtual void buildTree() = 0;
    // Run on the rows' own thread once they are all made there, before the tree step takes
    // them (and not at all when they are made on the window's thread): may read `rows` and
    // nothing else of the window, and keep what it finds for a later step.
    virtual void rowsMadeAside(const Listing&, const ResultTable&) noexcept { }
    // An answer that is not JSON.
    virtual void showNotJson() = 0;
    // An answer with a status other than 200: the line that says its list was not loaded
    // (see Flow::notLoadedLine), below the answer as shown.
    virtual void showNotLoaded(const QString& line) = 0;
    // The time shown, the grid on its first row and its columns fitted.
    virtual void showRows(const Listing& listing) = 0;
    // Busy no more; run on every outcome.
    virtual void end(const Listing& listing) = 0;

protected:
    ~ListingSteps() = default;
};

} // namespace kv
