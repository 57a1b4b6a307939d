/*
 * Checks text search on two levels. Most tests click the find dialog of a ResponseView, then look
 * at the selection in its pane, the messages shown and whether the dialog is still open. The view
 * is rebuilt around each test, but the messages sit in a record kept by Dialogs that is emptied as
 * it is read, so a read must follow the clicks it judges. The last test leaves the dialog out and
 * compares CodePane::findPlain with Scintilla's own target search, from every byte position and in
 * both directions.
 */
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
    void plainSearchAgreesWithEditor_data();
    void plainSearchAgreesWithEditor();

private:
    void setText(const QString& text) { combo()->setEditText(text); }
    // Controls are found by object name, so renaming one in the dialog makes findChild return null
    // and the helpers crash.
    QComboBox* combo() { return m_view->findDialog()->findChild<QComboBox*>(QStringLiteral("cbxFindText")); }
    void check(const char* name, bool on = true)
    {
        m_view->findDialog()->findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(on);
    }
    void click(const char* name)
    {
        QTest::mouseClick(m_view->findDialog()->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    }
    // Lines count from 0. With nothing selected getSelection gives -1, so a comparison with a real
    // line also proves that there is a selection.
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
    // Drops messages left by an earlier test, which would otherwise be counted in this one.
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
    // With all five off at the start, a test needs to set only the options it is about.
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
    // The end of the last line, so that the first search upwards can still take the "nome" just
    // before the cursor.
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
    // The start of the last "nome": the first click selects it, and the second has nothing left
    // below.
    m_view->pane()->setCursorPosition(3, 0);
    click("btnFind");
    QCOMPARE(selectedLine(), 3);
    click("btnFind");
    QCOMPARE(Dialogs::takeShownTexts(), QStringList { FindDialog::notFoundText() });
    QCOMPARE(selectedLine(), 3); // the cursor stays
    click("btnFind"); // afresh from the top
    QCOMPARE(selectedLine(), 0);
    setText(QStringLiteral("absent"));
    click("btnFind");
    // The earlier message was taken above, so this list holds only the one for "absent".
    QCOMPARE(Dialogs::takeShownTexts(), QStringList { FindDialog::notFoundText() });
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
    // Neither pass finds the text, yet only one message is shown, and the cursor stays on its
    // line.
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
    // Preview leaves the dialog open even with the option set; it is the click on Find that closes
    // it, and the selection must remain.
    QVERIFY(m_view->findDialog()->isVisible());
    click("btnFind");
    QVERIFY(!m_view->findDialog()->isVisible());
    QVERIFY(m_view->pane()->hasSelectedText());
}

void TestFind::plainSearchAgreesWithEditor_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::newRow("word, any case") << QStringLiteral("nome") << false << false;
    QTest::newRow("word, exact case") << QStringLiteral("NOME") << true << false;
    QTest::newRow("whole word") << QStringLiteral("nome") << false << true;
    QTest::newRow("whole word, exact case") << QStringLiteral("Nome") << true << true;
    QTest::newRow("digits") << QStringLiteral("42") << false << false;
    QTest::newRow("digits, whole word") << QStringLiteral("7") << false << true;
    QTest::newRow("punctuation") << QStringLiteral("\":") << false << false;
    // The pane's text has "e 7" with one blank and "e  7" with two; only the first may match.
    QTest::newRow("blank inside") << QStringLiteral("e 7") << false << false;
    QTest::newRow("quoted key") << QStringLiteral("\"id\":") << false << false;
    // Case folding turns one sharp s into two letters, so a match can differ from the needle in
    // its number of characters.
    QTest::newRow("ss and the sharp s") << QStringLiteral("ss") << false << false;
    // The Kelvin sign folds to k but takes three bytes in UTF-8 against one, so the match's end
    // can't be reckoned from the needle's length.
    QTest::newRow("k and the Kelvin sign") << QStringLiteral("k") << false << false;
    QTest::newRow("i and the dotted capital") << QStringLiteral("ix") << false << false;
    QTest::newRow("accented first letter") << QStringLiteral("ção") << false << false;
    QTest::newRow("accented first letter, exact case") << QStringLiteral("Ção") << true << false;
    QTest::newRow("accent inside") << QStringLiteral("seção") << false << false;
    // The low bytes of U+015D and U+015C are those of "]" and "\". The "]a" and "\a" in the text
    // would catch a search that cuts the first letter down to one byte.
    QTest::newRow("first letter past Latin-1") << QStringLiteral("ŝa") << false << false;
    QTest::newRow("outside the plane") << QStringLiteral("\U0001F600x") << false << false;
    QTest::newRow("absent") << QStringLiteral("zzz") << false << false;
}

void TestFind::plainSearchAgreesWithEditor()
{
    // From every position, both ways, the quick search finds what the editor's own finds.
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    CodePane pane;
    pane.appendText(
        QStringLiteral("Nome nome NOMEs \"id\":42, \"ID\": 7\r\nSeção SEÇÃO seçãox ção Ção\r\n"
                       "rua ß ẞ Ss sS \u212A K k \u0130X ix IX\r\n\U0001F600x \U0001F600X e 7 e  7 nomenome\r\n"
                       "\u017F\u017F \uFB00 ff Nome \u015Ca \u015Da ]a \\a"));
    // Scintilla counts in UTF-8 bytes: "ção" is three characters but five bytes.
    const QByteArray bytes = needle.toUtf8();
    const long total = pane.length();
    const unsigned long flags = (matchCase ? QsciScintilla::SCFIND_MATCHCASE : 0)
        | (wholeWord ? QsciScintilla::SCFIND_WHOLEWORD : 0);
    int found = 0;
    for (const bool forward : { true, false }) {
        // Steps by bytes, so some starts fall inside a character or between CR and LF; the end of
        // the text is tried as well.
        for (long from = 0; from <= total; ++from) {
            pane.SendScintilla(QsciScintilla::SCI_SETSEARCHFLAGS, flags);
            // The target is set anew each round because a successful search shrinks it to the
            // match.
            pane.SendScintilla(QsciScintilla::SCI_SETTARGETSTART, static_cast<unsigned long>(from));
            // An end before the start makes Scintilla search backwards, hence 0 for that
            // direction.
            pane.SendScintilla(QsciScintilla::SCI_SETTARGETEND, static_cast<unsigned long>(forward ? total : 0));
            const long expected = pane.SendScintilla(QsciScintilla::SCI_SEARCHINTARGET,
                static_cast<unsigned long>(bytes.size()), bytes.constData());
            // Read before findPlain runs, while the target still spans the editor's match.
            const long expectedEnd = expected >= 0 ? pane.SendScintilla(QsciScintilla::SCI_GETTARGETEND) : -1;
            long start = -1, end = -1;
            const bool hit = pane.findPlain(needle, matchCase, wholeWord, forward, from, &start, &end);
            const QString where = QStringLiteral("%1 from %2").arg(forward ? u"forward" : u"backward").arg(from);
            QVERIFY2(hit == (expected >= 0), qPrintable(where));
            if (hit) {
                QVERIFY2(start == expected && end == expectedEnd,
                    qPrintable(where
                        + QStringLiteral(": %1-%2, expected %3-%4")
                              .arg(start)
                              .arg(end)
                              .arg(expected)
                              .arg(expectedEnd)));
                ++found;
            }
        }
    }
    // The table's texts do occur (but the absent one).
    QCOMPARE(found > 0, needle != QStringLiteral("zzz"));
}

QTEST_MAIN(TestFind)
#include "test_find.moc"
