#pragma once

#include "service/ApiSettings.h"
#include "service/JsonBody.h"

#include <QString>

#include <vector>

namespace kv {

enum class RestMethod { Get, Post, Put };

// An entry of the request's parameter list.
struct RestParam {
    enum class Kind { Header, Body };
    QString name;
    QString value;
    Kind kind = Kind::Header;
    bool doNotEncode = false; // headers only: send name and value exactly as stored
    QString contentType; // body entries: the body's media type
};

// The one request every operation reuses. Its parameter list persists from one operation
// to the next: what an operation does not clear is sent again by the next one.
class RestRequest {
public:
    RestMethod method() const { return m_method; }
    void setMethod(RestMethod method) { m_method = method; }
    static QString methodName(RestMethod method);

    // Taken literally, relative to the client's base URL.
    const QString& resource() const { return m_resource; }
    void setResource(const QString& resource) { m_resource = resource; }

    // Accept value of the request; at execution it takes the place of the client's.
    const QString& accept() const { return m_accept; }
    void setAccept(const QString& accept) { m_accept = accept; }

    const std::vector<RestParam>& params() const { return m_params; }
    // Entry of this name (compared without regard to case), or null.
    const RestParam* param(const QString& name) const;

    // Adds a header, or overwrites the entry of that name in place (value, kind, options and
    // content type: the options are reset, so callers set do-not-encode again afterwards).
    void addHeader(const QString& name, const QString& value);
    // Sets the do-not-encode option on the entry of this name; no entry, no effect.
    void setDoNotEncode(const QString& name, bool on = true);
    // Serialises the object now and stores the text as the entry "body"
    // (content type application/json); a second body replaces the first.
    void addBody(const JsonBody& body);
    // Removes every body entry, keeps the headers.
    void clearBody();
    // Removes every entry.
    void clearParams() { m_params.clear(); }
    // Removes the entry of this name (compared without regard to case), if there is one.
    void removeParam(const QString& name);

private:
    RestParam& put(const QString& name);

    RestMethod m_method = RestMethod::Get;
    QString m_resource;
    QString m_accept = ApiSettings::requestAccept();
    std::vector<RestParam> m_params;
};

} // namespace kv
