#pragma once

#include <exception>
#include <utility>

class QWidget;

namespace kv {

// Reports an exception that reached the boundary of an operator action (a click, a key, a
// menu entry) in an error box: "Não foi possível concluir a ação: " and what went wrong
// (e.g. "memória insuficiente"). Never throws.
void reportActionFailure(QWidget* parent, std::exception_ptr error) noexcept;

// Runs an operator action. Nothing may leave a Qt slot or event handler (the process would
// end), so whatever the action throws is reported instead and the window goes on.
template <typename F> void guardAction(QWidget* parent, F&& action) noexcept
{
    try {
        std::forward<F>(action)();
    } catch (...) {
        reportActionFailure(parent, std::current_exception());
    }
}

// The same, made into a slot for a menu entry or a signal.
template <typename F> auto guarded(QWidget* parent, F action)
{
    return [parent, action] { guardAction(parent, action); };
}

} // namespace kv
