/*
 * Saves a pane's text, or an answer's original bytes, to a file the operator picks. save() holds
 * the text, runs the dialogs and hands over to writeHeld() or writeBytes(); both go through
 * writeFile() to SavedFile::write(), which calls back with the open device. Held text is read as
 * UTF-8 blocks into a Windows1252LineWriter, which trims and converts them and passes full blocks
 * on to the device. The writer takes any number of write() calls and then one finish(), which lets
 * out the last line.
 */
#include "present/TextSaver.h"

#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/SavedFile.h"
#include "service/BlankText.h"
#include "service/Utf8.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kv {

namespace {
    // Windows-1252 bytes 0x80 to 0x9F; 0 where the code page leaves the byte undefined.
    constexpr char16_t kHigh[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161,
        0x203A, 0x0153, 0, 0x017E, 0x0178 };

    // ASCII and 0xA0 to 0xFF have the same value in both sets. The rest is searched in kHigh,
    // where the place gives the byte: U+2013 stands at 22, so it becomes 0x80 + 22 = 0x96. The
    // controls U+0080 to U+009F are not in the table and become "?".
    char encodeOne(char32_t cp)
    {
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
            return static_cast<char>(cp);
        for (int i = 0; i < 32; ++i) {
            if (kHigh[i] != 0 && kHigh[i] == cp)
                return static_cast<char>(0x80 + i);
        }
        return '?';
    }


} // namespace

// Converts character by character and, unlike Windows1252LineWriter, keeps trailing blanks and
// line breaks as they are.
QByteArray TextSaver::encodeWindows1252(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        // A surrogate pair is one character and must give one "?", not two. A lone surrogate goes
        // on as it is and ends as "?" too.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out.append(encodeOne(cp));
    }
    return out;
}

bool TextSaver::writeBytes(const QString& path, std::string_view bytes, QString* error)
{
    // A short write counts as a failure. The lambda holds only a view of the bytes, which is
    // enough because SavedFile::write() runs it before returning.
    return writeFile(path, error,
        [bytes](QIODevice& file) { return file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()); });
}

bool TextSaver::writeFile(const QString& path, QString* error, const std::function<bool(QIODevice&)>& produce)
{
    return SavedFile::write(path, error, produce, SavedFile::InPlace::WhenFolderRefuses);
}

// The block size is at least 1: with 0, flushIfFull() would take even an empty buffer for a full
// block.
Windows1252LineWriter::Windows1252LineWriter(Sink sink, std::size_t blockBytes)
    : m_sink(std::move(sink))
    , m_blockBytes(std::max<std::size_t>(1, blockBytes))
{
    m_out.reserve(m_blockBytes + 8);
}

// Blanks wait in m_blanks until something visible follows. In "a b \r\n" the first blank goes out
// ahead of "b", while the last one and the "\r" are dropped at the "\n", so a CR LF in the input
// comes out as a single CR LF.
void Windows1252LineWriter::put(char32_t cp)
{
    if (cp == U'\n') {
        m_blanks.clear();
        m_out.append("\r\n", 2);
    } else if (kv::isLowCode(cp)) {
        m_blanks.push_back(static_cast<char>(cp));
    } else {
        if (!m_blanks.empty()) {
            m_out += m_blanks;
            m_blanks.clear();
        }
        m_out.push_back(encodeOne(cp));
    }
}

// Once a block is refused m_ok stays false, so the sink is not called again; the output is still
// cleared.
bool Windows1252LineWriter::flushIfFull()
{
    if (m_out.size() < m_blockBytes)
        return m_ok;
    if (m_ok && !m_sink(m_out.data(), m_out.size()))
        m_ok = false;
    m_out.clear();
    return m_ok;
}

bool Windows1252LineWriter::write(const char* utf8, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    std::size_t i = 0;
    // A character cut by the end of the previous piece: finish it with this piece's bytes.
    while (m_carryLength > 0 && m_ok) {
        unsigned char joined[8];
        std::size_t n = std::size_t(m_carryLength);
        std::copy_n(m_carry, n, joined);
        // Four more bytes are enough to complete any UTF-8 character, and with the four that
        // m_carry can hold they just fit in joined.
        const std::size_t more = std::min<std::size_t>(size - i, 4);
        std::copy_n(p + i, more, joined + n);
        char32_t cp;
        const int used = decodeUtf8(joined, n + more, cp);
        if (used == 0) {
            // Still unfinished: the piece was shorter than the character.
            std::copy_n(p + i, more, m_carry + n);
            m_carryLength = int(n + more);
            return m_ok;
        }
        put(cp);
        // Of the bytes used, n came from the carry, so only the rest advance in this piece. For
        // "é" cut after C3, the next piece starts with A9: used is 2, n is 1, and i moves by 1.
        if (std::size_t(used) >= n) {
            i += std::size_t(used) - n;
            m_carryLength = 0;
        } else {
            // A bad lead byte alone: what follows it in the carry is read again.
            std::copy(m_carry + used, m_carry + n, m_carry);
            m_carryLength = int(n) - used;
        }
        flushIfFull();
    }
    while (i < size && m_ok) {
        const unsigned char c = p[i];
        if (!kv::isLowCode(c) && c < 0x80) {
            if (!m_blanks.empty()) {
                m_out += m_blanks;
                m_blanks.clear();
            }
            // A run of visible ASCII goes as it is.
            std::size_t j = i + 1;
            // Capped at one block, so a long run still reaches the sink in pieces.
            const std::size_t stop = std::min(size, i + m_blockBytes);
            while (j < stop && !kv::isLowCode(p[j]) && p[j] < 0x80)
                ++j;
            m_out.append(reinterpret_cast<const char*>(p + i), j - i);
            i = j;
        } else if (c < 0x80) {
            put(c);
            ++i;
        } else {
            char32_t cp;
            const int used = decodeUtf8(p + i, size - i, cp);
            // The piece ends inside a character: its first bytes wait in m_carry for the next
            // write(), or for finish().
            if (used == 0) {
                m_carryLength = int(size - i);
                std::copy_n(p + i, size - i, m_carry);
                break;
            }
            put(cp);
            i += std::size_t(used);
        }
        flushIfFull();
    }
    return m_ok;
}

bool Windows1252LineWriter::finish()
{
    // An unfinished character at the very end is not UTF-8: one "?" for each of its bytes.
    for (int k = 0; k < m_carryLength; ++k)
        put(0xFFFD);
    m_carryLength = 0;
    // Ends the last line even when the text has no final line break. Text that does end in one
    // gets an empty line more: "a\n" becomes "a\r\n\r\n".
    put(U'\n');
    if (m_ok && !m_out.empty() && !m_sink(m_out.data(), m_out.size()))
        m_ok = false;
    m_out.clear();
    return m_ok;
}

bool TextSaver::writePane(const QString& path, const CodePane& pane, QString* error)
{
    // The temporary pointer from holdText() lives until the whole expression ends, so the text
    // outlasts the write.
    return writeHeld(path, *pane.holdText(), error);
}

bool TextSaver::writeHeld(const QString& path, const CodePane::HeldText& text, QString* error)
{
    return writeFile(path, error, [&text](QIODevice& file) {
        // An empty pane gives an empty file; finish() would write a lone CR LF.
        if (text.isEmpty())
            return true;
        // Built inside the callback because SavedFile::write() may run it twice, the second time
        // in place after a failed rename. Each run has to start with no carry, blanks or failure
        // left from the one before.
        Windows1252LineWriter writer(
            [&file](const char* bytes, std::size_t size) { return file.write(bytes, qint64(size)) == qint64(size); });
        return text.readUtf8Blocks([&writer](const char* utf8, std::size_t size) { return writer.write(utf8, size); })
            && writer.finish();
    });
}

QString TextSaver::shortenedText()
{
    return QStringLiteral("O texto do painel está encurtado: valores longos aparecem cortados, seguidos de \"…\" e do "
                          "seu tamanho. O arquivo de texto terá o texto como o painel o mostra; para os valores "
                          "inteiros, escolha \"Resposta original (JSON UTF-8)\".");
}

bool TextSaver::save(QWidget* parent, const CodePane& pane, const Offer& offer, QString* done)
{
    const QString title = QStringLiteral("Salvar texto");
    // What the operator asked to save is what the pane shows now: held until it is written,
    // whatever comes into the pane while the dialog is open.
    const std::shared_ptr<const CodePane::HeldText> text = pane.holdText();
    // The text file holds the pane's lines as they are shown: said before the operator chooses.
    if (offer.shortened)
        Dialogs::information(parent, title, shortenedText());
    QList<Dialogs::FileType> types { { filter(), QStringLiteral("txt") } };
    if (offer.original)
        types.append({ originalFilter(), QStringLiteral("json") });
    const Dialogs::SaveChoice choice = Dialogs::saveFile(parent, title, Dialogs::saveFolder(), offer.baseName, types,
        false);
    const QString& path = choice.path;
    if (path.isEmpty())
        return false;
    if (QFileInfo::exists(path)
        && !Dialogs::confirm(parent, title,
            QStringLiteral("%1 já existe.\nDeseja substituí-lo?").arg(QFileInfo(path).fileName())))
        return false;
    QString error;
    // The type is the place in the list above: 0 is the text, 1 the original, which is listed only
    // when offered.
    const bool original = offer.original && choice.type == 1;
    // The text choice goes straight from the pane's buffer: a large answer is never copied whole.
    if (original ? !writeBytes(path, *offer.original, &error) : !writeHeld(path, *text, &error)) {
        Dialogs::critical(parent, title,
            QStringLiteral("Não foi possível gravar o arquivo \"%1\".\n%2").arg(path, error));
        return false;
    }
    // Set on success alone, so the caller's string is untouched after a cancel or a failure.
    if (done) {
        *done = original ? QStringLiteral("Resposta original salva em %1").arg(path)
                         : QStringLiteral("Texto salvo em %1").arg(path);
    }
    return true;
}

} // namespace kv
