#pragma once

#include "present/TextSaver.h"
#include "service/Beat.h"

#include <QWidget>

#include <string>

class QPushButton;
class QToolBar;
class QToolButton;

namespace kv {

class BusyAnimation;
class CodePane;
class FindDialog;

// The response tab's contents: the tool bar tlbResponse (search, save), the response pane
// memResponse, and the busy animation centred over both. The window owns it and its
// handlers call these methods: the window binds the pane's change notification to its
// handler, which calls memResponseChange() to let the tool bar follow the pane's content.
class ResponseView : public QWidget {
    Q_OBJECT
public:
    explicit ResponseView(QWidget* parent = nullptr);
    ~ResponseView() override;

    CodePane* pane() const { return m_pane; }
    QToolBar* toolBar() const { return m_toolBar; }
    BusyAnimation* busyAnimation() const { return m_busy; }
    QToolButton* searchButton() const { return m_search; }
    QToolButton* saveButton() const { return m_save; }
    // "Cancelar" under the busy animation, shown while a request is under way.
    QPushButton* cancelButton() const { return m_cancel; }
    FindDialog* findDialog() const { return m_find; } // null until first opened

    // What the long steps of a flow call as they work, so the busy animation moves while the
    // window's thread is held (it draws nothing unless busy). The pane's loader has it already.
    Beat beat() const;
    // The refresh check: true when the pane's first non-blank character is "[".
    static bool paneStartsWithArray(const CodePane& pane);

    // Busy: tool bar and pane hidden, animation running and shown (and ticked by beat());
    // idle: the reverse, the tool bar shown whatever the pane holds (and
    // the cancel button hidden).
    void setBusy(bool busy);
    // Shows "Cancelar" under the busy animation (only while the animation shows).
    void setCancelVisible(bool visible);

    // The answer's lines, already without blank lines, joined by "\n" (UTF-8). Inside one
    // update bracket: no notification, so the tool bar keeps its state.
    void showPaneText(std::string&& utf8Lines);
    void showPaneText(const std::string& utf8Lines); // the caller keeps its text; no copy is made
    // The same, made a piece at a time as it is loaded (see CodePane::setLinesUtf8); a large
    // `plain` text is shown uncoloured.
    void showPaneText(std::size_t bytes, std::size_t lines,
        const std::function<bool(const std::function<bool(std::string_view)>&)>& make, bool plain = false);

    // An answer that is not JSON: `headLine`, then the text as it came (UTF-8, any line
    // breaks), uncoloured. Inside one update bracket, like showPaneText(). A line longer than
    // shownValueBytes is shown cut, followed by "… (N bytes)" (its whole size), as a long value
    // of a JSON answer is: the editor lays a line out whole to paint any of it.
    void showPlainText(const QString& headLine, const std::string& utf8);

    // Shows the tool bar iff the pane holds something besides blanks.
    void memResponseChange();
    // The pane part of the clear button: no notification, the tool bar keeps its visibility.
    void clearResponse();
    // Opens (or raises) the modeless find dialog on the pane.
    void openFind();
    // Asks for a file and saves the pane's lines (or, when offered and chosen, the answer's bytes).
    bool save(const TextSaver::Offer& offer);
    // The text shown by showPlainText() has a line cut (see there).
    bool plainTextCut() const { return m_plainCut; }
    bool save() { return save(TextSaver::Offer()); }

signals:
    void searchClicked();
    void saveClicked();
    void cancelClicked();
    // A save went well: what was saved where ("Texto salvo em ...").
    void saved(const QString& confirmation);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreBusy();

    QToolBar* m_toolBar;
    QToolButton* m_search;
    QToolButton* m_save;
    CodePane* m_pane;
    bool m_plainCut = false; // showPlainText() cut a line
    BusyAnimation* m_busy;
    QPushButton* m_cancel;
    FindDialog* m_find = nullptr;
};

} // namespace kv
