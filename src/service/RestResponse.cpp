#include "service/RestResponse.h"

#include "service/JsonText.h"

namespace kv {

void RestResponse::setAnswer(int statusCode, QString statusText, QString contentType, QString charset,
                             std::string content)
{
    m_statusCode = statusCode;
    m_statusText = std::move(statusText);
    m_contentType = std::move(contentType);
    m_charset = std::move(charset);
    m_content = std::move(content);
    m_parsed = false;
    m_json.reset();
    m_textsMade = false;
    m_jsonText.clear();
    m_paneText.clear();
}

JsonDocumentPtr RestResponse::jsonValue() const
{
    if (!m_parsed) {
        m_json = JsonDocument::parse(m_content);
        m_parsed = true;
    }
    return m_json;
}

void RestResponse::makeTexts() const
{
    if (m_textsMade)
        return;
    if (const JsonDocumentPtr doc = jsonValue()) {
        JsonTexts texts = jsonTexts(*doc);
        m_jsonText = std::move(texts.layout);
        m_paneText = std::move(texts.pane);
    }
    m_textsMade = true;
}

const std::string& RestResponse::jsonText() const
{
    makeTexts();
    return m_jsonText;
}

const std::string& RestResponse::paneText() const
{
    makeTexts();
    return m_paneText;
}

} // namespace kv
