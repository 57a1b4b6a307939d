#pragma once

#include "service/JsonDocument.h"
#include "service/JsonText.h"

#include <QString>

#include <memory>
#include <string>

namespace kv {

// The last answer received. Every field is replaced when an answer arrives (success or
// error status); a request that gets no answer leaves the previous one in place.
class RestResponse {
public:
    // 0 before the first answer.
    int statusCode() const { return m_statusCode; }
    // The status line as received, e.g. "HTTP/1.1 200 OK".
    const QString& statusText() const { return m_statusText; }
    // The Content-Type header of the answer, and the charset it declared (empty: none).
    const QString& contentType() const { return m_contentType; }
    const QString& charset() const { return m_charset; }
    // The Location header of the answer (a redirect, which is never followed); empty: none.
    const QString& location() const { return m_location; }
    void setLocation(QString location) { m_location = std::move(location); }
    // A 3xx answer: shown as it is, never followed.
    bool isRedirect() const { return m_statusCode >= 300 && m_statusCode < 400; }
    // What the operator is told of a redirect: its status and where it points.
    QString redirectLine() const;
    // The body decoded to UTF-8 (declared charset, else UTF-8; bad bytes become U+FFFD).
    const std::string& content() const { return *m_content; }
    // The body itself, for a holder that must outlive this answer (a save under way).
    std::shared_ptr<const std::string> sharedContent() const { return m_content; }
    QString contentText() const { return QString::fromUtf8(m_content->data(), qsizetype(m_content->size())); }

    // The body parsed as JSON on first use; null when it is empty or not JSON.
    JsonDocumentPtr jsonValue() const;
    // The laid-out JSON text (UTF-8, CR LF breaks); empty when there is no JSON value.
    const std::string& jsonText() const;
    // The JSON text as the response pane shows it: blank lines dropped, "\n" between lines.
    const std::string& paneText() const;
    // The pane text handed over: the response keeps no copy of it (a pane of tens of
    // megabytes holds its own) and makes it again if asked once more.
    std::string takePaneText();
    // The pane text's size, found without making it; zero bytes when there is no JSON value.
    PaneTextSize paneTextSize() const;
    QString jsonTextQ() const { return QString::fromUtf8(jsonText().data(), qsizetype(jsonText().size())); }

    // Replaces every field with a new answer.
    // `validUtf8`: the content is known to be valid UTF-8 (decodeAnswerText() made it).
    void setAnswer(int statusCode, QString statusText, QString contentType, QString charset, std::string content,
        bool validUtf8 = false);
    void clear() { setAnswer(0, {}, {}, {}, {}); }
    // Lets go of the body and everything made of it (document, texts), keeping the status: a
    // new request is about to replace them, and an answer of tens of megabytes kept meanwhile
    // would lie beside the next one at the peak.
    void releaseContent();

private:
    int m_statusCode = 0;
    QString m_statusText;
    QString m_contentType;
    QString m_charset;
    QString m_location;
    // Shared with the JSON document, which reads its texts where they stand.
    std::shared_ptr<const std::string> m_content = std::make_shared<const std::string>();

    // Worked out on first use; one thread at a time reads a response.
    mutable bool m_parsed = false;
    bool m_contentValidUtf8 = false;
    mutable JsonDocumentPtr m_json;
    // Each text is made only when asked for: the listings show only the pane text, the other
    // flows only the laid-out text, and each is as large as the answer.
    mutable bool m_jsonTextMade = false;
    mutable bool m_paneTextMade = false;
    mutable std::string m_jsonText;
    mutable std::string m_paneText;
    mutable bool m_paneSizeMade = false;
    mutable PaneTextSize m_paneSize;
};

} // namespace kv
