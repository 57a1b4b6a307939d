#include "service/ApiSettings.h"

#include "service/Utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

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

} // namespace

QString ApiSettings::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("korvantide/korvantide.ini"));
}

QString ApiSettings::checkBaseUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return QStringLiteral("base_url \"%1\" is not an http or https URL with a host").arg(text);
    if (url.hasQuery() || url.hasFragment())
        return QStringLiteral("base_url \"%1\" must not carry a query or a fragment").arg(text);
    return {};
}

ApiSettings ApiSettings::read(const QString& iniPath, QStringList& errors)
{
    ApiSettings s;
    if (!QFileInfo::exists(iniPath))
        return s;
    // The INI reader takes almost anything without complaint; a file that is no text, or has
    // no [service] group, would otherwise leave the operator on defaults without a word.
    QByteArray raw;
    if (QFile file(iniPath); file.open(QIODevice::ReadOnly))
        raw = file.readAll();
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError || raw.contains('\0') || !isValidUtf8(std::string_view(raw.constData(), std::size_t(raw.size())))) {
        errors << QStringLiteral("settings file %1 could not be read; defaults used").arg(iniPath);
        return s;
    }
    if (!raw.trimmed().isEmpty() && !ini.childGroups().contains(QStringLiteral("service"))) {
        errors << QStringLiteral("settings file %1 has no [service] group; defaults used").arg(iniPath);
        return s;
    }
    ini.beginGroup(QStringLiteral("service"));

    const QString url = readText(ini, QStringLiteral("base_url"), s.baseUrl).trimmed();
    if (const QString err = checkBaseUrl(url); !err.isEmpty())
        errors << err + QStringLiteral("; using %1").arg(s.baseUrl);
    else
        s.baseUrl = url;

    s.defaultLogin = readText(ini, QStringLiteral("default_login"));
    s.defaultPassword = readText(ini, QStringLiteral("default_password"));
    s.devWorkstation = readText(ini, QStringLiteral("dev_workstation")).trimmed();

    const QString ca = readText(ini, QStringLiteral("ca_bundle")).trimmed();
    if (!ca.isEmpty() && !QFileInfo(ca).isReadable())
        errors << QStringLiteral("ca_bundle \"%1\" is not a readable file; using the system CA store").arg(ca);
    else
        s.caBundle = ca;

    if (ini.contains(QStringLiteral("timeout_ms"))) {
        const QString text = readText(ini, QStringLiteral("timeout_ms")).trimmed();
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok || v < 1)
            errors << QStringLiteral("timeout_ms \"%1\" is not a positive whole number of milliseconds; using %2")
                          .arg(text)
                          .arg(s.timeoutMs);
        else
            s.timeoutMs = v;
    }
    if (ini.contains(QStringLiteral("max_answer_bytes"))) {
        const QString text = readText(ini, QStringLiteral("max_answer_bytes")).trimmed();
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (!ok || v < 1)
            errors << QStringLiteral("max_answer_bytes \"%1\" is not a positive whole number; using %2")
                          .arg(text)
                          .arg(s.maxAnswerBytes);
        else
            s.maxAnswerBytes = v;
    }
    ini.endGroup();
    return s;
}

} // namespace kv
