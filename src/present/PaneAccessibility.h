#pragma once

class QsciScintillaBase;

namespace kv {

class CodePane;

// What assistive technologies (screen readers, magnifiers) see of a code pane.
//
// The editor library's own accessible text interface counts characters from the start of the
// text on every caret move and every query (about a second a move near the end of a large
// answer), answers every character's extents with the first character's, and ends the process
// when asked for the extents at the end of the text. The panes answer with an interface of
// their own instead: offsets are UTF-16 code units, as in Qt's text widgets; an offset is
// turned into a place in the text through the editor's line index (a search over lines) and a
// walk within one line, so that no query passes over the text from its start and every offset,
// in range or not, gets a well-formed answer.
//
// Until an assistive technology is active a pane answers with a plain widget interface that
// keeps no account of the caret: Qt makes a widget's interface on its first focus change even
// when nobody listens.
namespace PaneAccessibility {
    // Installs the factory (once) and sends the pane's text, caret and selection changes to
    // assistive technologies while one is active.
    void watch(CodePane* pane);
} // namespace PaneAccessibility

} // namespace kv
