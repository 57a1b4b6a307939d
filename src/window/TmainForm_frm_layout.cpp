// Layout of the main window: three columns over the status bar, every page and control.
#include "window/TmainForm_frm.h"

#include "present/Announcer.h"
#include "present/BusyAnimation.h"
#include "present/CodePane.h"
#include "present/FocusRing.h"
#include "present/IconList.h"
#include "present/JsonTreeIconModel.h"
#include "present/JsonTreeView.h"
#include "present/ResponseView.h"
#include "present/ResultGrid.h"
#include "present/TabBarAccessibility.h"
#include "present/TreeItemDelegate.h"
#include "records/ResultTable.h"
#include "records/ResultTables.h"
#include "service/Clock.h"
#include "window/CapitalsEdit.h"
#include "window/RadioGroup.h"
#include "window/SendButton.h"

#include <QAction>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QString str(const char* utf8) { return QString::fromUtf8(utf8); }

// A page's Tag; kPermanentPageTag keeps the page visible through a reset.
void setTag(QWidget* w, int tag) { w->setProperty("Tag", tag); }

QFrame* loweredPanel(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    return panel;
}

// A page filled whole by a lowered panel: the panel's own layout.
QVBoxLayout* filledByPanel(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = loweredPanel(page);
    outer->addWidget(panel);
    return new QVBoxLayout(panel);
}

// A page filled by a lowered panel whose controls stack from the top. Labels and edits span
// the panel with 15-px side margins (see padded); a send strip spans it whole, so that its own
// 12-px margin is measured from the panel's inner edge.
QVBoxLayout* pageStack(QWidget* page)
{
    auto* stack = filledByPanel(page);
    stack->setContentsMargins(0, 0, 0, 15);
    stack->setSpacing(0);
    return stack;
}

// A page of pgcMain filled by a lowered panel that holds a nested page control: 6 px above it,
// 3 px at its other edges.
void nestedPages(QWidget* page, QTabWidget* pages)
{
    auto* inner = filledByPanel(page);
    inner->setContentsMargins(3, 6, 3, 3);
    inner->addWidget(pages);
}

// A control of the stack, between the page's 15-px side margins.
template <typename T> T* padded(QVBoxLayout* stack, T* widget)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(15, 0, 15, 0);
    row->addWidget(widget);
    stack->addLayout(row);
    return widget;
}

QLabel* stackLabel(QVBoxLayout* stack, const QString& text, int gapAbove = 15)
{
    stack->addSpacing(gapAbove);
    return padded(stack, new QLabel(text));
}

template <typename T> T* named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

QWidget* TmainForm_frm::sendStrip(QPushButton*& button, const QString& name, int gapAbove)
{
    auto* strip = new QWidget;
    strip->setFixedHeight(41);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 3, 12, 3);
    row->addStretch(1);
    button = new kv::SendButton(strip);
    button->setObjectName(name);
    button->setFixedSize(60, 35);
    button->setIcon(kv::sendButtonIcon());
    button->setIconSize(QSize(32, 32));
    row->addWidget(button);
    strip->setProperty("gapAbove", gapAbove);
    return strip;
}

QWidget* TmainForm_frm::buildLoginPage()
{
    auto* page = named(new QWidget, "tstLogin");
    setTag(page, TmainForm_frm::kPermanentPageTag);
    auto* stack = pageStack(page);
    QLabel* loginLabel = stackLabel(stack, str("Usuário:"));
    edtLogin = named(new kv::CapitalsEdit, "edtLogin");
    loginLabel->setBuddy(edtLogin);
    edtLogin->setPlaceholderText(str("Informe o login de acesso"));
    padded(stack, edtLogin);
    QLabel* passwordLabel = stackLabel(stack, str("Senha:"));
    edtSenha = named(new QLineEdit, "edtSenha");
    passwordLabel->setBuddy(edtSenha);
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    edtSenha->setToolTip(str("Informe a senha"));
    edtSenha->setPlaceholderText(str("Informe a senha"));
    edtSenha->setProperty("Tag", 0);
    m_edtSenhaButton = edtSenha->addAction(kv::iconListIcon(kv::IconPasswordMasked), QLineEdit::TrailingPosition);
    m_edtSenhaButton->setObjectName(QStringLiteral("edtSenhaRightButton"));
    m_edtSenhaButton->setToolTip(str("Mostrar senha"));
    // The eye button shows only a picture; its text is what a screen reader says.
    m_edtSenhaButton->setText(str("Mostrar senha"));
    padded(stack, edtSenha);
    stack->addSpacing(15);
    stack->addWidget(sendStrip(btnEnviarLogin, QStringLiteral("btnEnviarLogin"), 15));
    stack->addStretch(1);
    lblUsuarioSenha = padded(stack, named(new QLabel(str("URL Base:")), "lblUsuarioSenha"));
    edtUrlBase = padded(stack, named(new QLineEdit, "edtUrlBase"));
    edtUrlBase->setEnabled(false);
    lblUsuarioSenha->setBuddy(edtUrlBase);
    return page;
}

QWidget* TmainForm_frm::buildUnidadesPage()
{
    auto* page = named(new QWidget, "tstUnidades");
    setTag(page, 0);
    auto* stack = pageStack(page);
    QLabel* userLabel = stackLabel(stack, str("Usuário:"));
    edtUsuarioUnidade = named(new QLineEdit, "edtUsuarioUnidade");
    userLabel->setBuddy(edtUsuarioUnidade);
    edtUsuarioUnidade->setEnabled(false);
    padded(stack, edtUsuarioUnidade);
    stack->addSpacing(30);
    stack->addWidget(sendStrip(btnEnviarUnidades, QStringLiteral("btnEnviarUnidades"), 30));
    stack->addStretch(1);
    return page;
}

QWidget* TmainForm_frm::buildListingPage(bool lib)
{
    auto* page = named(new QWidget, lib ? "tstListarLiberacoes" : "tstListarCancelamentos");
    setTag(page, TmainForm_frm::kPermanentPageTag);
    auto* stack = pageStack(page);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* title = new QLabel(lib ? str("Liberações") : str("Cancelamentos"));
    title->setFixedHeight(20);
    title->setAlignment(Qt::AlignCenter);
    title->setFrameShape(QFrame::StyledPanel);
    title->setFrameShadow(QFrame::Sunken);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    stack->addWidget(title);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(15, 0, 15, 0);
    body->setSpacing(0);
    stack->addLayout(body);

    auto* period = new QGroupBox(lib ? str("Período das Liberações") : str("Período dos Cancelamentos"));
    period->setObjectName(lib ? QStringLiteral("grbPeriodoLiberacoes") : QStringLiteral("grbPeriodoCancelamentos"));
    period->setFixedHeight(75);
    auto* grid = new QGridLayout(period);
    auto* startLabel = new QLabel(str("Data Inicial:"));
    auto* endLabel = new QLabel(str("Data Final"));
    grid->addWidget(startLabel, 0, 0);
    grid->addWidget(endLabel, 0, 1);
    auto makeDate = [](const char* name) {
        auto* edit = named(new QDateEdit, name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edit->setFixedWidth(92);
        // Empty until the reset writes today into it: the lowest date shows as blank.
        edit->setSpecialValueText(QStringLiteral(" "));
        edit->setDate(edit->minimumDate());
        return edit;
    };
    QDateEdit*& start = lib ? ddtDtInicialLiberacoes : ddtDtInicialCancelamentos;
    QDateEdit*& end = lib ? ddtDtFinalLiberacoes : ddtDtFinalCancelamentos;
    start = makeDate(lib ? "ddtDtInicialLiberacoes" : "ddtDtInicialCancelamentos");
    end = makeDate(lib ? "ddtDtFinalLiberacoes" : "ddtDtFinalCancelamentos");
    // Each date is read by its own label, not by the group box's title.
    startLabel->setBuddy(start);
    endLabel->setBuddy(end);
    start->setAccessibleName(str("Data Inicial"));
    end->setAccessibleName(str("Data Final"));
    grid->addWidget(start, 1, 0, Qt::AlignLeft);
    grid->addWidget(end, 1, 1, Qt::AlignLeft);
    body->addSpacing(15);
    body->addWidget(period);

    auto* status = lib
        ? new kv::RadioGroup(str("Status das Liberações"), { str("Não Enviadas"), str("Enviadas") }, 2)
        : new kv::RadioGroup(str("Status dos Cancelamentos"), { str("Não Enviados"), str("Enviados") }, 2);
    status->setObjectName(lib ? QStringLiteral("rdgStatusLiberacoes") : QStringLiteral("rdgStatusCancelamentos"));
    status->setFixedHeight(70);
    (lib ? rdgStatusLiberacoes : rdgStatusCancelamentos) = status;
    body->addSpacing(15);
    body->addWidget(status);
    stack->addSpacing(30);
    stack->addWidget(lib ? sendStrip(btnEnviarListarLiberacoes, QStringLiteral("btnEnviarListarLiberacoes"), 30)
                         : sendStrip(btnEnviarListarCancelamentos, QStringLiteral("btnEnviarListarCancelamentos"), 30));
    stack->addStretch(1);

    // The unit list the listings send; the operator never sees it.
    QLineEdit*& units = lib ? edtLstUnidLib : edtLstUnidCan;
    units = named(new QLineEdit, lib ? "edtLstUnidLib" : "edtLstUnidCan");
    // Numbers only, as the operator would type them: digits. The list the units listing writes
    // into it (commas between the IDs) is the program's own text, which no validator judges.
    units->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), units));
    units->setVisible(false);
    if (lib)
        units->setEnabled(false);
    padded(stack, units);
    return page;
}

QWidget* TmainForm_frm::buildMarkingPage(bool lib)
{
    auto* page = named(new QWidget, lib ? "tstMarcarLiberacoes" : "tstMarcarCancelamentos");
    setTag(page, 0);
    auto* stack = pageStack(page);
    QLabel* idsLabel = stackLabel(stack,
        lib ? str("Lista de Liberações (ID Check-List):") : str("Lista de Cancelamentos (ID Check-List):"));
    QLineEdit*& ids = lib ? edtIdCheckListLiberacores : edtIdCheckListCancelamentos;
    ids = named(new QLineEdit, lib ? "edtIdCheckListLiberacores" : "edtIdCheckListCancelamentos");
    idsLabel->setBuddy(ids);
    ids->setPlaceholderText(str("Informe a lista de IDs conforme exemplo"));
    padded(stack, ids);
    auto* example = padded(stack, new QLabel(str("Ex: 123456,789012,254112")));
    // Its grey is fixed, so is the face it stands on (4.9:1), whatever the system's palette.
    example->setStyleSheet(QStringLiteral("color: #6A6A6A; background-color: #F0F0F0"));
    stack->addSpacing(30);
    QPushButton*& send = lib ? btnEnviarMarcarLiberacoes : btnEnviarMarcarCanc;
    stack->addWidget(
        sendStrip(send, lib ? QStringLiteral("btnEnviarMarcarLiberacoes") : QStringLiteral("btnEnviarMarcarCanc"), 30));
    send->setEnabled(false);
    stack->addStretch(1);
    return page;
}

QWidget* TmainForm_frm::buildLogoutPage()
{
    auto* page = named(new QWidget, "tstLogout");
    setTag(page, 0);
    auto* stack = pageStack(page);
    stack->addSpacing(30);
    stack->addWidget(sendStrip(btnEnviarLogout, QStringLiteral("btnEnviarLogout"), 30));
    stack->addStretch(1);
    return page;
}

QWidget* TmainForm_frm::buildTreePanel()
{
    pnlTreeView = named(loweredPanel(nullptr), "pnlTreeView");
    auto* column = new QVBoxLayout(pnlTreeView);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    ToolBar1 = named(new QToolBar, "ToolBar1");
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setFixedHeight(22);
    auto addButton = [this](const char* name, const QString& hint, int icon, bool showHint) {
        auto* button = named(new QToolButton, name);
        button->setIcon(kv::iconListIcon(icon));
        button->setAutoRaise(true);
        // The hint text is kept on every button; only the first three pop it up.
        button->setProperty("hint", hint);
        // The picture alone says nothing to a screen reader; the hint names the button.
        button->setAccessibleName(hint);
        if (showHint)
            button->setToolTip(hint);
        if (!ToolBar1->actions().isEmpty()) {
            auto* gap = new QWidget;
            gap->setFixedWidth(8);
            ToolBar1->addWidget(gap);
        }
        ToolBar1->addWidget(button);
        return button;
    };
    tbtLimpar = addButton("tbtLimpar", str("Limpar"), kv::IconClear, true);
    tbtExpandir = addButton("tbtExpandir", str("Expandir"), kv::IconExpand, true);
    tbtColapsar = addButton("tbtColapsar", str("Colapsar"), kv::IconCollapse, true);
    tbtAtualizar = addButton("tbtAtualizar", str("Atualizar Árvore"), kv::IconRefreshTree, false);
    column->addWidget(ToolBar1);

    trvArray = named(new kv::JsonTreeView, "trvArray");
    trvArray->setAccessibleName(str("Árvore"));
    trvArray->setHeaderHidden(true);
    trvArray->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvArray->setSelectionBehavior(QAbstractItemView::SelectRows);
    trvArray->setIndentation(19);
    trvArray->setUniformRowHeights(true);
    // Captions are shown whole; a long one scrolls sideways instead of being cut short.
    trvArray->setTextElideMode(Qt::ElideNone);
    trvArray->header()->setStretchLastSection(false);
    trvArray->header()->setDefaultSectionSize(1200);
    QFont treeFont(QStringLiteral("Tahoma"));
    treeFont.setPixelSize(13);
    trvArray->setFont(treeFont);
    // The captions' colours are fixed (navy, black, red, grey), so is what they stand on: a dark
    // system palette leaves them readable.
    QPalette treeColours = trvArray->palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        treeColours.setColor(group, QPalette::Base, Qt::white);
        treeColours.setColor(group, QPalette::AlternateBase, Qt::white);
        treeColours.setColor(group, QPalette::Text, Qt::black);
    }
    trvArray->setPalette(treeColours);
    FTreeModel = new kv::JsonTreeIconModel(trvArray);
    trvArray->setModel(FTreeModel);
    trvArray->setItemDelegate(new kv::TreeItemDelegate(trvArray));
    column->addWidget(trvArray);
    return pnlTreeView;
}

void TmainForm_frm::buildLayout()
{
    kv::TabBarAccessibility::install();
    setWindowTitle(QStringLiteral("Korvantide"));
    setWindowIcon(kv::applicationIcon());
    QFont base(QStringLiteral("Tahoma"));
    base.setPixelSize(11);
    setFont(base);

    Sair2 = menuBar()->addAction(str("Sair"));
    Sair2->setObjectName(QStringLiteral("Sair2"));

    // Left column: the service pages.
    pgcMain = named(new QTabWidget, "pgcMain");
    tstLogin = buildLoginPage();
    tstUnidades = buildUnidadesPage();
    pgcMain->addTab(tstLogin, str("Login"));
    pgcMain->addTab(tstUnidades, str("Unidades"));

    tstLiberacoes = named(new QWidget, "tstLiberacoes");
    setTag(tstLiberacoes, 0);
    pgcLiberacoes = named(new QTabWidget, "pgcLiberacoes");
    tstListarLiberacoes = buildListingPage(true);
    tstMarcarLiberacoes = buildMarkingPage(true);
    pgcLiberacoes->addTab(tstListarLiberacoes, str("Listar"));
    pgcLiberacoes->addTab(tstMarcarLiberacoes, str("Marcar"));
    nestedPages(tstLiberacoes, pgcLiberacoes);
    pgcMain->addTab(tstLiberacoes, str("Liberações"));

    tstCancelamentos = named(new QWidget, "tstCancelamentos");
    setTag(tstCancelamentos, 0);
    pgcCancelamentos = named(new QTabWidget, "pgcCancelamentos");
    tstListarCancelamentos = buildListingPage(false);
    tstMarcarCancelamentos = buildMarkingPage(false);
    pgcCancelamentos->addTab(tstListarCancelamentos, str("Listar"));
    pgcCancelamentos->addTab(tstMarcarCancelamentos, str("Marcar"));
    nestedPages(tstCancelamentos, pgcCancelamentos);
    pgcMain->addTab(tstCancelamentos, str("Cancelamentos"));

    // Screen readers name each row of tabs after what its pages hold.
    pgcMain->setAccessibleName(str("Serviço"));
    pgcLiberacoes->setAccessibleName(str("Liberações"));
    pgcCancelamentos->setAccessibleName(str("Cancelamentos"));

    tstLogout = buildLogoutPage();
    pgcMain->addTab(tstLogout, str("Logout"));

    auto* leftColumn = new QWidget;
    auto* leftLayout = new QVBoxLayout(leftColumn);
    leftLayout->setContentsMargins(0, 6, 0, 0);
    leftLayout->addWidget(pgcMain);

    // Centre: response, result grid and request log.
    pgcCentral = named(new QTabWidget, "pgcCentral");
    tstResponse = named(new QWidget, "tstResponse");
    setTag(tstResponse, TmainForm_frm::kPermanentPageTag);
    auto* responseLayout = new QVBoxLayout(tstResponse);
    responseLayout->setContentsMargins(0, 0, 0, 0);
    m_responseView = new kv::ResponseView(tstResponse);
    m_responseView->setObjectName(QStringLiteral("responseView"));
    responseLayout->addWidget(m_responseView);
    memResponse = m_responseView->pane();
    memResponse->setAccessibleName(str("Resposta JSON"));
    RxGif = m_responseView->busyAnimation();
    pgcCentral->setAccessibleName(str("Resultado"));
    pgcCentral->addTab(tstResponse, str("Resposta JSON"));

    tstDados = named(new QWidget, "tstDados");
    setTag(tstDados, TmainForm_frm::kPermanentPageTag);
    auto* gridLayout = new QVBoxLayout(tstDados);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    cxgLiberacoes = new kv::ResultGrid(kv::ResultGrid::Kind::Liberacoes, cdsLiberacoes, tstDados);
    cxgLiberacoes->setObjectName(QStringLiteral("cxgLiberacoes"));
    cxgCancelamentos = new kv::ResultGrid(kv::ResultGrid::Kind::Cancelamentos, cdsCancelamentos, tstDados);
    cxgCancelamentos->setObjectName(QStringLiteral("cxgCancelamentos"));
    for (kv::ResultGrid* grid : { cxgLiberacoes, cxgCancelamentos })
        grid->setDateSource([this] { return m_env.clock->now().date(); });
    gridLayout->addWidget(cxgLiberacoes);
    gridLayout->addWidget(cxgCancelamentos);
    pgcCentral->addTab(tstDados, str("Grade do Resultado"));

    tstLogAcao = named(new QWidget, "tstLogAcao");
    setTag(tstLogAcao, TmainForm_frm::kPermanentPageTag);
    auto* logLayout = new QVBoxLayout(tstLogAcao);
    logLayout->setContentsMargins(0, 0, 0, 0);
    memLog = new kv::CodePane(tstLogAcao);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setLogMode(true);
    memLog->setAccessibleName(str("Log de Requisições"));
    logLayout->addWidget(memLog);
    pgcCentral->addTab(tstLogAcao, str("Log de Requisições"));
    // Put in the tab row's corner only while it is shown: a corner keeps its room even hidden,
    // and the tabs would then sit behind scroll arrows.
    m_cancelCorner = named(new QPushButton(str("Cancelar"), pgcCentral), "btnCancelarRequisicao");
    m_cancelCorner->setToolTip(str("Cancelar a requisição (Esc)"));
    m_cancelCorner->setFocusPolicy(Qt::NoFocus);
    m_cancelCorner->hide();

    // Three columns with two splitters.
    Splitter1 = named(new QSplitter(Qt::Horizontal), "Splitter1");
    Splitter1->setHandleWidth(8);
    Splitter1->addWidget(pgcCentral);
    Splitter1->addWidget(buildTreePanel());
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({ 389, 218 });
    Splitter8 = named(new QSplitter(Qt::Horizontal), "Splitter8");
    Splitter8->setHandleWidth(8);
    Splitter8->addWidget(leftColumn);
    Splitter8->addWidget(Splitter1);
    Splitter8->setStretchFactor(0, 0);
    Splitter8->setStretchFactor(1, 1);

    auto* central = new QWidget;
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(Splitter8, 1);
    memAux = named(new QPlainTextEdit, "memAux");
    memAux->setLineWrapMode(QPlainTextEdit::NoWrap);
    memAux->setFixedHeight(36);
    memAux->setVisible(false);
    centralLayout->addWidget(memAux);
    setCentralWidget(central);
    // The left column opens at 307 px, or wider when the font on this machine makes the tabs of
    // pgcMain wider than that ("Logout" would otherwise sit behind scroll arrows). Measured now
    // that the tabs have the window's font: before, they had the application's.
    // Every tab counts, also those a session shows later: hidden ones add nothing to the hint.
    const int frame = pgcMain->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pgcMain);
    QTabBar* mainTabs = pgcMain->tabBar();
    int tabsWidth = 0;
    {
        const QSignalBlocker quiet(mainTabs);
        QList<int> hidden;
        for (int i = 0; i < mainTabs->count(); ++i)
            if (!mainTabs->isTabVisible(i)) {
                hidden << i;
                mainTabs->setTabVisible(i, true);
            }
        tabsWidth = mainTabs->sizeHint().width();
        for (int i : std::as_const(hidden))
            mainTabs->setTabVisible(i, false);
    }
    const int leftWidth = std::max(307, tabsWidth + 2 * frame + 4);
    Splitter8->setSizes({ leftWidth, 914 - leftWidth });

    auto* bar = statusBar();
    bar->setObjectName(QStringLiteral("stbTime"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(19);
    stbTimePanel0 = named(new QLabel(str("Tempo de Resposta: 00:00:00:000")), "stbTimePanel0");
    stbTimePanel0->setFixedWidth(200);
    stbTimePanel0->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    stbTimePanel1 = named(new QLabel(str("Token expira em: 00:00:00")), "stbTimePanel1");
    stbTimePanel1->setFixedWidth(150);
    stbTimePanel1->setAlignment(Qt::AlignCenter);
    bar->addWidget(stbTimePanel0);
    bar->addWidget(stbTimePanel1);
    // Confirmations (a file saved, an export) stand beside the panels, which stay in view.
    stbAviso = named(new QLabel, "stbAviso");
    stbAviso->setTextFormat(Qt::PlainText);
    bar->addWidget(stbAviso, 1);
    // What each flow came to, for a screen reader; it takes no room.
    m_announcer = new kv::Announcer(bar);

    // The send buttons show only a picture; their tooltips say what they send.
    const std::pair<QPushButton*, const char*> sendHints[] = {
        { btnEnviarLogin, "Enviar login (Enter)" },
        { btnEnviarUnidades, "Listar unidades" },
        { btnEnviarListarLiberacoes, "Listar liberações (Enter)" },
        { btnEnviarListarCancelamentos, "Listar cancelamentos (Enter)" },
        { btnEnviarMarcarLiberacoes, "Marcar liberações como enviadas" },
        { btnEnviarMarcarCanc, "Marcar cancelamentos como enviados" },
        { btnEnviarLogout, "Enviar logout" },
    };
    for (const auto& [button, hint] : sendHints) {
        button->setToolTip(str(hint));
        button->setAccessibleName(str(hint));
    }

    // The password's eye button is reached with Tab like any button (a click leaves the focus
    // in the edit); every small button shows a ring while it has the focus.
    for (QToolButton* eye : edtSenha->findChildren<QToolButton*>())
        eye->setFocusPolicy(Qt::TabFocus);
    for (QToolButton* button : findChildren<QToolButton*>())
        kv::FocusRing::install(button);

    tmrIniciar = named(new QTimer(this), "tmrIniciar");
    tmrIniciar->setInterval(100);
    tmrRelogio = named(new QTimer(this), "tmrRelogio");
    tmrRelogio->setInterval(1000);
    // Opens maximized; restored, it has the layout's size (menu bar and status bar around its
    // 914 x 506 client area), centred on its screen.
    const QSize normal(914, 506 + 40);
    const QRect screenArea = screen() ? screen()->availableGeometry() : QRect(QPoint(0, 0), normal);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, normal.boundedTo(screenArea.size()), screenArea));
    setWindowState(Qt::WindowMaximized);
}
