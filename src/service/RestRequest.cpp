/*
 * Keeps a request's parameters as one list in which headers and the body are entries told apart by
 * kind. Additions go through put(), which reuses or appends the entry for a name, so no two
 * entries have names differing only in case. The kind plays no part in that match: a header named
 * "Body" would take the body's place.
 */
#include "service/RestRequest.h"

#include "service/ApiSettings.h"
#include "service/JsonText.h"

namespace kv {

QString RestRequest::methodName(RestMethod method)
{
    switch (method) {
    case RestMethod::Get:
        return QStringLiteral("GET");
    case RestMethod::Post:
        return QStringLiteral("POST");
    case RestMethod::Put:
        return QStringLiteral("PUT");
    }
    return {};
}

// The pointer leads into the vector, so adding or removing an entry may leave it dangling.
const RestParam* RestRequest::param(const QString& name) const
{
    for (const auto& p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

RestParam& RestRequest::put(const QString& name)
{
    for (auto& p : m_params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            // A fresh entry keeps the old one's content type and do-not-encode option from
            // lingering; its place in the list stays.
            p = RestParam {};
            p.name = name;
            return p;
        }
    }
    m_params.push_back(RestParam {});
    m_params.back().name = name;
    return m_params.back();
}

void RestRequest::addHeader(const QString& name, const QString& value)
{
    RestParam& p = put(name);
    p.value = value;
    p.kind = RestParam::Kind::Header;
}

void RestRequest::setDoNotEncode(const QString& name, bool on)
{
    for (auto& p : m_params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            p.doNotEncode = on;
}

void RestRequest::addBody(const JsonBody& body)
{
    const std::string text = compactBody(body);
    RestParam& p = put(QStringLiteral("body"));
    p.value = QString::fromLatin1(text.data(), qsizetype(text.size())); // pure ASCII
    p.kind = RestParam::Kind::Body;
    p.contentType = ApiSettings::contentType();
}

void RestRequest::removeParam(const QString& name)
{
    std::erase_if(m_params, [&name](const RestParam& p) { return p.name.compare(name, Qt::CaseInsensitive) == 0; });
}

// Goes by kind, whereas removeParam("body") goes by name.
void RestRequest::clearBody()
{
    std::erase_if(m_params, [](const RestParam& p) { return p.kind == RestParam::Kind::Body; });
}

} // namespace kv
