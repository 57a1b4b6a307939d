// The operator's input besides the send buttons: keys, the small input behaviours of the
// login page and the menu, and the window's layout kept between sessions.
#include "window/TmainForm_frm.h"

#include "present/ActionGuard.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/FindDialog.h"
#include "present/IconList.h"
#include "present/ResponseView.h"
#include "present/ResultGrid.h"
#include "service/ApiSettings.h"
#include "window/LayoutState.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>

#include <cstdio>
#include <cstdlib>

namespace {

QString str(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

bool TmainForm_frm::event(QEvent* event)
{
    // The status bar holds the response time and the token countdown, and nothing else: a
    // control's status tip would replace both panels while the mouse is over it.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

bool TmainForm_frm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblUsuarioSenha && event->type() == QEvent::MouseButtonDblClick)
        kv::guardAction(this, [this] { lblUsuarioSenhaDblClick(); });
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the login or password edit, or anywhere on a listing page that leaves it
            // unused, presses that page's send button.
            if (watched == edtLogin || watched == edtSenha)
                return pressSendButton(btnEnviarLogin);
            if (watched == tstListarLiberacoes)
                return pressSendButton(btnEnviarListarLiberacoes);
            if (watched == tstListarCancelamentos)
                return pressSendButton(btnEnviarListarCancelamentos);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TmainForm_frm::pressSendButton(QPushButton* button)
{
    if (m_flowDepth > 0 || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// ---------------------------------------------------------------- keyboard

void TmainForm_frm::installShortcuts()
{
    auto add = [this](const char* name, const QKeySequence& keys, auto handler) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // As every operator action: whatever the handler throws is reported, never ends the process.
        connect(action, &QAction::triggered, this, [this, handler] { kv::guardAction(this, handler); });
        addAction(action);
    };
    add("actPesquisar", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { findShortcut(); });
    add("actPesquisarProximo", QKeySequence(Qt::Key_F3), [this] { findAgainShortcut(true); });
    add("actPesquisarAnterior", QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findAgainShortcut(false); });
    add("actSalvar", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { saveShortcut(); });
    for (QObject* watched : { static_cast<QObject*>(edtLogin), static_cast<QObject*>(edtSenha),
             static_cast<QObject*>(tstListarLiberacoes), static_cast<QObject*>(tstListarCancelamentos) })
        watched->installEventFilter(this);
}

bool TmainForm_frm::paneActionsAllowed() const
{
    // Where the operator could click the tool bar's buttons (it is hidden while busy and on an
    // empty pane), and never on a pane without text.
    return m_flowDepth == 0 && m_responseView->toolBar()->isVisibleTo(m_responseView) && memResponse->hasVisibleText();
}

void TmainForm_frm::findShortcut()
{
    if (!paneActionsAllowed())
        return;
    pgcCentral->setCurrentWidget(tstResponse);
    tbtPesquisarClick();
}

void TmainForm_frm::findAgainShortcut(bool forward)
{
    if (!paneActionsAllowed())
        return;
    pgcCentral->setCurrentWidget(tstResponse);
    kv::FindDialog* find = m_responseView->findDialog();
    if (!find || !find->hasSearchText()) {
        tbtPesquisarClick();
        return;
    }
    find->find(forward);
}

void TmainForm_frm::saveShortcut()
{
    if (paneActionsAllowed())
        tbtSalvarClick();
}

void TmainForm_frm::answerArrived(const QString& name, bool offerOriginal, bool complete)
{
    m_answerName = name;
    m_answerOriginal = offerOriginal;
    m_answerNameComplete = complete;
}

void TmainForm_frm::showNotice(const QString& text)
{
    stbAviso->setText(text);
    stbAviso->setToolTip(text);
}

// ---------------------------------------------------------------- layout between sessions

void TmainForm_frm::restoreLayout()
{
    const std::optional<kv::LayoutState> state = kv::LayoutState::read(m_layoutPath, &m_layoutError);
    if (!state)
        return;
    m_geometryRestored = !state->geometry.isEmpty() && restoreGeometry(state->geometry);
    if (!state->windowState.isEmpty())
        restoreState(state->windowState);
    for (QSplitter* splitter : { Splitter8, Splitter1 }) {
        const QList<int> sizes = state->splitters.value(splitter->objectName());
        if (sizes.size() == splitter->count())
            splitter->setSizes(sizes);
    }
    for (kv::ResultGrid* grid : { cxgLiberacoes, cxgCancelamentos }) {
        const auto it = state->grids.constFind(grid->objectName());
        if (it != state->grids.cend())
            grid->applyColumnLayout(*it);
    }
    if (!state->saveFolder.isEmpty())
        kv::Dialogs::setLastFolder(state->saveFolder);
}

void TmainForm_frm::saveLayout()
{
    kv::LayoutState state;
    state.geometry = saveGeometry();
    state.windowState = saveState();
    for (QSplitter* splitter : { Splitter8, Splitter1 })
        state.splitters.insert(splitter->objectName(), splitter->sizes());
    for (kv::ResultGrid* grid : { cxgLiberacoes, cxgCancelamentos })
        state.grids.insert(grid->objectName(), grid->columnLayout());
    state.saveFolder = kv::Dialogs::lastFolder();
    // Nothing to tell the operator who is closing the window: the next session opens as a first one.
    state.write(m_layoutPath);
}

// ---------------------------------------------------------------- small input behaviours

void TmainForm_frm::edtLoginChange(QObject*)
{
    // Whatever edit changed, only the login edit's mode follows: capitals while it holds
    // anything. The edit converts as text comes in (the operator's keys, input method, paste and
    // drop in capitals, a program's writes by its validator), so its text is never rewritten
    // here and its undo history and an input method's composition survive.
    m_loginUpper = !edtLogin->text().isEmpty();
}

void TmainForm_frm::edtSenhaRightButtonClick()
{
    if (edtSenha->property("Tag").toInt() == 0) {
        edtSenha->setProperty("Tag", 1);
        edtSenha->setEchoMode(QLineEdit::Normal);
        m_edtSenhaButton->setIcon(kv::iconListIcon(kv::IconPasswordShown));
        m_edtSenhaButton->setToolTip(str("Ocultar a senha"));
    } else {
        edtSenha->setProperty("Tag", 0);
        edtSenha->setEchoMode(QLineEdit::Password);
        m_edtSenhaButton->setIcon(kv::iconListIcon(kv::IconPasswordMasked));
        m_edtSenhaButton->setToolTip(str("Mostra a senha"));
    }
    // A screen reader names the eye button after what it does now.
    m_edtSenhaButton->setText(m_edtSenhaButton->toolTip());
    edtSenha->repaint();
}

void TmainForm_frm::lblUsuarioSenhaDblClick()
{
    edtLogin->setText(m_settings->defaultLogin);
    edtSenha->setText(m_settings->defaultPassword);
}

void TmainForm_frm::Sair2Click()
{
    // The process ends at once, without the window's close handling; the layout is kept all the same.
    saveLayout();
    if (m_env.exitProcess) {
        m_env.exitProcess(0);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
