#include "present/ActionGuard.h"

#include "present/Dialogs.h"
#include "service/Failure.h"
#include "service/JsonText.h"

#include <QWidget>

#include <cstdio>

namespace kv {

void reportActionFailure(QWidget* parent, std::exception_ptr error) noexcept
{
    const Failure failure = failureFrom(error);
    try {
        const QString title = parent && parent->window() ? parent->window()->windowTitle() : QString();
        // A message may carry the service's text: a long one is cut, as everywhere it is shown.
        Dialogs::critical(parent, title,
            QStringLiteral("Não foi possível concluir a ação: ") + shownText(failure.message()));
    } catch (...) {
        // Not even the box could be shown; the window goes on regardless.
        std::fprintf(stderr, "korvantide: an action failed: %s\n", failure.what());
    }
}

} // namespace kv
