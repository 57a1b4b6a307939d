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

} // namespace kv
