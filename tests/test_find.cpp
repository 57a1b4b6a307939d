#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/FindDialog.h"
#include "present/ResponseView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace kv;

// A pane with known text and its find dialog, driven through the dialog's own controls.
class TestFind : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void texts();
    void caseSensitiveWholeWord();
    void regularExpression();
    void searchUpAndPreview();
    void notFoundRestartsFromTop();
    void wrapSearchesAgainFromTheTop();
    void closeAfterFind();

private:
    void setText(const QString& text) { combo()->setEditText(text); }
    QComboBox* combo() { return m_view->findDialog()->findChild<QComboBox*>(QStringLiteral("cbxFindText")); }
    void check(const char* name, bool on = true)
    {
        m_view->findDialog()->findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(on);
    }
    void click(const char* name)
    {
        QTest::mouseClick(m_view->findDialog()->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    }
    int selectedLine()
    {
        int l1, i1, l2, i2;
        m_view->pane()->getSelection(&l1, &i1, &l2, &i2);
        return l1;
    }

    ResponseView* m_view = nullptr;
};

void TestFind::init()
{
    Dialogs::setAutoAnswer(true);
    Dialogs::takeShownTexts();
    m_view = new ResponseView;
    m_view->pane()->appendText(QStringLiteral("Nome nome\r\nnomes NOME\r\nid 42 e 7\r\nnome"));
    m_view->show();
    m_view->openFind();
    QVERIFY(m_view->findDialog()->isVisible());
}

void TestFind::cleanup() { delete m_view; }

void TestFind::texts()
{
    FindDialog* d = m_view->findDialog();
    QCOMPARE(d->windowTitle(), QStringLiteral("Procurar"));
    QStringList checks;
    for (auto* c : d->findChildren<QCheckBox*>()) {
        checks << c->text();
        QVERIFY(!c->isChecked());
    }
    QCOMPARE(checks.size(), 5);
    QVERIFY(checks.contains(QStringLiteral("Fechar se acar")));
    QVERIFY(checks.contains(QStringLiteral("Enrole no final do arquivo")));
    QVERIFY(d->findChild<QRadioButton*>(QStringLiteral("rbtDown"))->isChecked());
    QCOMPARE(d->findChild<QPushButton*>(QStringLiteral("btnPreview"))->text(), QStringLiteral("Pré-Visualização"));
}

void TestFind::caseSensitiveWholeWord()
{
    check("chkMatchCase");
    check("chkWholeWord");
    setText(QStringLiteral("nome"));
    click("btnFind");
    QCOMPARE(m_view->pane()->selectedText(), QStringLiteral("nome"));
    QCOMPARE(selectedLine(), 0); // "Nome" skipped for its case
    click("btnFind");
    QCOMPARE(selectedLine(), 3); // "nomes" and "NOME" skipped
    QVERIFY(Dialogs::takeShownTexts().isEmpty());
    QCOMPARE(combo()->itemText(0), QStringLiteral("nome"));
}

void TestFind::regularExpression()
{
    check("chkRegularExpression");
    setText(QStringLiteral("[0-9]+"));
    click("btnFind");
    QCOMPARE(m_view->pane()->selectedText(), QStringLiteral("42"));
    click("btnFind");
    QCOMPARE(m_view->pane()->selectedText(), QStringLiteral("7"));
}

void TestFind::searchUpAndPreview()
{
    m_view->pane()->setCursorPosition(3, 4);
    m_view->findDialog()->findChild<QRadioButton*>(QStringLiteral("rbtUp"))->setChecked(true);
    setText(QStringLiteral("NOME"));
    click("btnFind"); // letter case ignored: the last one above the cursor
    QCOMPARE(selectedLine(), 3);
    click("btnFind");
    QCOMPARE(selectedLine(), 1);
    QCOMPARE(m_view->pane()->selectedText(), QStringLiteral("NOME"));
    click("btnPreview"); // the other way: down again
    QCOMPARE(selectedLine(), 3);
}

void TestFind::notFoundRestartsFromTop()
{
    setText(QStringLiteral("nome"));
    check("chkWholeWord");
    m_view->pane()->setCursorPosition(3, 0);
    click("btnFind");
    QCOMPARE(selectedLine(), 3);
    click("btnFind");
    QCOMPARE(Dialogs::takeShownTexts(), QStringList {FindDialog::notFoundText()});
    QCOMPARE(selectedLine(), 3); // the cursor stays
    click("btnFind"); // afresh from the top
    QCOMPARE(selectedLine(), 0);
    setText(QStringLiteral("absent"));
    click("btnFind");
    QCOMPARE(Dialogs::takeShownTexts(), QStringList {FindDialog::notFoundText()});
}

void TestFind::wrapSearchesAgainFromTheTop()
{
    check("chkWrapAround");
    setText(QStringLiteral("42"));
    m_view->pane()->setCursorPosition(3, 0);
    click("btnFind");
    QCOMPARE(Dialogs::takeShownTexts().size(), 1); // the message first, then from the top
    QCOMPARE(m_view->pane()->selectedText(), QStringLiteral("42"));
    QCOMPARE(selectedLine(), 2);

    setText(QStringLiteral("absent"));
    m_view->pane()->setCursorPosition(1, 2);
    click("btnFind");
    QCOMPARE(Dialogs::takeShownTexts().size(), 1);
    int line, index;
    m_view->pane()->getCursorPosition(&line, &index);
    QCOMPARE(line, 1);
}

void TestFind::closeAfterFind()
{
    check("chkCloseAfterFind");
    setText(QStringLiteral("nome"));
    click("btnPreview");
    QVERIFY(m_view->findDialog()->isVisible());
    click("btnFind");
    QVERIFY(!m_view->findDialog()->isVisible());
    QVERIFY(m_view->pane()->hasSelectedText());
}

QTEST_MAIN(TestFind)
#include "test_find.moc"
