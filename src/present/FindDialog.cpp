/*
 * Builds a modeless search dialog and runs its searches against one CodePane. The search buttons
 * and the F3 shortcuts end in find(), which records the text, picks a start from the pane's
 * selection and leaves the search itself to searchFrom(). A failed search shows a message, then
 * either retries from the far edge or sets m_restartFromEdge for the next call. The dialog holds
 * the pane by plain pointer, so the pane must stay alive as long as a search can be started.
 */
#include "present/FindDialog.h"

#include "present/ActionGuard.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace kv {

FindDialog::FindDialog(CodePane* pane, QWidget* parent)
    : QDialog(parent)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("AdvFindDialog1"));
    setWindowTitle(QStringLiteral("Procurar"));
    setModal(false);

    auto* label = new QLabel(QStringLiteral("Encontre o que:"), this);
    m_text = new QComboBox(this);
    m_text->setObjectName(QStringLiteral("cbxFindText"));
    m_text->setEditable(true);
    // Keeps the combo box from adding typed text itself on Enter; remember() alone decides what
    // enters the list and in which order.
    m_text->setInsertPolicy(QComboBox::NoInsert);
    m_text->setMinimumWidth(240);
    label->setBuddy(m_text);

    auto box = [this](const char* name, const QString& text) {
        auto* check = new QCheckBox(text, this);
        check->setObjectName(QString::fromLatin1(name));
        return check;
    };
    m_case = box("chkMatchCase", QStringLiteral("Maiúsculas e minúsculas"));
    m_regex = box("chkRegularExpression", QStringLiteral("Expressão"));
    m_closeAfter = box("chkCloseAfterFind", QStringLiteral("Fechar se acar"));
    m_wholeWord = box("chkWholeWord", QStringLiteral("Somente palavra inteira"));
    m_wrap = box("chkWrapAround", QStringLiteral("Enrole no final do arquivo"));

    auto* direction = new QGroupBox(QStringLiteral("Direção"), this);
    direction->setObjectName(QStringLiteral("grpDirection"));
    // Both radio buttons have the group box as parent, which makes them exclude each other, so
    // reading m_down alone tells the direction.
    m_down = new QRadioButton(QStringLiteral("Para Baixo"), direction);
    m_down->setObjectName(QStringLiteral("rbtDown"));
    m_up = new QRadioButton(QStringLiteral("Para cima"), direction);
    m_up->setObjectName(QStringLiteral("rbtUp"));
    m_down->setChecked(true);
    auto* dirLayout = new QVBoxLayout(direction);
    dirLayout->addWidget(m_down);
    dirLayout->addWidget(m_up);

    auto* findButton = new QPushButton(QStringLiteral("Procurar"), this);
    findButton->setObjectName(QStringLiteral("btnFind"));
    findButton->setDefault(true);
    auto* previewButton = new QPushButton(QStringLiteral("Pré-Visualização"), this);
    previewButton->setObjectName(QStringLiteral("btnPreview"));
    auto* closeButton = new QPushButton(QStringLiteral("Fechar"), this);
    closeButton->setObjectName(QStringLiteral("btnClose"));

    auto* options = new QVBoxLayout;
    for (QCheckBox* c : { m_case, m_regex, m_closeAfter, m_wholeWord, m_wrap })
        options->addWidget(c);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(findButton);
    buttons->addWidget(previewButton);
    buttons->addWidget(closeButton);
    buttons->addStretch();

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_text, 0, 1);
    grid->addLayout(options, 1, 0);
    grid->addWidget(direction, 1, 1, Qt::AlignTop);
    grid->addLayout(buttons, 0, 2, 2, 1);

    // A search through a very large pane may run out of memory: reported, never let out.
    connect(findButton, &QPushButton::clicked, this, [this] { guardAction(this, [this] { onFind(); }); });
    connect(previewButton, &QPushButton::clicked, this, [this] { guardAction(this, [this] { onPreview(); }); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    // F3 and Shift+F3 search down and up from the dialog too, as from the window.
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, [this] { guardAction(this, [this] { find(true); }); });
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previous, &QShortcut::activated, this, [this] { guardAction(this, [this] { find(false); }); });
}

bool FindDialog::hasSearchText() const { return !m_text->currentText().isEmpty(); }

void FindDialog::onFind()
{
    find(m_down->isChecked());
    if (m_closeAfter->isChecked())
        close();
}

// Searches against the chosen direction: with "Para Baixo" checked it looks upwards. The
// close-after option plays no part here.
void FindDialog::onPreview() { find(!m_down->isChecked()); }

// Keeps the list most recent first without duplicates: with A, B, C listed, searching C gives C,
// A, B. Case counts, so "Abc" and "abc" are separate entries. Removing an item can change the edit
// text, which is why the new first item is made current at the end.
void FindDialog::remember(const QString& text)
{
    const int at = m_text->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at == 0)
        return;
    if (at > 0)
        m_text->removeItem(at);
    m_text->insertItem(0, text);
    m_text->setCurrentIndex(0);
}

bool FindDialog::searchFrom(const QString& text, bool forward, int position)
{
    // findPlain() reports the match as a pair of positions that still has to be selected here.
    // Only expressions go on to findFirst(), which wants a line and index instead of a position.
    if (!m_regex->isChecked()) {
        long start = 0;
        long end = 0;
        if (!m_pane->findPlain(text, m_case->isChecked(), m_wholeWord->isChecked(), forward, position, &start, &end))
            return false;
        m_pane->selectMatch(start, end);
        return true;
    }
    int line = 0;
    int index = 0;
    m_pane->lineIndexFromPosition(position, &line, &index);
    // Wrapping is passed as false because find() does it itself, after telling the operator. The
    // last three arguments make the match visible and choose C++11 rather than POSIX expression
    // syntax.
    return m_pane->findFirst(text, m_regex->isChecked(), m_case->isChecked(), m_wholeWord->isChecked(), false, forward,
        line, index, true, false, true);
}

bool FindDialog::find(bool forward)
{
    const QString text = m_text->currentText();
    if (text.isEmpty())
        return false;
    remember(text);

    const int end = m_pane->length();
    int selFrom = int(m_pane->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    int selTo = int(m_pane->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    // Past the current match, so a repeated search moves on instead of finding it again.
    int start = forward ? selTo : selFrom;
    // Holds for one search only, and the edge follows the new direction: in a pane of length 500
    // the search starts at 0 going down and at 500 going up, even if the failed one ran the other
    // way.
    if (m_restartFromEdge)
        start = forward ? 0 : end;
    m_restartFromEdge = false;

    if (searchFrom(text, forward, start)) {
        m_pane->setFocus();
        return true;
    }

    Dialogs::information(this, QStringLiteral("Procurar"), notFoundText());
    // With wrapping on, the message still comes before this second try. It starts from the edge
    // and covers the whole text, so it may come back to the match already selected.
    if (m_wrap->isChecked() && searchFrom(text, forward, forward ? 0 : end)) {
        m_pane->setFocus();
        return true;
    }
    if (!m_wrap->isChecked())
        m_restartFromEdge = true;
    // The cursor stays where it was.
    m_pane->SendScintilla(QsciScintilla::SCI_SETSEL, static_cast<unsigned long>(selFrom), long(selTo));
    return false;
}

} // namespace kv
