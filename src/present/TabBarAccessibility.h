#pragma once

namespace kv {

// What assistive technologies see of a tab bar: only the tabs the operator can see. A hidden
// tab (a page the session has not opened yet) is neither listed nor pressable, so a screen
// reader can neither announce it nor open its page behind the window's back.
namespace TabBarAccessibility {
    // Installs the factory for every QTabBar (once).
    void install();
} // namespace TabBarAccessibility

} // namespace kv
