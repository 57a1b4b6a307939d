#pragma once

#include <QElapsedTimer>
#include <QTreeView>

namespace kv {

// The tree pane's view. Type-ahead walks the JSON tree model in the order the view shows its
// nodes and compares captions where they stand in the document: Qt's own walks every row the
// view has laid out and asks the model for each caption, which is millions of captions once a
// large answer is expanded. Typing gathers letters as Qt's views do (within the keyboard input
// interval; a new text starts below the current node; the same letter again moves to the next
// match). An empty search forgets what was typed.
//
// Qt's tree view finds a node's row by walking its rows from the last one it looked up: a
// click, a selection or a type-ahead far from that row walks millions of rows once a large
// answer is expanded. After each paint the view looks up the first node it shows, so that
// the walk starts where the operator is looking (a scroll pays for the rows it passes once),
// and a node outside the viewport (the one a selection leaves far above) is never looked up
// for its rectangle.
class JsonTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit JsonTreeView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // A node's rectangle where the viewport shows it; an empty one for a node it does not show
    // (which has nothing to repaint), found without walking the rows between.
    QRect visualRect(const QModelIndex& index) const override;
    void keyboardSearch(const QString& search) override;
    // Said by expand-all once every node is expanded, until a node is collapsed or the model
    // is reset: type-ahead then walks the nodes without asking the view about each parent.
    void setEveryNodeExpanded(bool every) { m_everyNodeExpanded = every; }
    bool everyNodeExpanded() const { return m_everyNodeExpanded; }
    // Ctrl+C and the context menu's "Copiar": the current node's whole value (a field's value
    // text, which its caption may show cut; any other node's caption).
    void copyCurrent();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_typed;
    QElapsedTimer m_sinceTyped;
    bool m_everyNodeExpanded = false;
    QList<QMetaObject::Connection> m_modelChanges;
};

} // namespace kv
