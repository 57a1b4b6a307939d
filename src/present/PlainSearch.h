#pragma once

#include <functional>
#include <string_view>

namespace kv {

// The search of a plain text (not a regular expression) in a UTF-8 text, as the response
// pane's find runs it, over bytes and without the editor: the text is scanned for the places
// where a match can begin (memchr, memmem and a sixteen-byte compare of both letter cases),
// letter case folded as the editor folds it (the handful of characters beyond ASCII that
// fold to an ASCII letter included), and only the places that the bytes alone cannot decide
// (whole words, characters beyond ASCII without letter case) go to a judge. The pane's judge
// is the editor's own search at that one place; any judge that accepts only places that fold
// like the text searched for may stand in for it.
//
// The text must be well-formed UTF-8, as the editor holds it.
struct PlainSearch {
    std::string_view needle; // UTF-8, not empty
    bool caseSensitive = false;
    bool wholeWord = false;
    bool forward = true;

    // The end of a match that begins exactly at `at` and ends by `limit`, or -1.
    using Judge = std::function<long(long at, long limit)>;

    // The first match beginning at `from` or later, or, backwards, the last one beginning
    // before `from` and ending by it (`from` is clamped to the text). False when there is none.
    bool find(std::string_view text, long from, const Judge& judge, long* matchStart, long* matchEnd) const;
};

} // namespace kv
