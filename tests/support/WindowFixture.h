#pragma once

#include "VelmorSandbox.h"
#include "service/Clock.h"
#include "window/TmainForm_frm.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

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

    TmainForm_frm* window() const { return m_window.get(); }
    velmor::Sandbox& sandbox() { return *m_sandbox; }
    kv::ManualClock* clock() const { return m_clock.get(); }
    QString settingsPath() const;
    QString baseUrl() const;
    QString lastError() const { return m_error; }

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

} // namespace kvtest
