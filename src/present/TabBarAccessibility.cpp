/*
 * Gives Qt an accessibility interface for tab bars whose children are the shown tabs alone.
 * install() registers make() as a factory, which Qt asks when it needs the interface of a QTabBar.
 * TabBarInterface translates between positions among the shown tabs and indices of the bar, and
 * creates a TabButton for a tab on first demand. The buttons belong to Qt's accessibility cache;
 * the bar's interface keeps their ids and deletes them when it goes. A button holds just the bar
 * and an index, so its answers are read from the bar at the time of asking.
 */
#include "present/TabBarAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <QWindow>

#include <map>

namespace kv {

namespace {

    // Removing the '&' shifts the next character into place i, and the loop's step then passes
    // over it unread. So "&Save && Close" becomes "Save & Close".
    QString stripMnemonic(QString text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('&'))
                text.remove(i, 1); // "&&" leaves one '&', skipped by the next step
        }
        return text;
    }

    // tabAt() gives -1 where there is no tab, and a held index can outlive its tab, so the range
    // is checked before the bar is asked about visibility.
    bool tabShown(const QTabBar* bar, int index)
    {
        return bar && index >= 0 && index < bar->count() && bar->isTabVisible(index);
    }

    // One tab as a page-tab node. The QPointer turns null when the bar is destroyed, so an
    // interface still held then reports itself invalid instead of reaching a dead widget. The
    // index names a place, not a page: after tabs move, it describes whichever tab stands there.
    class TabButton : public QAccessibleInterface, public QAccessibleActionInterface {
    public:
        TabButton(QTabBar* bar, int index)
            : m_bar(bar)
            , m_index(index)
        {
        }

        bool isValid() const override { return m_bar && m_index < m_bar->count(); }
        // A tab is no QObject of its own, which is why tab() registers this interface by id.
        QObject* object() const override { return nullptr; }
        QWindow* window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
        QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar); }
        QAccessibleInterface* child(int) const override { return nullptr; }
        int childCount() const override { return 0; }
        int indexOfChild(const QAccessibleInterface*) const override { return -1; }
        QAccessibleInterface* childAt(int, int) const override { return nullptr; }
        QAccessible::Role role() const override { return QAccessible::PageTab; }
        void setText(QAccessible::Text, const QString&) override { }

        QString text(QAccessible::Text t) const override
        {
            if (!isValid())
                return {};
            switch (t) {
            case QAccessible::Name:
                return stripMnemonic(m_bar->tabText(m_index));
            case QAccessible::Description:
                return m_bar->tabToolTip(m_index);
            default:
                return {};
            }
        }

        QAccessible::State state() const override
        {
            QAccessible::State s;
            if (!isValid()) {
                s.invalid = true;
                return s;
            }
            s.focusable = true;
            s.selectable = true;
            s.selected = m_bar->currentIndex() == m_index;
            // Keyboard focus belongs to the bar as a whole; its current tab stands for it.
            s.focused = s.selected && m_bar->hasFocus();
            s.invisible = !m_bar->isVisible() || !tabShown(m_bar, m_index);
            s.disabled = !m_bar->isEnabled() || !m_bar->isTabEnabled(m_index);
            return s;
        }

        QRect rect() const override
        {
            if (!isValid() || !tabShown(m_bar, m_index))
                return {};
            // tabRect() is in the bar's coordinates while accessibility clients expect screen
            // ones, so the corner is mapped and the size kept.
            const QRect r = m_bar->tabRect(m_index);
            return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
        }

        void* interface_cast(QAccessible::InterfaceType type) override
        {
            return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
        }

        QStringList actionNames() const override
        {
            return pressable() ? QStringList { pressAction() } : QStringList();
        }

        void doAction(const QString& name) override
        {
            // Checked again here, since the tab may have been hidden or disabled after
            // actionNames() listed the press.
            if (name == pressAction() && pressable())
                m_bar->setCurrentIndex(m_index);
        }

        QStringList keyBindingsForAction(const QString&) const override { return {}; }

    private:
        bool pressable() const
        {
            return isValid() && tabShown(m_bar, m_index) && m_bar->isEnabled() && m_bar->isTabEnabled(m_index);
        }

        QPointer<QTabBar> m_bar;
        int m_index;
    };

    // The tab bar lists its shown tabs in order; the hidden ones are left out.
    class TabBarInterface : public QAccessibleWidget {
    public:
        explicit TabBarInterface(QTabBar* bar)
            : QAccessibleWidget(bar, QAccessible::PageTabList)
        {
        }

        ~TabBarInterface() override
        {
            // Qt's cache owns the buttons; without this they would stay registered after the bar's
            // interface is gone.
            for (const auto& [index, id] : m_tabs)
                QAccessible::deleteAccessibleInterface(id);
        }

        // Named as its tab widget is, unless it has a name of its own.
        QString text(QAccessible::Text t) const override
        {
            QString own = QAccessibleWidget::text(t);
            if (t == QAccessible::Name && own.isEmpty() && bar()->parentWidget())
                own = bar()->parentWidget()->accessibleName();
            return own;
        }

        int childCount() const override
        {
            int n = 0;
            for (int i = 0; i < bar()->count(); ++i)
                n += tabShown(bar(), i) ? 1 : 0;
            return n;
        }

        // The position counts shown tabs only. With tabs 0 to 3 and tab 1 hidden, child(1) passes
        // tab 0, skips tab 1 and returns tab 2; a position past the last shown tab gives null.
        QAccessibleInterface* child(int position) const override
        {
            if (position < 0)
                return nullptr;
            for (int i = 0; i < bar()->count(); ++i) {
                if (!tabShown(bar(), i))
                    continue;
                if (position-- == 0)
                    return tab(i);
            }
            return nullptr;
        }

        // The inverse of child(), without creating anything: a shown tab that has no entry in
        // m_tabs cannot be the one asked for, but it still counts as a position.
        int indexOfChild(const QAccessibleInterface* child) const override
        {
            int position = 0;
            for (int i = 0; i < bar()->count(); ++i) {
                if (!tabShown(bar(), i))
                    continue;
                const auto found = m_tabs.find(i);
                if (found != m_tabs.end() && QAccessible::accessibleInterface(found->second) == child)
                    return position;
                ++position;
            }
            return -1;
        }

        QAccessibleInterface* childAt(int x, int y) const override
        {
            const QPoint p = bar()->mapFromGlobal(QPoint(x, y));
            const int index = bar()->tabAt(p);
            return tabShown(bar(), index) ? tab(index) : nullptr;
        }

    private:
        QTabBar* bar() const { return static_cast<QTabBar*>(object()); }

        // Gives the same interface for an index as long as Qt's cache holds it, which lets
        // indexOfChild() compare pointers. An id whose interface is gone is erased first, because
        // emplace() would leave the old entry in place.
        QAccessibleInterface* tab(int index) const
        {
            auto found = m_tabs.find(index);
            if (found != m_tabs.end()) {
                if (QAccessibleInterface* iface = QAccessible::accessibleInterface(found->second))
                    return iface;
                m_tabs.erase(found);
            }
            auto* iface = new TabButton(bar(), index);
            m_tabs.emplace(index, QAccessible::registerAccessibleInterface(iface));
            return iface;
        }

        // Bar index to interface id; mutable because the const queries fill it.
        mutable std::map<int, QAccessible::Id> m_tabs;
    };

    // Qt tries the class names along the object's inheritance chain, so a subclass of QTabBar
    // arrives here under its base's name too. Null leaves any other class to the other factories.
    QAccessibleInterface* make(const QString& key, QObject* object)
    {
        if (key == QLatin1String("QTabBar") && object && object->isWidgetType())
            return new TabBarInterface(static_cast<QTabBar*>(object));
        return nullptr;
    }

} // namespace

void TabBarAccessibility::install()
{
    // Initialising the static runs the lambda on the first call only.
    static const bool installed = [] {
        QAccessible::installFactory(&make);
        return true;
    }();
    (void)installed;
}

} // namespace kv
