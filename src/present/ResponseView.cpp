/*
 * Switches one widget between two faces: a tool bar over a text pane, and a busy animation with a
 * cancel button floating above the layout. Clicks on the buttons leave as signals, so the owner
 * decides what they do and calls back into openFind(), save() or setBusy(). Text reaches the pane
 * in a fixed order inside one update bracket: clear, choose coloured or plain, load. The flag
 * m_plainCut describes the text now shown, so each of these paths resets it, and so does clearing.
 */
#include "present/ResponseView.h"

#include "present/BusyAnimation.h"
#include "present/CodePane.h"
#include "present/FindDialog.h"
#include "present/IconList.h"
#include "present/TextSaver.h"
#include "service/BlankText.h"
#include "service/JsonText.h"

#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {
    QToolButton* toolButton(QWidget* parent, const char* name, const QString& hint, int icon)
    {
        auto* button = new QToolButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(iconListIcon(icon));
        button->setToolTip(hint);
        button->setAccessibleName(hint);
        button->setAutoRaise(true);
        return button;
    }
} // namespace

ResponseView::ResponseView(QWidget* parent)
    : QWidget(parent)
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("tlbResponse"));
    m_toolBar->setFixedHeight(22);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_search = toolButton(m_toolBar, "tbtPesquisar", QStringLiteral("Pesquisar"), IconSearch);
    m_save = toolButton(m_toolBar, "tbtSalvar", QStringLiteral("Salvar texto"), IconSaveText);
    m_toolBar->addWidget(m_search);
    m_toolBar->addSeparator();
    m_toolBar->addWidget(m_save);

    m_pane = new CodePane(this);
    m_pane->setObjectName(QStringLiteral("memResponse"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_pane, 1);

    m_busy = new BusyAnimation(this);
    m_busy->hide();
    // Must follow the creation of m_busy: beat() captures that pointer at the moment it is called.
    m_pane->setBeat(beat());
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancelar"));
    m_cancel->setToolTip(QStringLiteral("Cancelar a requisição (Esc)"));
    // Showing or clicking the button leaves the keyboard focus where it was.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &ResponseView::cancelClicked);

    connect(m_search, &QToolButton::clicked, this, &ResponseView::searchClicked);
    connect(m_save, &QToolButton::clicked, this, &ResponseView::saveClicked);
}

ResponseView::~ResponseView() = default;

Beat ResponseView::beat() const
{
    // Each beat lets the animation draw the frame that is due; it draws nothing unless busy.
    return Beat([busy = QPointer<BusyAnimation>(m_busy)](Beat::Pace pace) {
        // A Beat may outlive the animation; the QPointer is then null and the beat does nothing.
        if (!busy)
            return;
        if (pace == Beat::Pace::Ahead)
            busy->tickAhead();
        else
            busy->tick();
    });
}

bool ResponseView::paneStartsWithArray(const CodePane& pane)
{
    // The first non-blank character of the pane decides; only the leading lines are read.
    for (int i = 0, n = pane.lineCount(); i < n; ++i) {
        const QString line = pane.lineAt(i);
        // A negative result means the line is all blank, so the search goes on to the next one; an
        // empty pane ends in false.
        const qsizetype at = firstVisible(line);
        if (at >= 0)
            return line[at] == QLatin1Char('[');
    }
    return false;
}

void ResponseView::setBusy(bool busy)
{
    m_toolBar->setVisible(!busy);
    m_pane->setVisible(!busy);
    // The long steps of a flow beat while they work (see beat()), so the animation keeps
    // moving while the window's thread is held.
    if (busy)
        m_busy->start();
    else
        m_busy->stop();
    m_busy->setVisible(busy);
    if (busy) {
        centreBusy();
        m_busy->raise();
        // Painted at once rather than through the event loop, which may not run again until the
        // work is over.
        m_busy->repaint();
    } else {
        m_cancel->hide();
    }
}

void ResponseView::setCancelVisible(bool visible)
{
    // isVisible() is also false while a parent is hidden, so a request to show the button is
    // dropped, not remembered, when the view itself is out of sight.
    visible = visible && m_busy->isVisible();
    if (visible == m_cancel->isVisible())
        return;
    m_cancel->setVisible(visible);
    if (visible) {
        centreBusy();
        m_cancel->raise();
        m_cancel->repaint();
    }
}

void ResponseView::showPaneText(std::string&& utf8Lines)
{
    // Taking the text into a local frees it on return, not whenever the caller's string dies.
    // Being a const lvalue, it selects the overload below instead of calling this one again.
    const std::string lines = std::move(utf8Lines);
    showPaneText(lines);
}

void ResponseView::showPaneText(const std::string& utf8Lines)
{
    const auto bracket = m_pane->updateBracket();
    m_plainCut = false;
    m_pane->clearLines();
    m_pane->setPlainText(false);
    m_pane->setLinesUtf8(utf8Lines);
}

void ResponseView::showPaneText(std::size_t bytes, std::size_t lines, const CodePane::TextMaker& make, bool plain)
{
    const auto bracket = m_pane->updateBracket();
    m_plainCut = false;
    m_pane->clearLines();
    m_pane->setPlainText(false);
    m_pane->setLinesUtf8(bytes, lines, make, plain);
}

void ResponseView::showPlainText(const QString& headLine, const std::string& utf8)
{
    // Line breaks as the answer has them (CR LF, LF or CR) become the pane's own.
    std::string lines = shownText(headLine).toStdString();
    // The reservation for the body stops at 64 MiB; a longer text grows the string as it is
    // copied.
    lines.reserve(lines.size() + 1 + std::min(utf8.size(), std::size_t(64) << 20));
    lines += '\n';
    m_plainCut = false;
    std::size_t from = 0; // where the line being copied starts in utf8
    // Closes the line that ends before `end`. The loop has copied at most shownValueBytes of it,
    // so a longer line is trimmed back to a whole UTF-8 character. With a limit of 10, a line of
    // 25 bytes and a cut point of 9, ten bytes were copied, one is dropped, and the marker reports
    // 25.
    const auto endLine = [&](std::size_t end) {
        const std::size_t length = end - from;
        if (length > shownValueBytes) {
            const std::size_t cut = utf8CutPoint(std::string_view(utf8).substr(from, length), shownValueBytes);
            lines.resize(lines.size() - shownValueBytes + cut);
            lines += cutMarker(length);
            m_plainCut = true;
        }
    };
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            endLine(i);
            lines += '\n';
            // CR LF counts as one break, while a lone CR or LF is a break by itself: "a\r\n\rb"
            // becomes "a\n\nb".
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            from = i + 1;
        } else if (i - from < shownValueBytes) {
            lines += c;
        }
    }
    // The last line may have no break after it; when the text ends in one, the length here is 0
    // and nothing happens.
    endLine(utf8.size());
    while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    const auto bracket = m_pane->updateBracket();
    m_pane->clearLines();
    m_pane->setPlainText(true);
    m_pane->setLinesUtf8(std::move(lines));
}

void ResponseView::memResponseChange() { m_toolBar->setVisible(m_pane->hasVisibleText()); }

void ResponseView::clearResponse()
{
    const auto bracket = m_pane->updateBracket();
    m_plainCut = false;
    m_pane->clearLines();
    m_pane->setPlainText(false);
}

void ResponseView::openFind()
{
    // Created on first use and then kept, with this view as its parent, so later calls raise the
    // same dialog.
    if (!m_find)
        m_find = new FindDialog(m_pane, this);
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
}

bool ResponseView::save(const TextSaver::Offer& offer)
{
    QString done;
    if (!TextSaver::save(this, *m_pane, offer, &done))
        return false;
    emit saved(done);
    return true;
}

void ResponseView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    centreBusy();
}

void ResponseView::centreBusy()
{
    // Neither widget is in the layout, so both are placed by hand here, again after every resize.
    // In a view 400 wide, an animation 100 wide starts at x = 150. The button takes its size
    // before its width is used to centre it.
    m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
    m_cancel->adjustSize();
    m_cancel->move((width() - m_cancel->width()) / 2, m_busy->y() + m_busy->height() + 8);
}

} // namespace kv
