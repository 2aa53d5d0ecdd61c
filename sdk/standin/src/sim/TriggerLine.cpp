#include "TriggerLine.h"

#include <algorithm>

namespace mvsim::sim {

void TriggerLine::connect(LineInput& input) {
    if (std::find(m_inputs.begin(), m_inputs.end(), &input) == m_inputs.end())
        m_inputs.push_back(&input);
}

void TriggerLine::disconnect(LineInput& input) {
    m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), &input), m_inputs.end());
}

// Numbered before it goes out, so that every input sees the same number; an input connected
// or disconnected meanwhile (from inside edge) is not the line's business: the stand-in holds
// its lock throughout.
uint64_t TriggerLine::pulse() {
    const uint64_t number = ++m_pulses;
    for (LineInput* input : m_inputs) input->edge(number);
    return number;
}

}  // namespace mvsim::sim
