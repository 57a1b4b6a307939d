#include "WindowFixture.h"

#include "present/Dialogs.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace kvtest {

WindowFixture::WindowFixture()
    : WindowFixture(Options {})
{
}

WindowFixture::WindowFixture(Options options)
    : m_options(std::move(options))
{
    kv::Dialogs::setAutoAnswer(true);
    kv::Dialogs::takeShownTexts();
    m_sandbox = std::make_unique<velmor::Sandbox>(m_options.sandbox);
    std::string error;
    if (!m_sandbox->start(&error))
        m_error = QString::fromStdString(error);
    if (m_options.manualClock)
        m_clock = std::make_shared<kv::ManualClock>(QDateTime::currentDateTime());
}

WindowFixture::~WindowFixture()
{
    m_window.reset();
    m_sandbox->stop();
}

QString WindowFixture::settingsPath() const { return m_dir.filePath(QStringLiteral("korvantide.ini")); }

QString WindowFixture::baseUrl() const
{
    return m_options.baseUrl.isEmpty() ? QString::fromStdString(m_sandbox->baseUrl()) : m_options.baseUrl;
}

bool WindowFixture::open()
{
    if (!m_error.isEmpty())
        return false;
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString ini = QStringLiteral("[service]\n");
    ini += QStringLiteral("base_url=%1\n").arg(baseUrl());
    ini += QStringLiteral("default_login=%1\n").arg(m_options.defaultLogin);
    ini += QStringLiteral("default_password=%1\n").arg(m_options.defaultPassword);
    ini += QStringLiteral("dev_workstation=%1\n").arg(m_options.devWorkstation);
    ini += QStringLiteral("timeout_ms=%1\n").arg(m_options.timeoutMs);
    ini += m_options.extraSettings;
    file.write(ini.toUtf8());
    file.close();

    WindowEnvironment env;
    env.settingsPath = settingsPath();
    env.clock = m_clock;
    const QString host = m_options.hostName;
    env.workstationName = [host] { return host; };
    env.exitProcess = [](int) {};
    m_window = std::make_unique<TmainForm_frm>(env);
    m_window->resize(1200, 800);
    m_window->show();
    return waitForReset();
}

bool WindowFixture::waitForReset()
{
    // The reset runs from the start timer; it is done once the timer is off and no flow runs.
    QTest::qWait(0);
    for (int i = 0; i < 300; ++i) {
        if (m_window->resetCount() > m_resetsSeen && !m_window->tmrIniciar->isActive()) {
            m_resetsSeen = m_window->resetCount();
            return true;
        }
        QTest::qWait(20);
    }
    m_error = QStringLiteral("the reset did not finish: timer %1, flow %2, time panel '%3'")
                  .arg(m_window->tmrIniciar->isActive())
                  .arg(m_window->flowRunning())
                  .arg(m_window->stbTimePanel0->text());
    return false;
}

bool WindowFixture::login()
{
    m_window->btnEnviarLogin->click();
    return !m_window->token().isEmpty();
}

bool WindowFixture::loginAndListUnits()
{
    if (!login())
        return false;
    m_window->btnEnviarUnidades->click();
    return !m_window->unitList().isEmpty();
}

QStringList visibleTabs(QTabWidget* tabs)
{
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            out << tabs->widget(i)->objectName();
    return out;
}

} // namespace kvtest
