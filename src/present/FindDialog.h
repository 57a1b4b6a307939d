#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace kv {

class CodePane;

// The modeless "Procurar" dialog bound to one pane. "Procurar" searches in the chosen
// direction, "Pré-Visualização" in the other one; the search texts used in this run stay in
// the drop-down.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(CodePane* pane, QWidget* parent = nullptr);

    static QString notFoundText()
    {
        return QStringLiteral("Finished searching the document. The search item was not found.");
    }

    // One search; `forward` is the direction to search in. True when a match was selected.
    bool find(bool forward);
    // Whether there is a text to search for (F3 repeats the search only then).
    bool hasSearchText() const;

private:
    void onFind();
    void onPreview();
    void remember(const QString& text);
    bool searchFrom(const QString& text, bool forward, int position);

    CodePane* m_pane;
    QComboBox* m_text;
    QCheckBox* m_case;
    QCheckBox* m_regex;
    QCheckBox* m_closeAfter;
    QCheckBox* m_wholeWord;
    QCheckBox* m_wrap;
    QRadioButton* m_down;
    QRadioButton* m_up;
    bool m_restartFromEdge = false;
};

} // namespace kv
