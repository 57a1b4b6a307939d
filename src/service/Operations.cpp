/*
 * Fills a caller's RestRequest with the method, resource, token and JSON body of a service
 * operation; sending it is left to the caller. ID lists arrive as comma text: splitCommaText()
 * cuts them into items, parseIdItem() converts each item, and parseIdList() hands the numbers to
 * the bodies of the listings and markings. In the other direction, loadUnitList() turns a JSON
 * answer into comma text with the help of scalarText(). Input that cannot be converted is reported
 * by throwing Failure. The one state carried between calls is the request itself, which may still
 * hold parts of an earlier operation, hence the clearing calls.
 */
#include "service/Operations.h"

#include "service/BlankText.h"
#include "service/Failure.h"

namespace kv {

namespace {

const QString authorization = QStringLiteral("Authorization");

// The header and its do-not-encode mark are tied together by the parameter name, so both calls
// must use the same constant.
void addToken(RestRequest& request, const QString& token)
{
    request.addHeader(authorization, QStringLiteral("Bearer ") + token);
    request.setDoNotEncode(authorization);
}

// Index 0 alone means "false"; any other value, a negative one included, gives "true".
QString statusText(int statusIndex) { return statusIndex == 0 ? QStringLiteral("false") : QStringLiteral("true"); }

// An invalid QDate gives an empty text here, not an error.
QString dateText(QDate date) { return date.toString(u"yyyy-MM-dd"); }

// The status is appended directly, so head must already end with the name of its parameter and
// '='.
QString listingResource(const QString& head, int statusIndex, QDate ini, QDate fim)
{
    return head + statusText(statusIndex) + QStringLiteral("&dt_ini=") + dateText(ini) + QStringLiteral("&dt_fim=")
        + dateText(fim);
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

QString listarLiberacoesResource(int statusIndex, QDate ini, QDate fim)
{
    return listingResource(QStringLiteral("ListarLiberacoes?enviados="), statusIndex, ini, fim);
}

QString listarCancelamentosResource(int statusIndex, QDate ini, QDate fim)
{
    return listingResource(QStringLiteral("ListarCancelamentos?&enviados="), statusIndex, ini, fim);
}

void prepareLogin(RestRequest& request, const QString& login, const QString& senha)
{
    request.clearBody();
    // A login carries no token: the one an earlier operation left on the request may belong to
    // another session, or to another service since the last reset.
    request.removeParam(authorization);
    request.setMethod(RestMethod::Post);
    request.setResource(QStringLiteral("Login"));
    request.addBody(JsonBody().add(QStringLiteral("login"), login).add(QStringLiteral("senha"), senha));
}

void prepareListarUnidades(RestRequest& request, const QString& token)
{
    request.clearBody();
    // Must come before addToken(): the Authorization header is one of the request's parameters, as
    // prepareLogin() shows by removing it with removeParam(), and would be cleared too.
    request.clearParams();
    request.setMethod(RestMethod::Get);
    request.setResource(QStringLiteral("ListarUnidades"));
    addToken(request, token);
}

namespace {

// Both listings: a GET of the period's resource with the token and the unit list as its body.
void prepareListing(RestRequest& request, const QString& token, const QString& resource, const QString& unitListText)
{
    request.clearBody();
    request.setMethod(RestMethod::Get);
    request.setResource(resource);
    addToken(request, token);
    JsonBody body;
    // parseIdList() throws on a bad item, and by then the method, resource and token are already
    // set on the request, so after a Failure the request is half prepared.
    body.add(QStringLiteral("unit_list"), parseIdList(unitListText));
    request.addBody(body);
}

} // namespace

void prepareListarLiberacoes(RestRequest& request, const QString& token, int statusIndex, QDate ini, QDate fim,
    const QString& unitListText)
{
    prepareListing(request, token, listarLiberacoesResource(statusIndex, ini, fim), unitListText);
}

void prepareListarCancelamentos(RestRequest& request, const QString& token, int statusIndex, QDate ini, QDate fim,
    const QString& unitListText)
{
    prepareListing(request, token, listarCancelamentosResource(statusIndex, ini, fim), unitListText);
}

namespace {

// Both markings: a PUT of the marking's resource with the token and the checklist IDs as its body.
void prepareMarking(RestRequest& request, const QString& token, const QString& resource, const QString& idsText)
{
    request.clearBody();
    request.setMethod(RestMethod::Put);
    request.setResource(resource);
    request.clearParams();
    addToken(request, token);
    JsonBody body;
    body.add(QStringLiteral("ids_list"), parseIdList(idsText));
    request.addBody(body);
}

} // namespace

void prepareMarcarLiberacoes(RestRequest& request, const QString& token, const QString& idsText)
{
    prepareMarking(request, token, QStringLiteral("MarcarLiberacoes"), idsText);
}

void prepareMarcarCancelamentos(RestRequest& request, const QString& token, const QString& idsText)
{
    prepareMarking(request, token, QStringLiteral("MarcarCancelamentos"), idsText);
}

void prepareLogout(RestRequest& request, const QString& token)
{
    request.setMethod(RestMethod::Post);
    request.setResource(QStringLiteral("Logout"));
    // As in prepareListarUnidades(), the clearing has to precede the token.
    request.clearParams();
    addToken(request, token);
}

// Items end at a comma or a blank, so "1 2" and "1,2" both give two items, and "1,,2" gives an
// empty one in the middle. Empty or blank text gives an empty list.
QStringList splitCommaText(const QString& text)
{
    QStringList items;
    const qsizetype n = text.size();
    // A NUL ends the text, as it always has for these edits.
    auto at = [&](qsizetype i) -> char16_t { return i < n ? text[i].unicode() : u'\0'; };
    // NUL is excluded because at() returns it for every position past the end: counted as a blank,
    // it would keep the skipping loops running forever.
    auto isBlank = [](char16_t c) { return c != u'\0' && isLowCode(c); };
    qsizetype i = 0;
    while (isBlank(at(i)))
        ++i;
    while (at(i) != u'\0') {
        QString item;
        if (at(i) == u'"') {
            ++i;
            while (at(i) != u'\0') {
                if (at(i) == u'"') {
                    // A doubled quote inside a quoted item stands for one quote character, so
                    // "a""b" yields a"b. Commas and blanks are kept as they are, and an item whose
                    // closing quote is absent runs to the end of the text.
                    if (at(i + 1) == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += QChar(at(i));
                ++i;
            }
        } else {
            const qsizetype start = i;
            while (!isLowCode(at(i)) && at(i) != u',')
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (isBlank(at(i)))
            ++i;
        if (at(i) == u',') {
            // A comma right at the end still announces an item: "1," gives "1" and an empty one,
            // which parseIdItem() then refuses.
            if (at(i + 1) == u'\0')
                items << QString();
            do
                ++i;
            while (isBlank(at(i)));
        }
    }
    return items;
}

// Accepts leading spaces, one sign, then decimal digits or hexadecimal ones after $, x or 0x:
// "-$10" gives -16 and "x1F" gives 31. Any other character, a trailing space included, throws.
qint32 parseIdItem(const QString& item)
{
    const auto fail = [&item]() { return Failure(QStringLiteral("'%1' is not a valid integer value").arg(item)); };
    const qsizetype n = item.size();
    qsizetype i = 0;
    while (i < n && item[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (item[i] == u'-' || item[i] == u'+')) {
        negative = item[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (item[i] == u'$' || item[i] == u'x' || item[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && item[i] == u'0' && (item[i + 1] == u'x' || item[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Catches an item with no digits at all: an empty one, a lone sign or a bare prefix such as
    // "0x".
    if (i >= n)
        throw fail();
    qint64 value = 0;
    for (; i < n; ++i) {
        const int d = base == 16 ? hexDigit(item[i].unicode())
                                 : (item[i] >= u'0' && item[i] <= u'9' ? item[i].unicode() - u'0' : -1);
        if (d < 0)
            throw fail();
        value = value * base + d;
        // Checked after each digit, so value is at most 2^32 before the next multiplication and a
        // digit string of any length cannot overflow the 64-bit number.
        if (value > qint64(1) << 32)
            throw fail();
    }
    if (negative)
        value = -value;
    // The sign is applied before this test so that -2147483648 is accepted while 2147483648 is
    // refused.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw fail();
    return qint32(value);
}

// Keeps the order and the duplicates of the text. The first bad item throws, so no partial list is
// returned.
std::vector<qint32> parseIdList(const QString& text)
{
    std::vector<qint32> ids;
    const QStringList items = splitCommaText(text);
    ids.reserve(std::size_t(items.size()));
    for (const QString& item : items)
        ids.push_back(parseIdItem(item));
    return ids;
}

// Strings and numbers are copied as the document's text, without passing through a numeric type,
// and null counts as an empty text. For an array or object it returns false and leaves text
// untouched.
bool scalarText(const JsonDocument& doc, JsonDocument::Index value, QString& text)
{
    switch (doc.kind(value)) {
    case JsonKind::String:
    case JsonKind::Number: {
        const std::string_view t = doc.text(value);
        text = QString::fromUtf8(t.data(), qsizetype(t.size()));
        return true;
    }
    case JsonKind::True:
        text = QStringLiteral("true");
        return true;
    case JsonKind::False:
        text = QStringLiteral("false");
        return true;
    case JsonKind::Null:
        text.clear();
        return true;
    default:
        return false;
    }
}

// Every ID is followed by a comma, the last one too: IDs 3 and 7 give "3,7,". A null ID adds just
// its comma.
QString loadUnitList(const JsonDocument* doc, QString* partial)
{
    QString list;
    // Hands over the IDs gathered so far before the caller throws the returned Failure: if the
    // third element has no id_filial, partial holds the first two. partial may be null when the
    // caller does not need them.
    const auto fail = [&](const QString& message) {
        if (partial)
            *partial = list;
        return Failure(message);
    };
    if (!doc || !doc->isArray(doc->root()))
        throw fail(QStringLiteral("Invalid class typecast"));
    const auto root = doc->root();
    for (std::uint32_t i = 0; i < doc->size(root); ++i) {
        const auto element = doc->at(root, i);
        const auto id = doc->find(element, "id_filial");
        if (id == JsonDocument::npos)
            throw fail(QStringLiteral("Value 'id_filial' not found"));
        QString text;
        if (!scalarText(*doc, id, text))
            throw fail(QStringLiteral("Value 'id_filial' cannot be converted to text"));
        list += text;
        list += u',';
    }
    if (partial)
        *partial = list;
    return list;
}

} // namespace kv
