/*
 * Defines the two listings a flow can run and names the file an answer is saved under. Each
 * listing is a constant built on first use and kept until the program ends, so references to it
 * stay valid.
 */
#include "flows/Listing.h"

#include "service/Operations.h"

namespace kv {

const Listing& Listing::liberacoes()
{
    static const Listing listing { ResultKind::Liberacoes, QStringLiteral("Listar Liberaçoes"),
        QStringLiteral("liberacoes"), QStringLiteral("Erro ao requisitar liberações!"), false, false,
        prepareListarLiberacoes };
    return listing;
}

const Listing& Listing::cancelamentos()
{
    static const Listing listing { ResultKind::Cancelamentos, QStringLiteral("Listar Cancelamentos"),
        QStringLiteral("cancelamentos"), QStringLiteral("Erro ao requisitar cancelamentos!"), true, true,
        prepareListarCancelamentos };
    return listing;
}

QString Listing::fileName(const ListingInput& input) const
{
    // The status agrees with the listing's noun: liberações are "enviadas", cancelamentos "enviados".
    const bool feminine = kind == ResultKind::Liberacoes;
    // Only index 0 means not sent; any other value gives the "sent" wording.
    const QString status = input.statusIndex == 0
        ? (feminine ? QStringLiteral("nao-enviadas") : QStringLiteral("nao-enviados"))
        : (feminine ? QStringLiteral("enviadas") : QStringLiteral("enviados"));
    // Liberações with index 0 for March 2024 give "liberacoes-2024-03-01_2024-03-31-nao-enviadas".
    return answerName + u'-' + input.ini.toString(Qt::ISODate) + u'_' + input.fim.toString(Qt::ISODate) + u'-'
        + status;
}

} // namespace kv
