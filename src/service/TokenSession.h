#pragma once

#include "service/Clock.h"
#include "service/JsonDocument.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace kv {

class RestResponse;

// The bearer token the login returned and its ten minutes. Times are absolute instants,
// so a token received just before midnight still expires ten minutes later.
class TokenSession {
public:
    static constexpr qint64 lifetimeMs = 10 * 60 * 1000;

    explicit TokenSession(const Clock& clock)
        : m_clock(clock)
    {
    }

    // Status bar texts.
    static QString noSessionText() { return QStringLiteral("Token expira em:"); }
    static QString expiredText() { return QStringLiteral("Token expirou"); }
    static QString invalidTokenMessage() { return QStringLiteral("Token inválido!"); }

    // The token step of a 200 login answer: reads "access_token" and starts the ten minutes.
    // Throws Failure, leaving the session untouched, when the answer is not a JSON object
    // holding a usable token ("Invalid class typecast" for an array).
    void takeToken(const RestResponse& response);
    void takeToken(const JsonDocument* doc);
    // The token an answer holds, or Failure as above.
    static QString readToken(const JsonDocument* doc);

    // The guard: false, after showing "Token inválido!" through `showMessage`, when no token
    // is held.
    bool checkToken(const std::function<void(const QString&)>& showMessage) const;

    enum class TickKind { Idle, Countdown, Expired };
    struct Tick {
        TickKind kind = TickKind::Idle;
        QString statusText; // empty for Idle
    };
    // The clock's once-a-second work. Countdown: "Token expira em: hh:mm:ss" with the time
    // left (zero included); Expired (time left below zero): the count stops, "Token expirou".
    Tick tick();
    // The time left as the countdown shows it, whole seconds rounded down.
    static QString remainingText(qint64 remainingMs);
    qint64 remainingMs() const;

    // Session end: no token, no countdown.
    void reset();

    // The window's reset, which ends the session, is asked for at start-up, by a logout and by
    // expiry (the tick that finds the time up asks for it itself). It runs a moment later, once
    // nothing of the operator's is under way, so a token step can come in between (a login
    // made in the session's last seconds). That new session is kept: a token step withdraws
    // the request of an expiry, never that of a logout or of the start.
    enum class ResetCause : unsigned { Start = 1, Logout = 2, Expiry = 4 };
    void askReset(ResetCause cause);
    // As the reset is about to run: whether it is still due (false only when all that asked
    // for it was an expiry since withdrawn). The request is taken either way.
    bool takeResetRequest();

    const QString& token() const { return m_token; }
    bool isLoggedIn() const { return m_loggedIn; }
    const QDateTime& tokenStart() const { return m_start; }
    const QDateTime& tokenEnd() const { return m_end; }

private:
    const Clock& m_clock;
    QString m_token;
    bool m_loggedIn = false;
    QDateTime m_start;
    QDateTime m_end;
    unsigned m_resetCauses = 0;
    bool m_resetWithdrawn = false;
};

} // namespace kv
