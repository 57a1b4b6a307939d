/*
 * Starts a sandbox service, writes a settings file that points at it, builds the window from that
 * file and drives it through widgets found by object name. The constructor starts the service,
 * because open() needs its base URL for the file; login(), resetNow() and the waits need the
 * window that open() creates. Finished resets are tracked by comparing the window's count with
 * m_resetsSeen, so one that ends before anybody waits is still noticed.
 */
#include "WindowFixture.h"

#include "present/Dialogs.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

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
    // A failed start is only recorded here; open() then returns false and lastError() tells why.
    if (!m_sandbox->start(&error))
        m_error = QString::fromStdString(error);
    if (m_options.manualClock)
        m_clock = std::make_shared<kv::ManualClock>(QDateTime::currentDateTime());
}

WindowFixture::~WindowFixture()
{
    // The window goes first, so that it never outlives the service it talks to.
    m_window.reset();
    m_sandbox->stop();
}

QString WindowFixture::settingsPath() const { return m_dir.filePath(QStringLiteral("korvantide.ini")); }

QString WindowFixture::baseUrl() const
{
    return m_options.baseUrl.isEmpty() ? QString::fromStdString(m_sandbox->baseUrl()) : m_options.baseUrl;
}

QStringList WindowFixture::resetLines() const
{
    // The colon matters: without it an "https:" URL would match as well.
    if (!baseUrl().startsWith(QStringLiteral("http:")))
        return {};
    return { QStringLiteral(
        "Aviso: base_url \"%1\" usa http sem criptografia: a senha e o token trafegam em texto claro")
                 .arg(baseUrl()) };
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
    // Appended as it stands, after the fixed keys, so the extra text must bring its own line ends.
    ini += m_options.extraSettings;
    file.write(ini.toUtf8());
    file.close();
    // The file holds a password: readable by its owner only, as an operator keeps it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    WindowEnvironment env = testEnvironment(settingsPath(), m_options.hostName);
    env.clock = m_clock;
    m_window = std::make_unique<TmainForm_frm>(env);
    // The tests' own size, the same on every screen (the window opens maximized).
    m_window->setWindowState(Qt::WindowNoState);
    m_window->resize(1200, 800);
    m_window->show();
    return waitForReset();
}

// With m_resetsSeen at 1 and the window's count at 2, this returns at once and notes 2; with both
// at 2 it waits for the signal. Several resets finished in between are used up by one call.
bool WindowFixture::waitForReset()
{
    if (m_window->resetCount() > m_resetsSeen) {
        m_resetsSeen = m_window->resetCount();
        return true;
    }
    QSignalSpy finished(m_window.get(), &TmainForm_frm::resetFinished);
    if (!finished.wait(6000)) {
        m_error = QStringLiteral("the reset did not finish: flow running %1, time panel '%2'")
                      .arg(m_window->flowRunning())
                      .arg(child<QLabel>(m_window.get(), "stbTimePanel0")->text());
        return false;
    }
    m_resetsSeen = m_window->resetCount();
    return true;
}

bool WindowFixture::resetNow()
{
    child<QTimer>(m_window.get(), "tmrIniciar")->start();
    return waitForReset();
}

// A true result from clickButton() only means that the click was delivered; the token proves the
// login. Nothing waits in between, so the click handler must have finished the request by the time
// it returns.
bool WindowFixture::login() { return clickButton(m_window.get(), "btnEnviarLogin") && !m_window->flow().token().isEmpty(); }

bool WindowFixture::loginAndListUnits()
{
    return login() && clickButton(m_window.get(), "btnEnviarUnidades") && !m_window->flow().unitList().isEmpty();
}

QObject* findControl(const QObject* window, const char* name, const QMetaObject& type)
{
    const QList<QObject*> found = window->findChildren<QObject*>(QString::fromLatin1(name));
    for (QObject* object : found) {
        // Other objects may bear the same name, so the type is checked too. This check is what
        // makes the static_cast in child() valid.
        if (type.cast(object))
            return object;
    }
    std::fprintf(stderr, "FATAL: the window has no %s named '%s'\n", type.className(), name);
    std::fflush(stderr);
    std::abort();
}

bool clickButton(const QObject* window, const char* name)
{
    auto* button = child<QAbstractButton>(window, name);
    // Bring every page on the way forward, as the operator does by clicking its tab.
    for (QWidget* w = button; w; w = w->parentWidget()) {
        // A QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
        // grandparent, not its parent.
        auto* stack = w->parentWidget();
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (!tabs)
            continue;
        const int index = tabs->indexOf(w);
        // A widget can sit two levels below a tab widget without being a page, such as a button
        // inside the tab bar.
        if (index < 0)
            continue;
        if (!tabs->isTabVisible(index)) {
            qWarning("%s: its page %s is hidden", name, qPrintable(w->objectName()));
            return false;
        }
        tabs->setCurrentIndex(index);
    }
    // Checked only after the tabs were switched, since a button on a page behind another one is
    // not visible.
    if (!button->isVisible() || !button->isEnabled()) {
        qWarning("%s: visible %d, enabled %d", name, button->isVisible(), button->isEnabled());
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

void pressUnreachable(const QObject* window, const char* name)
{
    auto* button = child<QAbstractButton>(window, name);
    const bool enabled = button->isEnabled();
    // click() does nothing on a disabled button, hence the brief enabling. The former state is put
    // back afterwards, over whatever the click handler set, so the handler must not delete the
    // button.
    button->setEnabled(true);
    button->click();
    button->setEnabled(enabled);
}

WindowEnvironment testEnvironment(const QString& settingsPath, const QString& host)
{
    WindowEnvironment env;
    env.settingsPath = settingsPath;
    // The name is captured by value, because the function outlives the reference passed in.
    env.workstationName = [host] { return host; };
    env.exitProcess = [](int) {};
    return env;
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
