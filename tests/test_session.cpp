/*
 * Drives a token session with a clock moved by hand, to check how a login answer becomes a token,
 * how its ten minutes run out, and when a window reset is still due. Answers are built in memory
 * and handed straight to takeToken, so nothing goes over a network. The session learns of passing
 * time when it is ticked, so a test moves the clock first and ticks afterwards. That order matters
 * most around expiry, where the tick that reports it also asks for the reset.
 */
#include "service/Clock.h"
#include "service/Failure.h"
#include "service/RestResponse.h"
#include "service/TokenSession.h"

#include <QTest>

using namespace kv;

namespace {

// The body is copied by its size, so it is not cut at a zero byte, and an empty array gives an
// empty text.
RestResponse answer(const QByteArray& body)
{
    RestResponse r;
    r.setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("application/json"), QString(),
        std::string(body.constData(), std::size_t(body.size())));
    return r;
}

// Gives the message of a thrown Failure, or a null text when f returns normally. Exceptions of
// other types pass through and fail the test.
QString failureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Failure& e) {
        return e.message();
    }
    return QString();
}

using Kind = TokenSession::TickKind;

} // namespace

// Each test, and each data row of a test, builds its own clock and session, so no token or reset
// request carries over.
class TestSession : public QObject {
    Q_OBJECT

private slots:
    // A null failure marks a body that must be accepted. The token column is read for those rows
    // only, so refused rows leave it null.
    void tokenStep_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token"); // expected token when it is taken
        QTest::addColumn<QString>("failure");
        QTest::newRow("token") << QByteArray(R"({"token_type":"bearer","access_token":"abc.def"})") << u"abc.def"_qs
                               << QString();
        // With a repeated member the first one counts, where many JSON readers would keep the
        // last.
        QTest::newRow("first of duplicates")
            << QByteArray(R"({"access_token":"one","access_token":"two"})") << u"one"_qs << QString();
        // Read from the parsed answer: escapes and accents come through intact.
        QTest::newRow("backslash and accent")
            << QByteArray("{\"access_token\":\"a\\\\b\\u00e9\xc3\xa7\"}") << u"a\\b\u00e9\u00e7"_qs << QString();
        // An empty token is a successful login, not a failure; guardAndReset shows what such a
        // session may do.
        QTest::newRow("empty token") << QByteArray(R"({"access_token":""})") << QString() << QString();
        // An array gets a different message from a string, an empty body or HTML, although none of
        // them is an object.
        QTest::newRow("array") << QByteArray(R"([{"access_token":"x"}])") << QString() << u"Invalid class typecast"_qs;
        // Member names match by exact letter case, so "Access_Token" does not stand in for
        // "access_token".
        QTest::newRow("no member") << QByteArray(R"({"detail":"x","Access_Token":"y"})") << QString()
                                   << u"Value 'access_token' not found"_qs;
        QTest::newRow("string answer") << QByteArray(R"("x")") << QString()
                                       << u"A resposta do login não é um objeto JSON"_qs;
        QTest::newRow("empty body") << QByteArray() << QString() << u"A resposta do login não é um objeto JSON"_qs;
        QTest::newRow("html") << QByteArray("<html/>") << QString() << u"A resposta do login não é um objeto JSON"_qs;
        QTest::newRow("object token") << QByteArray(R"({"access_token":{"v":1}})") << QString()
                                      << u"Value 'access_token' is not a text"_qs;
        // In these raw strings \r, \n and \t are JSON escapes. The control characters exist only
        // once the body is parsed, so the check has to look at the parsed token.
        const QString refused = u"Token recusado: contém caractere de controle"_qs;
        QTest::newRow("CR LF in token") << QByteArray(R"({"access_token":"abc\r\nX-Evil: 1"})") << QString() << refused;
        QTest::newRow("LF in token") << QByteArray(R"({"access_token":"abc\ndef"})") << QString() << refused;
        QTest::newRow("tab in token") << QByteArray(R"({"access_token":"abc\tdef"})") << QString() << refused;
        QTest::newRow("NUL in token") << QByteArray(R"({"access_token":"abc\u0000"})") << QString() << refused;
        // DEL is code 127, above the printable ASCII characters, so a check for codes below 32
        // alone would let it through.
        QTest::newRow("DEL in token") << QByteArray(R"({"access_token":"abc\u007f"})") << QString() << refused;
    }
    void tokenStep()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(QString, failure);
        ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        TokenSession session(clock);
        // An earlier token is taken first, so that a refused answer has something to leave
        // untouched.
        session.takeToken(answer(R"({"access_token":"old"})"));
        const QDateTime firstEnd = session.tokenEnd();
        // Three minutes make the two ends differ: the first token ends at 09:10, one accepted now
        // ends at 09:13.
        clock.advanceMs(180000);

        QCOMPARE(failureOf([&] { session.takeToken(answer(body)); }), failure);
        if (failure.isNull()) {
            QCOMPARE(session.token(), token);
            QVERIFY(session.isLoggedIn());
            // A new login restarts the ten minutes.
            QCOMPARE(session.tokenStart(), clock.now());
            QCOMPARE(session.tokenEnd(), clock.now().addSecs(600));
        } else {
            // A refused answer changes nothing: the old token stays in force and still ends at
            // 09:10.
            QCOMPARE(session.token(), u"old"_qs);
            QVERIFY(session.isLoggedIn());
            QCOMPARE(session.tokenEnd(), firstEnd);
        }
    }

    // The three lists run in parallel: entry i of kinds and texts is what a tick gives
    // offsetsMs[i] milliseconds after the token was received.
    void clock_data()
    {
        QTest::addColumn<QDateTime>("received");
        QTest::addColumn<QList<qint64>>("offsetsMs");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QStringList>("texts");
        const QString expired = u"Token expirou"_qs;
        // Remaining time is cut to whole seconds: at 1500 ms, 598.5 s are left and 00:09:58 is
        // shown. Exactly 600000 ms still counts down, at zero; one millisecond more expires.
        // Expired is reported by one tick, and the next is Idle.
        QTest::newRow("ten minutes") << QDateTime(QDate(2026, 3, 2), QTime(10, 0))
                                     << QList<qint64> { 1000, 1500, 599000, 600000, 600001, 601000 }
                                     << QList<int> { int(Kind::Countdown), int(Kind::Countdown), int(Kind::Countdown),
                                            int(Kind::Countdown), int(Kind::Expired), int(Kind::Idle) }
                                     << QStringList { u"Token expira em: 00:09:59"_qs, u"Token expira em: 00:09:58"_qs,
                                            u"Token expira em: 00:00:01"_qs, u"Token expira em: 00:00:00"_qs, expired,
                                            QString() };
        // Received at 23:55: the countdown crosses midnight and still ends at 00:05.
        QTest::newRow("across midnight") << QDateTime(QDate(2026, 3, 2), QTime(23, 55))
                                         << QList<qint64> { 1000, 300000, 599000, 600000, 601000, 602000 }
                                         << QList<int> { int(Kind::Countdown), int(Kind::Countdown),
                                                int(Kind::Countdown), int(Kind::Countdown), int(Kind::Expired),
                                                int(Kind::Idle) }
                                         << QStringList { u"Token expira em: 00:09:59"_qs,
                                                u"Token expira em: 00:05:00"_qs, u"Token expira em: 00:00:01"_qs,
                                                u"Token expira em: 00:00:00"_qs, expired, QString() };
        // Half a second after receipt it is midnight of the new year and 599.5 s are left, shown
        // as 00:09:59.
        QTest::newRow("received at 23:59:59.500")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500)) << QList<qint64> { 500, 600000, 600500 }
            << QList<int> { int(Kind::Countdown), int(Kind::Countdown), int(Kind::Expired) }
            << QStringList { u"Token expira em: 00:09:59"_qs, u"Token expira em: 00:00:00"_qs, expired };
    }
    void clock()
    {
        QFETCH(QDateTime, received);
        QFETCH(QList<qint64>, offsetsMs);
        QFETCH(QList<int>, kinds);
        QFETCH(QStringList, texts);
        ManualClock clock(received);
        TokenSession session(clock);
        // Before the first token there is nothing to count, so a tick is Idle.
        QCOMPARE(int(session.tick().kind), int(Kind::Idle));
        session.takeToken(answer(R"({"access_token":"tok"})"));
        QCOMPARE(session.tokenEnd(), received.addSecs(600));
        for (qsizetype i = 0; i < offsetsMs.size(); ++i) {
            // Offsets count from the receipt, not from the previous step. They must ascend,
            // because one session is ticked through the whole row.
            clock.set(received.addMSecs(offsetsMs[i]));
            const TokenSession::Tick tick = session.tick();
            QCOMPARE(int(tick.kind), kinds[i]);
            QCOMPARE(tick.statusText, texts[i]);
        }
        // Expiry stops the count but keeps the token until the reset.
        QVERIFY(!session.isLoggedIn());
        QCOMPARE(session.token(), u"tok"_qs);
    }

    // What asks for the window's reset, and whether it is still due when it comes to run.
    void resetRequests_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("due");
        // Names are split at commas and not trimmed, so a blank after a comma would become part of
        // the name. resetRequests passes over a name it does not know.
        const auto events = [](const char* list) { return QString::fromLatin1(list).split(u',', Qt::SkipEmptyParts); };
        QTest::newRow("start") << events("start") << true;
        QTest::newRow("logout") << events("login,logout") << true;
        QTest::newRow("expiry") << events("login,expire") << true;
        // The one row that ends in false: expiry alone asked for the reset, and an accepted login
        // came after it.
        QTest::newRow("expiry, then a login in the last seconds") << events("login,expire,login") << false;
        QTest::newRow("expiry, then a refused token") << events("login,expire,bad login") << true;
        // A login does not withdraw a reset asked for by a logout or a start, even when an expiry
        // asked as well.
        QTest::newRow("logout, then a login") << events("login,logout,login") << true;
        QTest::newRow("expiry and logout, then a login") << events("login,expire,logout,login") << true;
        QTest::newRow("start and expiry, then a login") << events("start,login,expire,login") << true;
        QTest::newRow("expiry, a login, expiry again") << events("login,expire,login,expire") << true;
        // With no request recorded the answer is still true; false is kept for a request that a
        // login has withdrawn.
        QTest::newRow("asked for by nothing the session knows") << events("login") << true;
    }
    void resetRequests()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, due);
        ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        TokenSession session(clock);
        for (const QString& event : std::as_const(events)) {
            if (event == u"start")
                session.askReset(TokenSession::ResetCause::Start);
            else if (event == u"logout")
                session.askReset(TokenSession::ResetCause::Logout);
            else if (event == u"login")
                session.takeToken(answer(R"({"access_token":"t"})"));
            else if (event == u"bad login")
                QVERIFY(!failureOf([&] { session.takeToken(answer("[]")); }).isEmpty());
            else if (event == u"expire") {
                // One millisecond past the end is needed, since a tick exactly at tokenEnd still
                // counts down.
                clock.set(session.tokenEnd().addMSecs(1)); // the tick itself asks for the reset
                QCOMPARE(session.tick().kind, Kind::Expired);
            }
        }
        QCOMPARE(session.takeResetRequest(), due);
    }

    // Half a second of the session is left when the operator logs in again; the answer comes a
    // second later, and the clock has ticked meanwhile.
    void loginInTheLastSeconds()
    {
        const QDateTime nine(QDate(2026, 3, 2), QTime(9, 0));
        ManualClock clock(nine);
        TokenSession session(clock);
        session.takeToken(answer(R"({"access_token":"old"})"));
        clock.set(nine.addMSecs(600000 - 500)); // the login is sent
        QCOMPARE(session.tick().kind, Kind::Countdown);
        clock.set(nine.addMSecs(600000 + 500)); // a tick while it waits for its answer
        QCOMPARE(session.tick().kind, Kind::Expired);
        clock.set(nine.addMSecs(600000 + 600)); // its answer
        session.takeToken(answer(R"({"access_token":"new"})"));
        // The new token has withdrawn the reset that the expired tick asked for.
        QVERIFY(!session.takeResetRequest());
        QCOMPARE(session.token(), u"new"_qs);
        QVERIFY(session.isLoggedIn());
        // The new ten minutes start at the answer, 600600 ms after nine, and not when the login
        // was sent: 600600 + 600000 = 1200600.
        QCOMPARE(session.tokenEnd(), nine.addMSecs(1200000 + 600));
        // 900 ms after the answer, 599.1 s are left, shown as 00:09:59.
        clock.set(nine.addMSecs(600000 + 1500));
        const TokenSession::Tick tick = session.tick();
        QCOMPARE(tick.kind, Kind::Countdown);
        QCOMPARE(tick.statusText, u"Token expira em: 00:09:59"_qs);
    }

    void guardAndReset()
    {
        ManualClock clock;
        TokenSession session(clock);
        QStringList shown;
        // checkToken reports a refusal through this callback, so the size of shown counts the
        // refusals.
        const auto show = [&shown](const QString& m) { shown << m; };
        QVERIFY(!session.checkToken(show));
        QCOMPARE(shown, QStringList { u"Token inválido!"_qs });

        session.takeToken(answer(R"({"access_token":"t"})"));
        QVERIFY(session.checkToken(show));
        // A check that passes shows no message.
        QCOMPARE(shown.size(), 1);

        // An empty token: the clock runs but every guarded operation is refused.
        session.takeToken(answer(R"({"access_token":""})"));
        QVERIFY(session.isLoggedIn());
        QCOMPARE(session.tick().kind, Kind::Countdown);
        QVERIFY(!session.checkToken(show));
        QCOMPARE(shown.size(), 2);

        // A usable token is taken before the reset, so the checks below prove that the reset
        // cleared it.
        session.takeToken(answer(R"({"access_token":"t2"})"));
        session.reset();
        QCOMPARE(session.token(), QString());
        QVERIFY(!session.isLoggedIn());
        QCOMPARE(session.tick().kind, Kind::Idle);
        QVERIFY(!session.checkToken(show));
        QCOMPARE(TokenSession::noSessionText(), u"Token expira em:"_qs);
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
