/*
 * Turns a login answer into a timed session and counts it down. takeToken() has readToken() check
 * the answer, then sets the token and its end; tick() compares that end with the clock and, once
 * it is past, stops the count and asks for a reset. takeResetRequest() then tells whether that
 * reset is still due, and reset() drops the token.
 */
#include "service/TokenSession.h"

#include "service/Failure.h"
#include "service/Operations.h"
#include "service/RestResponse.h"

namespace kv {

QString TokenSession::readToken(const JsonDocument* doc)
{
    if (!doc)
        throw Failure(QStringLiteral("A resposta do login não é um objeto JSON"));
    const auto root = doc->root();
    // Arrays are tested first because they have their own message; other non-objects share the one
    // for a missing document.
    if (doc->isArray(root))
        throw Failure(QStringLiteral("Invalid class typecast"));
    if (!doc->isObject(root))
        throw Failure(QStringLiteral("A resposta do login não é um objeto JSON"));
    const auto value = doc->find(root, "access_token");
    if (value == JsonDocument::npos)
        throw Failure(QStringLiteral("Value 'access_token' not found"));
    QString token;
    if (!scalarText(*doc, value, token))
        throw Failure(QStringLiteral("Value 'access_token' is not a text"));
    // The token goes into a header line; a line break there would forge headers.
    for (const QChar c : token)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw Failure(QStringLiteral("Token recusado: contém caractere de controle"));
    return token;
}

void TokenSession::takeToken(const RestResponse& response)
{
    const JsonDocumentPtr doc = response.jsonValue();
    takeToken(doc.get());
}

void TokenSession::takeToken(const JsonDocument* doc)
{
    // Runs before any member changes, so a throw leaves the current session as it was.
    QString token = readToken(doc);
    m_token = std::move(token);
    m_loggedIn = true;
    m_start = m_clock.now();
    m_end = m_start.addMSecs(lifetimeMs);
    // The session that expired is replaced: the reset its expiry asked for has nothing left to end.
    if (m_resetCauses & unsigned(ResetCause::Expiry)) {
        // The causes are bits: expiry alone goes from 4 to 0 and is withdrawn, expiry with logout
        // from 6 to 2 and stays due.
        m_resetCauses &= ~unsigned(ResetCause::Expiry);
        m_resetWithdrawn = m_resetCauses == 0;
    }
}

// Looks at the token, not the time: after expiry it still passes until reset() runs.
bool TokenSession::checkToken(const std::function<void(const QString&)>& showMessage) const
{
    if (!m_token.isEmpty())
        return true;
    if (showMessage)
        showMessage(invalidTokenMessage());
    return false;
}

qint64 TokenSession::remainingMs() const { return m_clock.now().msecsTo(m_end); }

QString TokenSession::remainingText(qint64 ms)
{
    // Negative time counts as zero; 599999 ms gives 599 s, shown as 00:09:59.
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

TokenSession::Tick TokenSession::tick()
{
    if (!m_loggedIn)
        return {};
    const qint64 left = remainingMs();
    // Exactly 0 ms left still counts down, as 00:00:00. Lowering m_loggedIn makes later ticks
    // idle, so one expiry is reported and asks for a reset once.
    if (left < 0) {
        m_loggedIn = false;
        askReset(ResetCause::Expiry);
        return { TickKind::Expired, expiredText() };
    }
    return { TickKind::Countdown, QStringLiteral("Token expira em: ") + remainingText(left) };
}

void TokenSession::askReset(ResetCause cause)
{
    m_resetCauses |= unsigned(cause);
    // A new request overrides an earlier withdrawal.
    m_resetWithdrawn = false;
}

bool TokenSession::takeResetRequest()
{
    const bool due = !m_resetWithdrawn || m_resetCauses != 0;
    m_resetCauses = 0;
    m_resetWithdrawn = false;
    return due;
}

void TokenSession::reset()
{
    m_token.clear();
    m_loggedIn = false;
    m_start = QDateTime();
}

} // namespace kv
