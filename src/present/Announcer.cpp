/*
 * Makes a text audible to a screen reader through a widget that draws nothing. The constructor
 * registers a factory that gives each announcer its own accessible interface; announce() stores
 * the text and sends events, and the interface hands the stored text out as the widget's name. The
 * static helpers are independent of that state: they turn plain lines, or the end of a pane, into
 * text fit for speaking.
 */
#include "present/Announcer.h"

#include "present/CodePane.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace kv {

namespace {

    class AnnouncerAccessible : public QAccessibleWidget {
    public:
        explicit AnnouncerAccessible(Announcer* announcer)
            : QAccessibleWidget(announcer, QAccessible::Notification)
        {
        }

        QString text(QAccessible::Text t) const override
        {
            // Read from the widget at each query, so the name is the latest announcement and needs
            // no copy here.
            if (t == QAccessible::Name)
                return static_cast<const Announcer*>(object())->text();
            return QAccessibleWidget::text(t);
        }

        QAccessible::State state() const override
        {
            QAccessible::State s = QAccessibleWidget::state();
            // It takes no room, yet it is there to be read.
            s.offscreen = false;
            s.focusable = false;
            return s;
        }
    };

    QAccessibleInterface* announcerFactory(const QString& className, QObject* object)
    {
        // Qt offers this factory other classes too; null leaves those to their usual interface.
        if (className == QLatin1String("kv::Announcer") && object && object->isWidgetType())
            return new AnnouncerAccessible(static_cast<Announcer*>(object));
        return nullptr;
    }

} // namespace

Announcer::Announcer(QWidget* parent)
    : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(announcerFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

void Announcer::announce(const QString& text)
{
    // Stored before any event goes out: the events carry no text, so a reader reacting to one asks
    // for the name and must find the new one.
    m_text = text;
    ++m_count;
    emit announced(text);
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QString Announcer::joinLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        // The text is not empty here, which back() requires. " Erro 401 ", "" and "Tente!" join as
        // "Erro 401. Tente!".
        const QChar last = t.back();
        if (last != u'.' && last != u'!' && last != u'?' && last != u':')
            t += u'.';
        out << t;
    }
    return out.join(u' ');
}

QStringList Announcer::lastWords(const CodePane& pane, int lines)
{
    QStringList found;
    const int count = pane.lineCount();
    // Walks upwards from the end: a pane of 200 lines is read from index 199 down to 150 at most.
    for (int i = count - 1; i >= 0 && i >= count - 50 && found.size() < lines; --i) {
        QString line = pane.lineAt(i).left(400);
        line.replace(QStringLiteral("\":\""), QStringLiteral("\": \"")); // "name":"value" reads as name: value
        QString words;
        words.reserve(line.size());
        for (const QChar ch : std::as_const(line)) {
            if (ch == u'"' || ch == u'{' || ch == u'}' || ch == u'[' || ch == u']')
                continue;
            words += ch;
        }
        words = words.trimmed();
        // Trailing commas go after the trim, so `"status": 401,` ends up as `status: 401`.
        while (words.endsWith(u','))
            words.chop(1);
        bool hasWord = false;
        for (const QChar ch : std::as_const(words))
            hasWord = hasWord || ch.isLetterOrNumber();
        // A line such as `},` has no letter or digit and does not count towards `lines`.
        // Prepending restores the pane's order.
        if (hasWord)
            found.prepend(words.left(200).trimmed());
    }
    return found;
}

} // namespace kv
