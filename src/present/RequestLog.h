#pragma once

#include <QList>
#include <QString>

namespace kv {

class CodePane;

struct LogParameter {
    QString name;
    QString value;
};

// Writes request and status blocks to the read-only log pane. Credentials never reach it:
// the login lists no parameters, and "senha"/"authorization" in any letter case are hidden.
//
// The window's LogRequest runs its own clear action (tbtLimparClick) and resets the response
// time text first, then calls logRequest().
class RequestLog {
public:
    explicit RequestLog(CodePane* pane);

    void logRequest(const QString& operation, const QString& method, const QString& baseUrl, const QString& resource,
        const QList<LogParameter>& parameters);
    void logResponseStatus(const QString& statusText);

    static bool isHiddenName(const QString& name);

private:
    CodePane* m_pane;
};

} // namespace kv
