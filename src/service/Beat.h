#pragma once

#include <functional>
#include <utility>

namespace kv {

// What a long step on the window's thread calls every few milliseconds of work, so that
// whoever shows that the thread is busy (the busy animation) can draw its next frame. The
// layer that owns the animation makes it and hands it to the steps it runs; an empty beat does
// nothing. Before a single call that takes a good part of a frame and cannot beat inside,
// a step calls ahead(): the next frame may then come a little early rather than late.
class Beat {
public:
    enum class Pace { Due, Ahead };
    using Function = std::function<void(Pace)>;

    Beat() = default;
    explicit Beat(Function function)
        : m_function(std::move(function))
    {
    }

    void operator()() const
    {
        if (m_function)
            m_function(Pace::Due);
    }
    void ahead() const
    {
        if (m_function)
            m_function(Pace::Ahead);
    }

private:
    Function m_function;
};

} // namespace kv
