// The token step of a login answer: the token goes into a header line, so control characters
// must never come through.

#include "FuzzSupport.h"

#include "service/Clock.h"
#include "service/Failure.h"
#include "service/JsonDocument.h"
#include "service/TokenSession.h"

#include <cstdint>
#include <optional>

using kv::JsonDocument;
using kv::JsonKind;

namespace {

// The token the answer should give, from the document alone; nullopt when it must be refused.
std::optional<QString> expectedToken(const JsonDocument* doc)
{
    if (!doc || !doc->isObject(doc->root()))
        return std::nullopt;
    const auto root = doc->root();
    // The first pair with this exact name decides, whatever follows it: two tokens "first" and
    // "second" give "first", and an array in first place is a refusal even if a string comes
    // later.
    for (std::uint32_t m = 0; m < doc->size(root); ++m) {
        if (doc->name(root, m) != "access_token")
            continue;
        const auto v = doc->at(root, m);
        QString token;
        switch (doc->kind(v)) {
        case JsonKind::String:
        case JsonKind::Number:
            token = QString::fromUtf8(doc->text(v).data(), qsizetype(doc->text(v).size()));
            break;
        case JsonKind::True:
            token = QStringLiteral("true");
            break;
        case JsonKind::False:
            token = QStringLiteral("false");
            break;
        // Null is accepted, not refused: the result holds a null QString, so the session is still
        // expected to count as logged in.
        case JsonKind::Null:
            break;
        default:
            return std::nullopt;
        }
        // Refuses 0 to 31 and 127; an empty token passes.
        for (QChar c : token)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return std::nullopt;
        return token;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto doc = JsonDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::optional<QString> expected = expectedToken(doc.get());

    QString token;
    // A refusal may come as a Failure or as a null string. After a throw, token was never assigned
    // and is still null, so the check for a bad answer below covers both.
    try {
        token = kv::TokenSession::readToken(doc.get());
    } catch (const kv::Failure& f) {
        fuzz::check(!expected, "token refused from a good answer", fuzz::utf8(f.message()));
    }
    if (expected) {
        fuzz::check(token == *expected, "token differs from the answer's", fuzz::utf8(token));
    } else {
        fuzz::check(token.isNull(), "token taken from a bad answer", fuzz::utf8(token));
    }

    // The session either takes exactly that token or stays as it was.
    static const kv::ManualClock clock;
    // A new session for each input starts without a token, so a refused answer must leave it
    // logged out and empty. The exception is swallowed because the state alone is judged.
    kv::TokenSession session(clock);
    try {
        session.takeToken(doc.get());
    } catch (const kv::Failure&) {
    }
    fuzz::check(session.isLoggedIn() == expected.has_value(), "session state does not follow the token step");
    if (expected)
        fuzz::check(session.token() == *expected, "session holds another token");
    else
        fuzz::check(session.token().isEmpty(), "refused answer left a token");
    return 0;
}
