#include "Frame.h"

#include <vector>

#include "Errors.h"
#include "contract/CameraNames.h"
#include "host/PixelLayout.h"

namespace lxcam::python {

namespace py = pybind11;

py::str Frame::format() const {
    const PixelFormat f = m_copy->format.pixelFormat;
    return toPython(PixelFormatNames.value(f, QStringLiteral("%1").arg(f)));
}

// The order of the samples in a pixel: 'GRAY', 'RGB', 'BGR', 'RGBA', 'BGRA'; None for a frame
// without a layout.
py::object Frame::channels() const {
    const PixelLayout* layout = pixelLayout(m_copy->format.pixelFormat);
    if (!layout)
        return py::none();
    if (layout->channels == 1)
        return py::str("GRAY");
    const bool rgb = layout->offsets[0] == 0;
    if (layout->pixelBytes() == 4 * layout->sampleBytes)
        return py::str(rgb ? "RGBA" : "BGRA");
    return py::str(rgb ? "RGB" : "BGR");
}

// The trigger number a simulated camera stamps into pixels 32 .. 63 of row 0 of a frame that
// answers a trigger (the rule of the engine's triggerStamp, read from the copy): the most
// significant bit first, a pixel whose first byte is 0xFF a 1 and 0x00 a 0. None for a frame
// too narrow, of less than a byte per pixel, or without a stamp there (a free-running frame
// has the pattern there).
std::optional<std::uint32_t> Frame::trigger() const {
    const FrameFormat& f = m_copy->format;
    const std::size_t pixel = static_cast<std::size_t>(f.bitsPerPixel / 8);
    if (pixel < 1 || f.width < 64 || m_copy->bytes.size() < 64 * pixel)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned char first = m_copy->bytes[(32 + i) * pixel];
        if (first != 0xFF && first != 0x00)
            return std::nullopt;
        value = (value << 1) | (first == 0xFF ? 1u : 0u);
    }
    return value;
}

// The pixels as an array over the frame's own copy (no further copy; self keeps it alive):
// (height, width) for grey, (height, width, samples) for colour; uint8, or little-endian
// uint16 for 16-bit samples, as the camera put them. Raises NoLayout for a frame announced as
// None and Error for one whose copy does not hold the announced size.
py::array Frame::array(const py::object& self) const {
    const FrameFormat& f = m_copy->format;
    const PixelLayout* layout = pixelLayout(f.pixelFormat);
    if (!layout || layout->bitsPerPixel != f.bitsPerPixel) {
        raise("NoLayout", QStringLiteral("frame %1 has no array layout (pixel format %2, %3 bits)")
                              .arg(m_copy->index)
                              .arg(PixelFormatNames.value(f.pixelFormat, QStringLiteral("?")))
                              .arg(f.bitsPerPixel));
    }
    const std::uint64_t needed = frameByteCount(f);
    if (m_copy->bytes.size() != needed) {
        raise("Error", QStringLiteral("frame %1 of %2 x %3 holds %4 bytes, %5 expected")
                           .arg(m_copy->index)
                           .arg(f.width)
                           .arg(f.height)
                           .arg(m_copy->bytes.size())
                           .arg(needed));
    }
    const auto sample = static_cast<py::ssize_t>(layout->sampleBytes);
    const auto pixel = static_cast<py::ssize_t>(layout->pixelBytes());
    const auto row = pixel * f.width;
    std::vector<py::ssize_t> shape{f.height, f.width};
    std::vector<py::ssize_t> strides{row, pixel};
    if (layout->channels > 1) {
        shape.push_back(pixel / sample);
        strides.push_back(sample);
    }
    const py::dtype type(sample == 1 ? "u1" : "<u2");
    return py::array(type, shape, strides, m_copy->bytes.data(), self);
}

}  // namespace lxcam::python
