#include "present/RequestLog.h"

#include "present/CodePane.h"
#include "service/JsonText.h"

#include <QLocale>
#include <QStringList>

namespace kv {

RequestLog::RequestLog(CodePane* pane)
    : m_pane(pane)
{
}

bool RequestLog::isHiddenName(const QString& name)
{
    // Locale-aware lower-casing can turn "I" into a dotless i (Turkish); the plain Unicode
    // form is checked as well so that such a locale never reveals a credential.
    for (const QString& lower : { QLocale().toLower(name), name.toLower() }) {
        if (lower == u"senha" || lower == u"authorization")
            return true;
    }
    return false;
}

void RequestLog::logRequest(const QString& operation, const QString& method, const QString& baseUrl,
    const QString& resource, const QList<LogParameter>& parameters)
{
    QStringList lines {
        u'[' + operation + QStringLiteral("]:"),
        QStringLiteral("   Base URL: ") + baseUrl,
        QStringLiteral("   EndPoint: ") + resource,
        QStringLiteral("   Method..: ") + method,
        QString(),
    };
    // The login's body carries the password: that operation lists no parameters at all.
    if (operation != u"Login") {
        lines.append(QStringLiteral("[Parameters]:"));
        for (const LogParameter& p : parameters) {
            QString line = QStringLiteral("   Name.: ") + p.name;
            line += isHiddenName(p.name) ? QStringLiteral("--> hidden for safety") : QStringLiteral("--> ") + p.value;
            lines.append(line);
            lines.append(QString());
        }
    }
    // A value may hold line breaks; they become lines as any appended text does.
    m_pane->appendText(lines.join(u'\r'));
    // The request that follows blocks the window's thread: show the block now.
    m_pane->repaint();
}

void RequestLog::logResponseStatus(const QString& statusText)
{
    // The status line as the service sent it, cut if long as any text of the service is.
    m_pane->appendText(QStringLiteral("[Response Status]:\r   ") + shownText(statusText) + u'\r');
    m_pane->repaint();
}

} // namespace kv
