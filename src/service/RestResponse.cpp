/*
 * Holds one answer and derives its JSON document and texts on demand, each cached under its own
 * flag. setAnswer() stores the body and lowers the flags; the readers then build on the single
 * parse in jsonValue(). Being const, they still write the caches, and without a lock. setAnswer()
 * also empties the location, so setLocation() has to come after it.
 */
#include "service/RestResponse.h"

#include "service/JsonText.h"

#include <algorithm>
#include <utility>

namespace kv {

void RestResponse::setAnswer(int statusCode, QString statusText, QString contentType, QString charset,
    std::string content, bool validUtf8)
{
    m_statusCode = statusCode;
    m_statusText = std::move(statusText);
    m_contentType = std::move(contentType);
    m_charset = std::move(charset);
    m_location.clear();
    // A new string, not an assignment into the old one: whoever shares the previous body keeps it
    // intact.
    m_content = std::make_shared<const std::string>(std::move(content));
    m_contentValidUtf8 = validUtf8;
    m_parsed = false;
    m_json.reset();
    m_jsonTextMade = false;
    m_paneTextMade = false;
    m_paneSizeMade = false;
    m_jsonText.clear();
    m_paneText.clear();
}

QString RestResponse::redirectLine() const
{
    QString where = m_location;
    // The service's text goes into the pane: no control character of it reaches the screen.
    for (QChar& c : where)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return QStringLiteral("Redirecionamento não seguido: status %1, Location: %2")
        .arg(m_statusCode)
        .arg(where.isEmpty() ? QStringLiteral("(nenhuma)") : where);
}

JsonDocumentPtr RestResponse::jsonValue() const
{
    if (!m_parsed) {
        // The flag, not the pointer, marks the work done, so a body that gave null is not parsed
        // again.
        m_json = JsonDocument::parse(m_content, m_contentValidUtf8);
        m_parsed = true;
    }
    return m_json;
}

const std::string& RestResponse::jsonText() const
{
    if (!m_jsonTextMade) {
        if (const JsonDocumentPtr doc = jsonValue())
            m_jsonText = jsonLayoutText(*doc);
        m_jsonTextMade = true;
    }
    return m_jsonText;
}

const std::string& RestResponse::paneText() const
{
    if (!m_paneTextMade) {
        // m_paneTextMade is still false here, so paneTextSize() measures the document and does not
        // depend on this text.
        if (const JsonDocumentPtr doc = jsonValue())
            m_paneText = jsonPaneText(*doc, paneTextSize());
        m_paneTextMade = true;
    }
    return m_paneText;
}

void RestResponse::releaseContent()
{
    m_content = std::make_shared<const std::string>();
    m_parsed = false;
    m_json.reset();
    m_jsonTextMade = false;
    m_paneTextMade = false;
    m_paneSizeMade = false;
    // Swapping with an empty temporary gives the buffer back, where clear() would usually keep its
    // capacity.
    std::string().swap(m_jsonText);
    std::string().swap(m_paneText);
}

PaneTextSize RestResponse::paneTextSize() const
{
    if (!m_paneSizeMade) {
        // Lines are breaks plus one: "a\nb" gives 3 bytes and 2 lines, no text 0 and 1.
        m_paneSize = PaneTextSize { 0, 1 };
        if (m_paneTextMade)
            m_paneSize = PaneTextSize { m_paneText.size(),
                std::size_t(std::count(m_paneText.begin(), m_paneText.end(), '\n')) + 1 };
        else if (const JsonDocumentPtr doc = jsonValue())
            m_paneSize = jsonPaneTextSize(*doc);
        m_paneSizeMade = true;
    }
    return m_paneSize;
}

// The cached size stays, as it still describes the text handed over.
std::string RestResponse::takePaneText()
{
    paneText();
    m_paneTextMade = false;
    return std::exchange(m_paneText, std::string());
}

} // namespace kv
