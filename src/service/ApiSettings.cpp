#include "service/ApiSettings.h"

#include "service/RegularFile.h"
#include "service/Utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

namespace kv {

namespace {

// INI values with commas come back as lists; a password may well hold a comma.
QString readText(const QSettings& ini, const QString& key, const QString& fallback = QString())
{
    const QVariant v = ini.value(key, fallback);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    return v.toString();
}

// The text between "://" and the path: where user info would stand, even an empty one.
QString authorityOf(const QString& url)
{
    const qsizetype start = url.indexOf(QStringLiteral("://"));
    if (start < 0)
        return {};
    qsizetype end = start + 3;
    while (end < url.size() && url.at(end) != u'/' && url.at(end) != u'?' && url.at(end) != u'#')
        ++end;
    return url.mid(start + 3, end - start - 3);
}

} // namespace

QString ApiSettings::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("korvantide/korvantide.ini"));
}

QString ApiSettings::caBundleProblem(const QString& path, QByteArray* pem)
{
    RegularFile file;
    switch (file.read(path, maxCaBundleBytes)) {
    case RegularFile::Outcome::Missing:
        return QStringLiteral("ca_bundle \"%1\" não existe").arg(path);
    case RegularFile::Outcome::Refused:
        return QStringLiteral("ca_bundle: %1").arg(file.error());
    case RegularFile::Outcome::Read:
        break;
    }
    const QByteArray& bytes = file.bytes();
    int certificates = 0;
    if (BIO* bio = BIO_new_mem_buf(bytes.constData(), int(bytes.size()))) {
        if (STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr)) {
            for (int i = 0; i < sk_X509_INFO_num(infos); ++i)
                if (sk_X509_INFO_value(infos, i)->x509)
                    ++certificates;
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
        }
        BIO_free(bio);
    }
    if (certificates == 0)
        return QStringLiteral("ca_bundle \"%1\" não contém nenhum certificado PEM legível").arg(path);
    if (pem)
        *pem = bytes;
    return {};
}

bool ApiSettings::isPlainHttp(const QString& text)
{
    return QUrl(text.trimmed()).scheme().compare(u"http", Qt::CaseInsensitive) == 0;
}

bool ApiSettings::isLoopbackHost(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 || host == u"::1")
        return true;
    // A dotted IPv4 address in 127.0.0.0/8 (QUrl has already normalised IPv6 hosts).
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0 || n > 255 || part.isEmpty() || !part.at(0).isDigit())
            return false;
    }
    return parts.first().toInt() == 127;
}

QString ApiSettings::checkBaseUrl(const QString& text, bool allowPlainHttp)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The text goes into the pane; user info may be a password, so it is never repeated.
    const QString shown = url.isValid() ? url.toString(QUrl::RemoveUserInfo) : text;
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return QStringLiteral("base_url \"%1\" não é uma URL http ou https com um host").arg(shown);
    if (!url.userInfo().isEmpty() || authorityOf(text).contains(u'@'))
        return QStringLiteral("base_url \"%1\" não pode conter usuário nem senha").arg(shown);
    if (url.hasQuery() || url.hasFragment())
        return QStringLiteral("base_url \"%1\" não pode ter consulta nem fragmento").arg(shown);
    if (scheme == u"http" && !allowPlainHttp && !isLoopbackHost(url.host()))
        return QStringLiteral("base_url \"%1\" usa http sem criptografia para um host que não é local "
                              "(defina allow_plain_http=true para aceitar)")
            .arg(shown);
    return {};
}

namespace {

// A whole number of milliseconds within [min, max] (or exactly 0 when zeroAllowed), read into
// `value`; otherwise an error line and `value` unchanged.
void readMilliseconds(const QSettings& ini, const QString& key, qint64 min, qint64 max, bool zeroAllowed, qint64& value,
    QStringList& errors)
{
    if (!ini.contains(key))
        return;
    const QString text = readText(ini, key).trimmed();
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok && ((v >= min && v <= max) || (zeroAllowed && v == 0))) {
        value = v;
        return;
    }
    errors << (zeroAllowed
            ? QStringLiteral("%1 \"%2\" não é 0 nem um número inteiro de milissegundos entre %3 e %4; usando %5")
            : QStringLiteral("%1 \"%2\" não é um número inteiro de milissegundos entre %3 e %4; usando %5"))
                  .arg(key, text)
                  .arg(min)
                  .arg(max)
                  .arg(value);
}

} // namespace

ApiSettings ApiSettings::read(const QString& iniPath, QStringList& errors)
{
    ApiSettings s;
    // Only a regular file of sensible size is read: a FIFO would hang the reset, a device end it.
    RegularFile file;
    switch (file.read(iniPath, maxFileBytes)) {
    case RegularFile::Outcome::Missing:
        return s;
    case RegularFile::Outcome::Refused:
        errors << QStringLiteral("o arquivo de configurações %1; usando os valores padrão").arg(file.error());
        return s;
    case RegularFile::Outcome::Read:
        break;
    }
    // The INI reader takes almost anything without complaint; a file that is no text, or has
    // no [service] group, would otherwise leave the operator on defaults without a word.
    const QByteArray& raw = file.bytes();
    // The very file just checked, not whatever the path names by now. QSettings keeps what it
    // parsed by file name and trusts it while size and time stamp agree; /proc/self/fd/N names
    // another file each time N is reused, so each read goes through a name of its own.
    QString iniName = file.procPath();
    QTemporaryDir alias;
    if (iniName != iniPath && alias.isValid()
        && QFile::link(iniName, alias.filePath(QStringLiteral("korvantide.ini"))))
        iniName = alias.filePath(QStringLiteral("korvantide.ini"));
    QSettings ini(iniName, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError || raw.contains('\0')
        || !isValidUtf8(std::string_view(raw.constData(), std::size_t(raw.size())))) {
        errors
            << QStringLiteral("o arquivo de configurações %1 não pôde ser lido; usando os valores padrão").arg(iniPath);
        return s;
    }
    if (!raw.trimmed().isEmpty() && !ini.childGroups().contains(QStringLiteral("service"))) {
        errors << QStringLiteral("o arquivo de configurações %1 não tem o grupo [service]; usando os valores padrão")
                      .arg(iniPath);
        return s;
    }
    ini.beginGroup(QStringLiteral("service"));

    if (ini.contains(QStringLiteral("allow_plain_http"))) {
        const QString text = readText(ini, QStringLiteral("allow_plain_http")).trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            s.allowPlainHttp = true;
        else if (text.compare(u"false", Qt::CaseInsensitive) != 0)
            errors << QStringLiteral("allow_plain_http \"%1\" não é true nem false; usando false").arg(text);
    }

    const QString url = readText(ini, QStringLiteral("base_url"), s.baseUrl).trimmed();
    if (const QString err = checkBaseUrl(url, s.allowPlainHttp); !err.isEmpty())
        errors << err + QStringLiteral("; usando %1").arg(s.baseUrl);
    else
        s.baseUrl = url;
    if (isPlainHttp(s.baseUrl))
        errors << QStringLiteral("Aviso: base_url \"%1\" usa http sem criptografia: a senha e o token trafegam "
                                 "em texto claro")
                      .arg(s.baseUrl);

    s.defaultLogin = readText(ini, QStringLiteral("default_login"));
    s.defaultPassword = readText(ini, QStringLiteral("default_password"));
    s.devWorkstation = readText(ini, QStringLiteral("dev_workstation")).trimmed();
    if (!s.defaultPassword.isEmpty() && (file.mode() & (S_IRGRP | S_IROTH)))
        errors << QStringLiteral("Aviso: o arquivo de configurações %1 guarda default_password e pode ser lido "
                                 "por outros usuários; deixe-o legível só pelo dono (chmod 600)")
                      .arg(iniPath);

    // A bundle that cannot be used is kept all the same: falling back to the system store would
    // trust more authorities than were configured, so every request is refused instead.
    s.caBundle = readText(ini, QStringLiteral("ca_bundle")).trimmed();
    if (!s.caBundle.isEmpty())
        if (const QString problem = caBundleProblem(s.caBundle); !problem.isEmpty())
            errors << problem + QStringLiteral("; nenhuma requisição será feita até que seja corrigido");

    readMilliseconds(ini, QStringLiteral("timeout_ms"), minTimeoutMs, maxTimeoutMs, false, s.timeoutMs, errors);
    readMilliseconds(ini, QStringLiteral("total_timeout_ms"), minTotalTimeoutMs, maxTotalTimeoutMs, true,
        s.totalTimeoutMs, errors);
    if (ini.contains(QStringLiteral("max_answer_bytes"))) {
        const QString text = readText(ini, QStringLiteral("max_answer_bytes")).trimmed();
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (!ok || v < 1 || v > maxMaxAnswerBytes)
            errors << QStringLiteral("max_answer_bytes \"%1\" não é um número inteiro de bytes entre 1 e %2; usando %3")
                          .arg(text)
                          .arg(maxMaxAnswerBytes)
                          .arg(s.maxAnswerBytes);
        else
            s.maxAnswerBytes = v;
    }
    ini.endGroup();
    return s;
}

} // namespace kv
