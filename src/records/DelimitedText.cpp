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
} // namespace

void DelimitedText::appendField(QString& out, QStringView value, QChar separator)
{
    if (!needsQuotes(value, separator)) {
        out.append(value);
        return;
    }
    out.append(u'"');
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
        if (m_ok && m_device->write(bytes) != bytes.size())
            m_ok = false;
        m_buffer.resize(0); // keeps the room for the next rows
    }
    return m_ok;
}

} // namespace kv
