// What a test changes in the process for its own length, put back however the
// test ends: a failed ASSERT returns at once, and the tests after it in the
// same process (the whole program in one run) must not meet what it left.
#pragma once

#include <utility>

// A variable set for the scope's life (or only kept), then given back the
// value it had before: `const auto kept = restore_after(g_flag, 1);`.
template <class T>
class RestoreAfter {
public:
    explicit RestoreAfter(T& cell) : m_cell(cell), m_saved(cell) {}
    template <class V>
    RestoreAfter(T& cell, V&& value) : RestoreAfter(cell) {
        m_cell = std::forward<V>(value);
    }
    ~RestoreAfter() { m_cell = m_saved; }
    RestoreAfter(const RestoreAfter&) = delete;
    RestoreAfter& operator=(const RestoreAfter&) = delete;

private:
    T& m_cell;
    T m_saved;
};

template <class T>
[[nodiscard]] RestoreAfter<T> restore_after(T& cell) {
    return RestoreAfter<T>(cell);
}
template <class T, class V>
[[nodiscard]] RestoreAfter<T> restore_after(T& cell, V&& value) {
    return RestoreAfter<T>(cell, std::forward<V>(value));
}

// Runs `undo` when the scope ends, or earlier at now() (then never again):
// the machine stopped, a list emptied, whatever a test must not leave.
template <class F>
class AtScopeEnd {
public:
    explicit AtScopeEnd(F undo) : m_undo(std::move(undo)) {}
    ~AtScopeEnd() { now(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;
    void now() {
        if (!m_done) {
            m_done = true;
            m_undo();
        }
    }

private:
    F m_undo;
    bool m_done = false;
};
