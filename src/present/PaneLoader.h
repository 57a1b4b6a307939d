#pragma once

#include "service/Beat.h"

#include <cstddef>
#include <functional>
#include <string_view>

class QsciScintilla;

namespace kv {

// Scintilla's document loader, used for large texts: a new document is asked for and filled
// on a worker thread while the window's thread waits (beating, so the busy animation moves);
// the pane then shows it. The text is made there too, a piece at a time, straight into the
// document, whose buffers are allocated at their final size first: filled piece by piece from
// empty, they would be copied and lie twice in memory each time they grew.
struct PaneLoad {
    enum class Outcome {
        Loaded, // `document` holds the text, to be shown by the pane (which then owns it)
        LoadHere, // no thread or no loader could be had: the caller loads the text itself
        OutOfMemory, // nothing was made; the memory could not be had
    };
    Outcome outcome = Outcome::LoadHere;
    void* document = nullptr;
};

// `make` hands each piece of the text, in order, to the function it is given; it runs on the
// worker thread. The editor's view is not touched meanwhile. A `plain` document keeps no
// styles: its text shows uncoloured, and costs no style byte per byte of text.
PaneLoad loadDocumentAside(QsciScintilla& editor, std::size_t bytes,
    const std::function<bool(const std::function<bool(std::string_view)>&)>& make, const Beat& beat,
    bool plain = false);

} // namespace kv
