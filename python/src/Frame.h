#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <optional>

#include "host/FrameQueue.h"

namespace lxcam::python {

// One frame as Python sees it: the copy made in OnImageReady and what the module announced.
class Frame {
public:
    explicit Frame(FrameQueue::Frame copy) : m_copy(std::move(copy)) {}

    std::int64_t index() const { return m_copy->index; }
    std::int64_t moduleFrameCount() const { return m_copy->moduleFrameCount; }
    std::optional<std::uint32_t> trigger() const;
    // Its arrival in seconds on the monotonic clock, as Python's time.monotonic() reads it.
    double time() const {
        return std::chrono::duration<double>(m_copy->arrival.time_since_epoch()).count();
    }
    int width() const { return m_copy->format.width; }
    int height() const { return m_copy->format.height; }
    int bits() const { return m_copy->format.bitsPerPixel; }
    pybind11::str format() const;
    pybind11::object channels() const;
    pybind11::array array(const pybind11::object& self) const;
    std::size_t byteCount() const { return m_copy->bytes.size(); }

private:
    FrameQueue::Frame m_copy;
};

}  // namespace lxcam::python
