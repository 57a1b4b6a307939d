#pragma once

#include "VelmorSandbox.h"
#include "service/Clock.h"
#include "window/TmainForm_frm.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QAbstractButton;
class QTabWidget;

namespace kvtest {

// The real main window against a real sandbox service on loopback, with its own settings
// file and, where a test needs one, a manual clock and a chosen host name.
class WindowFixture {
public:
    struct Options {
        velmor::SandboxOptions sandbox;
        QString defaultLogin = QStringLiteral("operador");
        QString defaultPassword = QStringLiteral("Velmor#2026");
        QString devWorkstation;
        QString hostName = QStringLiteral("kv-test-host");
        QString baseUrl; // empty: the sandbox's
        int timeoutMs = 10000;
        bool manualClock = false;
        QString extraSettings; // more lines for the [service] group
    };

    WindowFixture();
    explicit WindowFixture(Options options);
    ~WindowFixture();

    // Builds the window, shows it and waits for the first reset to finish.
    bool open();
    // Waits until the reset armed by a logout or expiry has run.
    bool waitForReset();
    // Arms the start timer, as a logout does, and waits for its reset.
    bool resetNow();

    TmainForm_frm* window() const { return m_window.get(); }
    velmor::Sandbox& sandbox() { return *m_sandbox; }
    kv::ManualClock* clock() const { return m_clock.get(); }
    QString settingsPath() const;
    QString baseUrl() const;
    QString lastError() const { return m_error; }
    // What every reset puts into the response pane for this fixture's settings: the warning
    // that plain http is in use, when the base URL is http.
    QStringList resetLines() const;

    // Logs in and lists the units through the window's own buttons.
    bool login();
    bool loginAndListUnits();

private:
    Options m_options;
    std::unique_ptr<velmor::Sandbox> m_sandbox;
    std::shared_ptr<kv::ManualClock> m_clock;
    QTemporaryDir m_dir;
    std::unique_ptr<TmainForm_frm> m_window;
    QString m_error;
    int m_resetsSeen = 0;
};

// Object names of the pages of `tabs` that are shown, in order.
QStringList visibleTabs(QTabWidget* tabs);

// A window's surroundings in a test: these settings, a fixed workstation name, the system
// clock, and no exit of the test process.
WindowEnvironment testEnvironment(const QString& settingsPath, const QString& host = QStringLiteral("kv-test-host"));

// The control of `window` with that object name, found as a test finds any widget. A missing
// control ends the test program: every test after it would only repeat the wiring fault.
QObject* findControl(const QObject* window, const char* name, const QMetaObject& type);
template <typename T> T* child(const QObject* window, const char* name)
{
    return static_cast<T*>(findControl(window, name, T::staticMetaObject));
}

// Clicks the button as the operator would: the pages that hold it are brought forward through
// their tabs, then it must be shown and enabled. False, with the reason in the test's log,
// when the operator could not reach it.
bool clickButton(const QObject* window, const char* name);
// Presses a button the operator cannot reach (a hidden page, a disabled button), through its
// own click(), for the flows and guards behind it.
void pressUnreachable(const QObject* window, const char* name);

} // namespace kvtest
