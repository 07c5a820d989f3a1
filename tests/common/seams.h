#pragma once

#include <functional>
#include <vector>

// The test seams set while a test runs. Each is given back to the program's own (what its setter
// takes for an empty value: {}, 0) by restore() and at the latest when this object ends, last
// set first, as ScriptedMessageBoxes does for the boxes.
class Seams
{
public:
    Seams() = default;
    ~Seams() { restore(); }
    Seams(const Seams &) = delete;
    Seams &operator=(const Seams &) = delete;

    template <class Value, class Setter>
    void set(Setter setter, Value value)
    {
        setter(std::move(value));
        m_restores.push_back([setter] { setter(Value {}); });
    }

    void restore()
    {
        while (!m_restores.empty()) {
            const std::function<void()> restore = std::move(m_restores.back());
            m_restores.pop_back();
            restore();
        }
    }

private:
    std::vector<std::function<void()>> m_restores;
};
