#include "present/CodePane.h"

#include "present/ActionGuard.h"
#include "present/JsonLexer.h"
#include "present/PaneAccessibility.h"
#include "present/PaneLoader.h"
#include "present/PlainSearch.h"
#include "service/Utf8.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <utility>


namespace kv {

namespace {
    QFont paneFont()
    {
        const QStringList families = QFontDatabase::families();
        for (const QString& name :
            { QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono") }) {
            if (families.contains(name))
                return QFont(name, 10);
        }
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(10);
        return f;
    }

    // Scintilla does not come through an allocation that fails half-way (its buffers are left
    // inconsistent, and a later call stops the process on an internal assertion), so a large
    // text is only handed over when the memory it will take can be had now: the text, its
    // styles, the growth of both while they are copied in, and the line arrays. The probe
    // is only reserved, never written, so it costs no memory of its own.
    constexpr std::size_t RoomCheckBytes = std::size_t(4) << 20;

    void ensureRoomFor(std::size_t bytes, std::size_t lines)
    {
        if (bytes < RoomCheckBytes)
            return;
        const std::size_t need = 3 * bytes + 24 * lines + RoomCheckBytes;
        void* probe = std::malloc(need);
        if (!probe)
            throw std::bad_alloc();
        std::free(probe);
    }
    void ensureRoomFor(const char* text, std::size_t bytes)
    {
        if (bytes >= RoomCheckBytes)
            ensureRoomFor(bytes, std::size_t(std::count(text, text + bytes, '\n')) + 1);
    }

    // Our own change to the text, for as long as the scope lasts: the pane does not report it
    // as the operator's.
    struct InternalChange : QScopedValueRollback<int> {
        explicit InternalChange(int& depth)
            : QScopedValueRollback<int>(depth, depth + 1)
        {
        }
    };

    // Scintilla refuses every change, ours included, while read-only: writable for the scope.
    auto writableFor(QsciScintilla* pane)
    {
        const bool wasReadOnly = pane->isReadOnly();
        if (wasReadOnly)
            pane->setReadOnly(false);
        return qScopeGuard([pane, wasReadOnly] {
            if (wasReadOnly)
                pane->setReadOnly(true);
        });
    }
    struct WritableScope {
        explicit WritableScope(QsciScintilla* pane)
            : restore(writableFor(pane))
        {
        }
        decltype(writableFor(nullptr)) restore;
    };
} // namespace

CodePane::CodePane(QWidget* parent)
    : QsciScintilla(parent)
{
    PaneAccessibility::watch(this);
    setUtf8(true);
    setEolMode(EolUnix);
    const QFont font = paneFont();
    setFont(font);
    m_lexer = new JsonLexer(font, this);
    setLexer(m_lexer);

    setWrapMode(WrapNone);
    setEdgeMode(EdgeNone);
    setAutoIndent(false);
    setFolding(NoFoldStyle);
    setAutoCompletionSource(AcsNone);
    setBraceMatching(NoBraceMatch);
    setIndentationsUseTabs(false);
    setTabWidth(4);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);

    setCaretLineVisible(true);
    setCaretLineBackgroundColor(QColor(0xF0, 0xFB, 0xFF));
    SendScintilla(SCI_SETCARETLINEVISIBLEALWAYS, 1UL);
    // Scintilla 3 has no text colour for the caret line (that came with element colours in
    // Scintilla 5); an indicator that recolours the text it covers, kept on the caret's line,
    // draws it black. A selection still draws its own white.
    SendScintilla(SCI_INDICSETSTYLE, static_cast<unsigned long>(CaretLineTextIndicator),
        static_cast<long>(INDIC_TEXTFORE));
    SendScintilla(SCI_INDICSETFORE, static_cast<unsigned long>(CaretLineTextIndicator), QColor(Qt::black));
    // The caret shows while the pane has the focus (Scintilla draws none without it), steady,
    // so that the operator and a magnifier see where it is.
    setCaretWidth(1);
    SendScintilla(SCI_SETCARETPERIOD, 0UL);

    setSelectionBackgroundColor(QColor(0x00, 0x00, 0x80));
    setSelectionForegroundColor(QColor(0xFF, 0xFF, 0xFF));

    // Scintilla margins take one colour: the middle of the #7DA5E0 to #CBE1FC shading.
    setMarginsFont(font);
    setMarginsBackgroundColor(QColor(0xA4, 0xC3, 0xEE));
    setMarginsForegroundColor(Qt::black);
    setMarginType(0, NumberMargin);
    setMarginLineNumbers(0, true);
    updateNumberMarginWidth();
    setMarginMarkerMask(0, 0);
    // The caret line's marker in the second margin is painted by the pane itself (see
    // paintEvent): a Scintilla marker takes a slot for every line of the text.
    setMarginType(1, SymbolMargin);
    setMarginWidth(1, 12);
    setMarginMarkerMask(1, 0);
    setMarginSensitivity(1, false);

    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);

    connect(this, &QsciScintilla::textChanged, this, &CodePane::onTextChanged);
    connect(this, &QsciScintilla::cursorPositionChanged, this, [this] { updateLineMarker(); });
    updateLineMarker();
}

void CodePane::setLogMode(bool on)
{
    setReadOnly(on);
}

void CodePane::appendText(const QString& text)
{
    QStringList lines;
    QString current;
    for (const QChar ch : text) {
        if (ch == u'\r') {
            lines.append(current);
            current.clear();
        } else if (ch == u'\t') {
            current.append(QStringLiteral("    "));
        } else if (ch != u'\n') {
            current.append(ch);
        }
    }
    lines.append(current);
    appendLines(lines);
}

void CodePane::appendLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QByteArray bytes = lines.join(u'\n').toUtf8();
    if (!m_empty)
        bytes.prepend('\n');
    insertUtf8AtEnd(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    m_empty = false;
    updateLineMarker();
    updateNumberMarginWidth();
    notify();
}

void CodePane::appendUtf8Text(std::string_view utf8)
{
    std::string bytes;
    bytes.reserve(utf8.size() + 1);
    if (!m_empty)
        bytes += '\n';
    for (const char c : utf8) {
        if (c == '\r')
            bytes += '\n';
        else if (c == '\t')
            bytes.append(4, ' ');
        else if (c != '\n')
            bytes += c;
    }
    insertUtf8AtEnd(bytes);
    m_empty = false;
    updateLineMarker();
    updateNumberMarginWidth();
    notify();
}

void CodePane::insertUtf8AtEnd(std::string_view utf8)
{
    const QScopedValueRollback internal(m_internal, m_internal + 1);
    const auto writable = writableFor(this);
    ensureRoomFor(utf8.data(), utf8.size());
    SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
    SendScintilla(SCI_APPENDTEXT, uintptr_t(utf8.size()), utf8.data());
    throwIfOutOfMemory();
}

void CodePane::throwIfOutOfMemory()
{
    const long status = SendScintilla(SCI_GETSTATUS);
    if (status == SC_STATUS_BADALLOC || status == SC_STATUS_FAILURE) {
        SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
        throw std::bad_alloc();
    }
}

void CodePane::setPlainText(bool plain)
{
    if (m_lexer->isPlain() == plain)
        return;
    m_lexer->setPlain(plain);
    if (length() > 0)
        recolor();
}

bool CodePane::isPlainText() const { return m_lexer->isPlain(); }

void CodePane::setLinesUtf8(std::string&& utf8)
{
    // Released once the pane holds its own copy.
    const std::string bytes = std::move(utf8);
    setLinesUtf8(bytes);
}

void CodePane::setLinesUtf8(std::size_t bytes, std::size_t lines, const TextMaker& make, bool plain)
{
    if (bytes >= LoadAsideBytes) {
        const InternalChange internal(m_internal);
        if (loadAside(bytes, lines, make, plain)) {
            m_empty = false;
            startAtLeftEdge();
            updateLineMarker();
            updateNumberMarginWidth();
            notify();
            return;
        }
    }
    // Small, or no worker to load it on: made whole here, and loaded as such.
    std::string text;
    text.reserve(bytes);
    make([&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
    setLinesUtf8(text);
}

void CodePane::setLinesUtf8(const std::string& bytes)
{
    const InternalChange internal(m_internal);
    const TextMaker whole = [&bytes](const std::function<bool(std::string_view)>& put) { return put(bytes); };
    if (bytes.size() < LoadAsideBytes
        || !loadAside(bytes.size(), std::size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1, whole)) {
        if (std::size_t(length()) >= LoadAsideBytes || documentHeld() || !keepsStyles())
            showDocument(nullptr); // rather than deleting millions of lines below, or held text
        WritableScope writable(this);
        // Undo history of a bulk replacement would double the memory of large answers.
        SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
        // Every insertion is reported to the widget, which turns the whole inserted text into a
        // QString for assistive technology: for an answer of tens of megabytes that costs more
        // than the insertion itself. Nobody reads it unless an accessibility client is active;
        // our own change needs no report (textChanged is ignored here anyway).
        const bool silent = !QAccessible::isActive();
        const long mask = silent ? SendScintilla(SCI_GETMODEVENTMASK) : 0;
        // Restored however the load ends, a failed allocation included.
        struct Restore {
            CodePane* pane;
            bool silent;
            long mask;
            ~Restore()
            {
                if (silent)
                    pane->SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
                pane->SendScintilla(SCI_EMPTYUNDOBUFFER);
                pane->SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
            }
        } restore { this, silent, mask };
        if (silent)
            SendScintilla(SCI_SETMODEVENTMASK, 0UL);
        SendScintilla(SCI_CLEARALL);
        m_empty = true;
        ensureRoomFor(bytes.data(), bytes.size());
        SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
        SendScintilla(SCI_APPENDTEXT, uintptr_t(bytes.size()), bytes.data());
        const long status = SendScintilla(SCI_GETSTATUS);
        if (status == SC_STATUS_BADALLOC || status == SC_STATUS_FAILURE) {
            // Whatever part of the text got in is of no use; the memory goes back at once.
            SendScintilla(SCI_CLEARALL);
            updateLineMarker();
            throwIfOutOfMemory();
        }
    }
    m_empty = bytes.empty();
    startAtLeftEdge();
    updateLineMarker();
    updateNumberMarginWidth();
    notify();
}

void CodePane::startAtLeftEdge()
{
    // A new text is read from its start: the sideways scroll of the last one would show blanks.
    SendScintilla(SCI_SETXOFFSET, 0UL);
    // The scroll bar too: a pane hidden meanwhile (busy) would take its old place back from it.
    horizontalScrollBar()->setValue(0);
}

bool CodePane::keepsStyles() const { return !(SendScintilla(SCI_GETDOCUMENTOPTIONS) & SC_DOCUMENTOPTION_STYLES_NONE); }

bool CodePane::loadAside(std::size_t bytes, std::size_t lines, const TextMaker& make, bool plain)
{
    // A large text is loaded into a new document on a worker thread (see PaneLoader) while
    // this thread waits and beats; the pane then shows the new document.
    auto refuse = [this] {
        // The pane is left empty, as after a load that ran out of memory here.
        if (length() > 0)
            showDocument(nullptr);
        m_empty = true;
        updateLineMarker();
        throw std::bad_alloc();
    };
    // Only when the memory can be had now: an allocation failing half-way would leave the
    // document inconsistent (see ensureRoomFor).
    try {
        ensureRoomFor(bytes, lines);
    } catch (const std::bad_alloc&) {
        refuse();
    }
    const PaneLoad load = loadDocumentAside(*this, bytes, make, m_beat, plain);
    if (load.outcome == PaneLoad::Outcome::OutOfMemory)
        refuse();
    if (load.outcome == PaneLoad::Outcome::LoadHere)
        return false;
    showDocument(load.document);
    return true;
}

void CodePane::showDocument(void* document)
{
    // Scintilla keeps some settings with the document rather than the view: they are carried
    // over. Showing a document and marking its caret line each take time in proportion to its
    // lines (and letting a large one go, to its size): a tenth of a second for millions, with
    // nothing to beat inside.
    struct Carried {
        unsigned get;
        unsigned set;
        long value;
    };
    Carried carried[] = {
        { SCI_GETCODEPAGE, SCI_SETCODEPAGE, 0 },
        { SCI_GETEOLMODE, SCI_SETEOLMODE, 0 },
        { SCI_GETTABWIDTH, SCI_SETTABWIDTH, 0 },
        { SCI_GETUSETABS, SCI_SETUSETABS, 0 },
        { SCI_GETINDENT, SCI_SETINDENT, 0 },
        { SCI_GETLINEENDTYPESALLOWED, SCI_SETLINEENDTYPESALLOWED, 0 },
        { SCI_GETLEXER, SCI_SETLEXER, 0 },
        { SCI_GETREADONLY, SCI_SETREADONLY, 0 },
    };
    for (Carried& c : carried)
        c.value = SendScintilla(c.get);
    auto characters = [this](unsigned msg) {
        QByteArray chars(int(SendScintilla(msg, 0UL, static_cast<char*>(nullptr))), Qt::Uninitialized);
        SendScintilla(msg, 0UL, chars.data());
        return chars;
    };
    const QByteArray word = characters(SCI_GETWORDCHARS);
    const QByteArray white = characters(SCI_GETWHITESPACECHARS);
    const QByteArray punctuation = characters(SCI_GETPUNCTUATIONCHARS);

    m_beat.ahead();
    // No document: the view makes a new, empty one of its own.
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    m_lexer->forgetGaps();
    if (document)
        SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document); // the pane holds it now
    for (const Carried& c : carried)
        SendScintilla(c.set, static_cast<unsigned long>(c.value));
    SendScintilla(SCI_SETWORDCHARS, 0UL, word.constData());
    SendScintilla(SCI_SETWHITESPACECHARS, 0UL, white.constData());
    SendScintilla(SCI_SETPUNCTUATIONCHARS, 0UL, punctuation.constData());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    m_beat.ahead();
}

void CodePane::clearLines()
{
    const bool hadContent = !m_empty || length() > 0;
    {
        const QScopedValueRollback internal(m_internal, m_internal + 1);
        if (std::size_t(length()) >= LoadAsideBytes || documentHeld() || !keepsStyles()) {
            // Deleting millions of lines one by one takes a while; a new empty document does not.
            // A held document is left as it is to its reader; a plain one would not colour
            // what comes next.
            showDocument(nullptr);
        } else {
            const auto writable = writableFor(this);
            SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
            SendScintilla(SCI_CLEARALL);
            SendScintilla(SCI_EMPTYUNDOBUFFER);
            SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
        }
    }
    m_empty = true;
    startAtLeftEdge();
    updateLineMarker();
    updateNumberMarginWidth();
    if (hadContent)
        notify();
}

void CodePane::resetClear()
{
    setPlainText(false);
    const int depth = m_updateDepth;
    m_updateDepth = 1; // silence clearLines; the reset notifies exactly once below
    clearLines();
    m_updateDepth = depth;
    notify();
}

void CodePane::beginUpdate()
{
    if (m_updateDepth++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void CodePane::endUpdate()
{
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0) {
        viewport()->setUpdatesEnabled(true);
        viewport()->update();
    }
}

int CodePane::lineCount() const { return m_empty ? 0 : lines(); }

QString CodePane::lineAt(int index) const
{
    if (index < 0 || index >= lineCount())
        return QString();
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(index));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(index));
    const char* text = reinterpret_cast<const char*>(
        SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    return text ? QString::fromUtf8(text, end - start) : QString();
}

QStringList CodePane::allLines() const
{
    if (m_empty)
        return {};
    const char* text = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    const QString all = QString::fromUtf8(text, length());
    QStringList out = all.split(u'\n');
    // Lines end where the pane ends them, at CR LF, LF or a CR alone, so the lines saved and
    // counted are the lines shown; a bare CR never stays inside a line.
    for (qsizetype i = 0; i < out.size(); ++i) {
        QString& line = out[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.contains(u'\r'))
            continue;
        const QStringList pieces = line.split(u'\r');
        out[i] = pieces.first();
        for (qsizetype k = 1; k < pieces.size(); ++k)
            out.insert(i + k, pieces.at(k));
        i += pieces.size() - 1;
    }
    return out;
}

bool CodePane::readUtf8Blocks(const std::function<bool(const char*, std::size_t)>& take, std::size_t blockBytes) const
{
    if (m_empty)
        return true;
    const long total = length();
    const long block = long(std::max<std::size_t>(1, std::min<std::size_t>(blockBytes, 1UL << 30)));
    for (long pos = 0; pos < total; pos += block) {
        const long n = std::min(block, total - pos);
        // Moves the editor's gap out of the way at most once; no copy of the text is made.
        const char* text = reinterpret_cast<const char*>(
            SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos), n));
        if (!text || !take(text, std::size_t(n)))
            return false;
    }
    return true;
}

bool CodePane::findPlain(const QString& text, bool caseSensitive, bool wholeWord, bool forward, long from,
    long* matchStart, long* matchEnd) const
{
    const QByteArray needle = text.toUtf8();
    const long total = length();
    if (needle.isEmpty() || total == 0)
        return false;
    const auto* buf = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    if (!buf)
        return false;
    const unsigned long flags = (caseSensitive ? SCFIND_MATCHCASE : 0) | (wholeWord ? SCFIND_WHOLEWORD : 0);
    // The editor's judgement of one place: a match of its own that begins exactly there.
    const PlainSearch::Judge editorMatch = [&](long at, long limit) -> long {
        const long window = std::min(limit, at + 4 * long(needle.size()) + 4);
        SendScintilla(SCI_SETSEARCHFLAGS, flags);
        SendScintilla(SCI_SETTARGETSTART, static_cast<unsigned long>(at));
        SendScintilla(SCI_SETTARGETEND, static_cast<unsigned long>(window));
        const long pos = SendScintilla(SCI_SEARCHINTARGET, static_cast<unsigned long>(needle.size()),
            needle.constData());
        return pos == at ? SendScintilla(SCI_GETTARGETEND) : -1;
    };
    const PlainSearch search { std::string_view(needle.constData(), std::size_t(needle.size())), caseSensitive,
        wholeWord, forward };
    return search.find(std::string_view(buf, std::size_t(total)), from, editorMatch, matchStart, matchEnd);
}

void CodePane::selectMatch(long start, long end)
{
    const long first = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    const long last = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(end));
    for (long line = first; line <= last; ++line)
        SendScintilla(SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(line));
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(start), end);
}

QString CodePane::wholeText() const
{
    if (m_empty)
        return QString();
    return allLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

bool CodePane::hasVisibleText() const
{
    const long total = length();
    constexpr long chunk = 65536;
    for (long pos = 0; pos < total; pos += chunk) {
        const long n = std::min(chunk, total - pos);
        const auto* text = reinterpret_cast<const unsigned char*>(
            SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos), n));
        if (!text)
            return false;
        for (long i = 0; i < n; ++i) {
            if (text[i] > ' ')
                return true;
        }
    }
    return false;
}

void CodePane::onTextChanged()
{
    if (m_internal > 0)
        return;
    // The operator's edit: a pane emptied by hand holds no lines, anything typed makes lines.
    m_empty = length() == 0;
    updateLineMarker();
    updateNumberMarginWidth();
    notify();
}

void CodePane::notify()
{
    if (m_updateDepth == 0)
        emit contentChanged();
}

QMenu* CodePane::buildContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const bool writable = !isReadOnly();
    const bool selected = hasSelectedText();
    QAction* a = menu->addAction(QStringLiteral("Desfazer"), this, [this] { guardAction(this, [this] { undo(); }); });
    a->setEnabled(writable && isUndoAvailable());
    a = menu->addAction(QStringLiteral("Refazer"), this, [this] { guardAction(this, [this] { redo(); }); });
    a->setEnabled(writable && isRedoAvailable());
    menu->addSeparator();
    a = menu->addAction(QStringLiteral("Recortar"), this, [this] { guardAction(this, [this] { cut(); }); });
    a->setEnabled(writable && selected);
    a = menu->addAction(QStringLiteral("Copiar"), this, [this] { guardAction(this, [this] { copy(); }); });
    a->setEnabled(selected);
    a = menu->addAction(QStringLiteral("Colar"), this, [this] { guardAction(this, [this] { paste(); }); });
    a->setEnabled(writable);
    a = menu->addAction(QStringLiteral("Apagar"), this,
        [this] { guardAction(this, [this] { removeSelectedText(); }); });
    a->setEnabled(writable && selected);
    menu->addSeparator();
    a = menu->addAction(QStringLiteral("Selecionar Tudo"), this,
        [this] { guardAction(this, [this] { selectAll(); }); });
    a->setEnabled(length() > 0);
    return menu;
}

void CodePane::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void CodePane::paintEvent(QPaintEvent* event)
{
    // Lines that a large styling request skipped get their colours as they come into view.
    if (m_lexer)
        m_lexer->styleGapsInView();
    QsciScintilla::paintEvent(event);
    paintLineMarker(event->rect());
}

bool CodePane::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }

void CodePane::keyPressEvent(QKeyEvent* event)
{
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        QWidget::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    // A copy or a paste of a very large text may run out of memory: reported, never thrown
    // through the event system.
    guardAction(this, [&] { QsciScintilla::keyPressEvent(event); });
}

QMimeData* CodePane::toMimeData(const QByteArray& text, bool) const
{
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(text));
    return data;
}

bool CodePane::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

QByteArray CodePane::fromMimeData(const QMimeData* source, bool& rectangular) const
{
    rectangular = false;
    return source->text().toUtf8();
}

void CodePane::dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void CodePane::dragMoveEvent(QDragMoveEvent* event) { event->ignore(); }
void CodePane::dropEvent(QDropEvent* event) { event->ignore(); }

} // namespace kv
