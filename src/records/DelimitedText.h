#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

class QIODevice;

namespace kv {

// Rows of text for spreadsheets: tab-separated for the clipboard, CSV for files.
//
// A field is quoted ("..." with every quote doubled) when it holds the separator, a quote, a
// CR or an LF, as RFC 4180 says; any other field is written as it is. A field that a spreadsheet
// would take for a formula (it begins with "=", "+", "-", "@", a tab or a CR) gets a leading "'",
// as OWASP advises against CSV injection; a plain number such as -5 or +55 stays as it is.
namespace DelimitedText {
    void appendField(QString& out, QStringView value, QChar separator);
    // An optional sign, digits, and an optional "." or "," with more digits.
    bool isPlainNumber(QStringView value);
    bool mayBeFormula(QStringView value);
}

// Writes CSV to a device: a UTF-8 byte-order mark first (spreadsheets then read the accents
// right), fields joined by the separator, every row ended by CR LF. Rows are buffered and sent
// to the device in large pieces.
class CsvWriter {
public:
    explicit CsvWriter(QIODevice* device, QChar separator = QLatin1Char(';'));
    ~CsvWriter();

    void field(QStringView value);
    void endRow();
    // Sends what is buffered; false when the device refused any of it.
    bool flush();
    bool ok() const { return m_ok; }

    static constexpr char kBom[] = "\xEF\xBB\xBF";

private:
    QIODevice* m_device;
    QChar m_separator;
    QString m_buffer;
    bool m_rowStarted = false;
    bool m_ok = true;
};

} // namespace kv
