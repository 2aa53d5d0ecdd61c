#pragma once
// A trigger line that the input line 0 of several cameras may be wired to, as one part sensor
// fires every camera of an inspection station. Each pulse is numbered (1 for the first on the
// line) and reaches every input connected at that moment, in the order they were connected.
// A camera that is wired to no named line has a line of its own. No threads or locks: the
// stand-in guards its lines with one lock of its own (World::lock).

#include <cstdint>
#include <string>
#include <vector>

namespace mvsim::sim {

// What a line's pulse reaches: a camera's input line 0.
class LineInput {
public:
    virtual ~LineInput() = default;
    virtual void edge(uint64_t pulse) = 0;
};

class TriggerLine {
public:
    explicit TriggerLine(std::string name = {}) : m_name(std::move(name)) {}

    const std::string& name() const { return m_name; }  // empty: a camera's own line
    void connect(LineInput& input);
    void disconnect(LineInput& input);
    size_t inputs() const { return m_inputs.size(); }

    // One rising edge to every connected input; answers its number.
    uint64_t pulse();
    uint64_t pulses() const { return m_pulses; }

private:
    const std::string m_name;
    uint64_t m_pulses = 0;
    std::vector<LineInput*> m_inputs;
};

}  // namespace mvsim::sim
