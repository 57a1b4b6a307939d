/*
 * Turns field values into delimited text and streams rows of it to a device as UTF-8. CsvWriter
 * collects fields, through DelimitedText::appendField(), in one buffer that endRow() sends on once
 * it holds about a million characters. The destructor sends nothing, so the last rows need a
 * closing flush(), whose result also reports earlier refusals, that of the byte-order mark
 * included.
 */
#include "records/DelimitedText.h"

#include <QIODevice>

namespace kv {

namespace {
    constexpr qsizetype kFlushChars = qsizetype(1) << 20;

    bool needsQuotes(QStringView value, QChar separator)
    {
        for (const QChar ch : value) {
            if (ch == separator || ch == u'"' || ch == u'\r' || ch == u'\n')
                return true;
        }
        return false;
    }

    bool isDigit(QChar ch) { return ch >= u'0' && ch <= u'9'; }
} // namespace

bool DelimitedText::isPlainNumber(QStringView value)
{
    qsizetype i = 0;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-'))
        ++i;
    const qsizetype digits = i;
    while (i < value.size() && isDigit(value[i]))
        ++i;
    // An empty value or a lone sign has no digits.
    if (i == digits)
        return false;
    if (i < value.size() && (value[i] == u'.' || value[i] == u',')) {
        const qsizetype fraction = ++i;
        while (i < value.size() && isDigit(value[i]))
            ++i;
        if (i == fraction)
            return false;
    }
    // Anything left over disqualifies the value: "-5+3" stops at the second sign, so
    // mayBeFormula() reports it.
    return i == value.size();
}

bool DelimitedText::mayBeFormula(QStringView value)
{
    if (value.isEmpty())
        return false;
    const QChar first = value.front();
    const bool trigger = first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
        || first == u'\r';
    return trigger && !isPlainNumber(value);
}

void DelimitedText::appendField(QString& out, QStringView value, QChar separator)
{
    // A spreadsheet evaluates a cell that begins like a formula; a leading quote keeps it text.
    const bool guard = mayBeFormula(value);
    if (!needsQuotes(value, separator)) {
        if (guard)
            out.append(u'\'');
        out.append(value);
        return;
    }
    out.append(u'"');
    // The guard goes inside the quotes, so it is read as part of the value: =A1;B2 becomes
    // "'=A1;B2" when the separator is a semicolon.
    if (guard)
        out.append(u'\'');
    for (const QChar ch : value) {
        if (ch == u'"')
            out.append(u'"');
        out.append(ch);
    }
    out.append(u'"');
}

CsvWriter::CsvWriter(QIODevice* device, QChar separator)
    : m_device(device)
    , m_separator(separator)
{
    m_buffer.reserve(kFlushChars + 4096);
    m_ok = m_device->write(kBom, 3) == 3;
}

CsvWriter::~CsvWriter() = default;

void CsvWriter::field(QStringView value)
{
    if (m_rowStarted)
        m_buffer.append(m_separator);
    m_rowStarted = true;
    DelimitedText::appendField(m_buffer, value, m_separator);
}

void CsvWriter::endRow()
{
    m_buffer.append(u"\r\n");
    m_rowStarted = false;
    if (m_buffer.size() >= kFlushChars)
        flush();
}

bool CsvWriter::flush()
{
    if (!m_buffer.isEmpty()) {
        const QByteArray bytes = m_buffer.toUtf8();
        // After one refusal nothing more is written, yet the buffer is still emptied, so it cannot
        // grow without end.
        if (m_ok && m_device->write(bytes) != bytes.size())
            m_ok = false;
        m_buffer.resize(0); // keeps the room for the next rows
    }
    return m_ok;
}

} // namespace kv
