#pragma once

#include <functional>

namespace kv {

// Long steps on the window's thread (loading the pane, walking the tree, fitting the grid's
// columns) call beat() every few milliseconds of work, so that whoever shows that the thread is
// busy (the busy animation) can draw its next frame meanwhile. Before a single call that takes
// a good part of a frame and cannot beat inside (handing a large document to the pane), they
// call beatAhead(): the next frame may then come a little early rather than late. A listener
// belongs to the thread that installs it; a beat on any other thread, or with none installed,
// does nothing.
class Heartbeat {
public:
    enum class Pace { Due, Ahead };
    using Listener = std::function<void(Pace)>;

    // Installs the calling thread's listener (an empty one removes it); returns the one before.
    static Listener setListener(Listener listener);
    static void beat();
    static void beatAhead();
};

} // namespace kv
