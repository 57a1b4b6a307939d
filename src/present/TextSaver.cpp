#include "present/TextSaver.h"

#include "present/CodePane.h"
#include "present/Dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kv {

namespace {
    // Windows-1252 bytes 0x80 to 0x9F; 0 where the code page leaves the byte undefined.
    constexpr char16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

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

    QStringView trimmedEnd(QStringView line)
    {
        qsizetype n = line.size();
        while (n > 0 && line[n - 1].unicode() <= 32)
            --n;
        return line.left(n);
    }
} // namespace

QByteArray TextSaver::encodeWindows1252(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out.append(encodeOne(cp));
    }
    return out;
}

bool TextSaver::writeLines(const QString& path, const QStringList& lines, QString* error)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes.append(encodeWindows1252(trimmedEnd(line)));
        bytes.append("\r\n", 2);
    }
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened && file.write(bytes) == bytes.size() && file.commit())
        return true;
    const bool folderRefused = !opened || file.error() == QFileDevice::RenameError;
    const QString atomicError = file.errorString();
    file.cancelWriting();
    // The atomic way needs the folder: a temporary file beside the target, renamed over it.
    // When the folder refuses that but the file itself may be written, write it in place.
    if (folderRefused && QFileInfo(path).isFile()) {
        QFile direct(path);
        if (direct.open(QIODevice::WriteOnly | QIODevice::Truncate) && direct.write(bytes) == bytes.size()
            && direct.flush())
            return true;
        if (error)
            *error = direct.errorString();
        return false;
    }
    if (error)
        *error = atomicError;
    return false;
}

bool TextSaver::writeBytes(const QString& path, std::string_view bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())
        || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool TextSaver::save(QWidget* parent, const CodePane& pane, const Offer& offer)
{
    const QString title = QStringLiteral("Salvar texto");
    QList<Dialogs::FileType> types { { filter(), QStringLiteral("txt") } };
    if (offer.original)
        types.append({ originalFilter(), QStringLiteral("json") });
    const Dialogs::SaveChoice choice
        = Dialogs::saveFile(parent, title, Dialogs::saveFolder(), offer.baseName, types, false);
    const QString& path = choice.path;
    if (path.isEmpty())
        return false;
    if (QFileInfo::exists(path)
        && !Dialogs::confirm(parent, title,
            QStringLiteral("%1 já existe.\nDeseja substituí-lo?").arg(QFileInfo(path).fileName())))
        return false;
    QString error;
    const bool original = offer.original && choice.type == 1;
    if (original ? !writeBytes(path, *offer.original, &error) : !writeLines(path, pane.allLines(), &error)) {
        Dialogs::critical(parent, title,
            QStringLiteral("Não foi possível gravar o arquivo \"%1\".\n%2").arg(path, error));
        return false;
    }
    return true;
}

} // namespace kv
