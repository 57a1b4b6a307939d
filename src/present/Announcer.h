#pragma once

#include <QStringList>
#include <QWidget>

namespace kv {

class CodePane;

// What an operation came to, told to a screen reader as the operation ends: its error lines, or
// the caption of its result with the count of what it brought. The operator who sees the window
// reads the same thing in the pane, the captions and the grid, so nothing is drawn here; the
// object takes no room. Qt 6.4 has no announcement event, so the text is made the name of a
// live object in the role of a notification, and a reader hears it through the events sent
// for it: its name changed, it is shown (what a reader speaks a notification on) and an alert.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent = nullptr);

    void announce(const QString& text);
    // The last text announced.
    const QString& text() const { return m_text; }
    // How many announcements were made.
    int count() const { return m_count; }

    // Lines read as one text: each ends in a stop, so a reader pauses between them.
    static QString joinLines(const QStringList& lines);
    // What a pane says in words, from its last lines: JSON punctuation and quotes dropped, lines
    // of punctuation alone skipped. At most `lines` lines, each cut to 200 characters, found
    // among the last 50 lines of the pane (its length does not matter).
    static QStringList lastWords(const CodePane& pane, int lines = 2);

signals:
    // Sent with every announcement, where its accessibility events are sent.
    void announced(const QString& text);

private:
    QString m_text;
    int m_count = 0;
};

} // namespace kv
