// Makes the README's screenshots of the desktop conveniences from the real window, offscreen,
// against the in-process sandbox: the grid's context menu, and a message box in Portuguese.
// On a screen of device pixel ratio 2 (QT_SCALE_FACTOR=2) it makes the high-density pictures
// instead: the listing with the focus ring on a tool button, and the column's menu opened from
// the keyboard, every picture drawn at twice the pixels.
//   kv-screenshots <folder>      (scripts/screenshots runs it and writes into docs/)
#include "WindowFixture.h"

#include "app/Program.h"
#include "present/Dialogs.h"
#include "present/ResultGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// The window with a popup or a dialog drawn over it where it stands, framed as a window manager would.
QImage composite(QWidget* window, QWidget* over, bool frame)
{
    QImage image = window->grab().toImage();
    QPainter p(&image);
    const QPoint at = window->mapFromGlobal(over->mapToGlobal(QPoint(0, 0)));
    p.drawPixmap(at, over->grab());
    QRect outline(at, over->size());
    if (frame && !over->windowTitle().isEmpty()) {
        // Offscreen there is no window manager: draw the dialog's title bar ourselves.
        const QRect title(at.x(), at.y() - 22, over->width(), 22);
        p.fillRect(title, QColor(0x00, 0x00, 0x80));
        p.setPen(Qt::white);
        QFont font = over->font();
        font.setBold(true);
        p.setFont(font);
        p.drawText(title.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, over->windowTitle());
        outline.setTop(title.top());
    }
    if (frame) {
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        p.drawRect(outline.adjusted(-1, -1, 0, 0));
    }
    p.end();
    return image;
}

int fail(const char* what)
{
    std::fprintf(stderr, "kv-screenshots: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::identifyApplication();
    if (!kv::usePortuguese(app))
        return fail("Qt's pt_BR translations are not installed");
    if (argc != 2)
        return fail("usage: kv-screenshots <folder>");
    const QDir out(QString::fromLocal8Bit(argv[1]));

    kvtest::WindowFixture::Options options;
    options.sandbox.clearances = 60;
    kvtest::WindowFixture f(options);
    if (!f.open() || !f.loginAndListUnits())
        return fail("the window did not log in");
    TmainForm_frm* w = f.window();
    w->resize(1100, 620);
    const QDate first = QDate::fromString(QString::fromStdString(f.sandbox().firstDate()), Qt::ISODate);
    kvtest::child<QDateEdit>(w, "ddtDtInicialLiberacoes")->setDate(first);
    if (!kvtest::clickButton(w, "btnEnviarListarLiberacoes"))
        return fail("the listing did not run");
    kvtest::child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(kvtest::child<QWidget>(w, "tstDados"));
    auto* grid = kvtest::child<kv::ResultGrid>(w, "cxgLiberacoes");
    QTreeView* view = grid->view();
    QTest::qWait(50);

    if (app.devicePixelRatio() > 1.5) {
        // The listing as it arrived, the tree's first record open and the focus on "Pesquisar".
        kvtest::child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(kvtest::child<QWidget>(w, "tstResponse"));
        auto* tree = kvtest::child<QTreeView>(w, "trvArray");
        tree->expand(tree->model()->index(0, 0));
        tree->expand(tree->model()->index(0, 0, tree->model()->index(0, 0)));
        w->activateWindow();
        QTest::qWaitForWindowActive(w);
        kvtest::child<QWidget>(w, "tbtPesquisar")->setFocus(Qt::TabFocusReason);
        QTest::qWait(50);
        if (!w->grab().save(out.filePath(u("screenshot-listing-2x.png"))))
            return fail("cannot write screenshot-listing-2x.png");
        // The column's menu, opened with Shift+F10 on a cell of "Status".
        kvtest::child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(kvtest::child<QWidget>(w, "tstDados"));
        QTest::qWait(50);
        view->setFocus(Qt::TabFocusReason);
        grid->moveFirst();
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        QTest::qWait(50);
        auto* columnMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!columnMenu || !composite(w, columnMenu, true).save(out.filePath(u("screenshot-column-menu-2x.png"))))
            return fail("cannot write screenshot-column-menu-2x.png");
        columnMenu->close();
        std::printf("written: %s, %s\n", qPrintable(out.filePath(u("screenshot-listing-2x.png"))),
            qPrintable(out.filePath(u("screenshot-column-menu-2x.png"))));
        return 0;
    }

    // Two rows selected, then the context menu on the second.
    const QPoint row2 = view->visualRect(view->model()->index(2, 3)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 3)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, row2);
    QMenu* menu = grid->buildContextMenu(grid);
    menu->popup(view->viewport()->mapToGlobal(row2 + QPoint(10, 4)));
    QTest::qWait(50);
    if (!composite(w, menu, true).save(out.filePath(u("screenshot-grid-menu.png"))))
        return fail("cannot write screenshot-grid-menu.png");
    menu->close();

    // The question the grid asks before it deletes a row, in Portuguese with Qt's own buttons.
    kv::Dialogs::setAutoAnswer(false);
    bool shot = false;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        box->move(w->mapToGlobal(QPoint((w->width() - box->width()) / 2, (w->height() - box->height()) / 2)));
        QTest::qWait(50);
        shot = composite(w, box, true).save(out.filePath(u("screenshot-message-box.png")));
        box->button(QMessageBox::No)->click();
    });
    grid->deleteFocusedRow();
    if (!shot)
        return fail("cannot write screenshot-message-box.png");
    std::printf("written: %s, %s\n", qPrintable(out.filePath(u("screenshot-grid-menu.png"))),
        qPrintable(out.filePath(u("screenshot-message-box.png"))));
    return 0;
}
