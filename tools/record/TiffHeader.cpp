#include "TiffHeader.h"

#include <QtEndian>

#include "host/PixelLayout.h"

namespace lxcam {

namespace {

enum TiffType : std::uint16_t { Short = 3, Long = 4 };

struct Entry {
    std::uint16_t tag;
    TiffType type;
    std::uint32_t count;
    std::uint32_t value;  // the value itself, or where it lies when it takes more than 4 bytes
};

void put16(QByteArray& out, std::uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, std::uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

}  // namespace

// "II", 42, the directory right after, then the three bits-per-sample values of a colour image
// (they do not fit into their entry); the strip starts where the header ends.
QByteArray tiffHeader(const TiffImage& image) {
    constexpr std::uint32_t kEntries = 10;
    constexpr std::uint32_t kDirectoryAt = 8;
    constexpr std::uint32_t kDirectoryBytes = 2 + kEntries * 12 + 4;
    const bool colour = image.channels == 3;
    const std::uint32_t bitsAt = kDirectoryAt + kDirectoryBytes;
    const std::uint32_t pixelsAt = bitsAt + (colour ? 6 : 0);
    const std::uint32_t stripBytes = image.width * image.height *
                                     static_cast<std::uint32_t>(image.channels) *
                                     static_cast<std::uint32_t>(image.bitsPerSample / 8);
    const auto bits = static_cast<std::uint32_t>(image.bitsPerSample);
    const Entry entries[kEntries] = {
        {256, Long, 1, image.width},                             // ImageWidth
        {257, Long, 1, image.height},                            // ImageLength
        {258, Short, colour ? 3u : 1u, colour ? bitsAt : bits},  // BitsPerSample
        {259, Short, 1, 1},                                      // Compression: none
        {262, Short, 1, colour ? 2u : 1u},  // PhotometricInterpretation: RGB, BlackIsZero
        {273, Long, 1, pixelsAt},           // StripOffsets
        {277, Short, 1, static_cast<std::uint32_t>(image.channels)},  // SamplesPerPixel
        {278, Long, 1, image.height},                                 // RowsPerStrip: one strip
        {279, Long, 1, stripBytes},                                   // StripByteCounts
        {284, Short, 1, 1},                                           // PlanarConfiguration: chunky
    };
    QByteArray out;
    out.reserve(static_cast<int>(pixelsAt));
    out.append("II", 2);
    put16(out, 42);
    put32(out, kDirectoryAt);
    put16(out, static_cast<std::uint16_t>(kEntries));
    for (const Entry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        // A single short sits in the first two bytes of the value field.
        if (e.type == Short && e.count == 1) {
            put16(out, static_cast<std::uint16_t>(e.value));
            put16(out, 0);
        } else {
            put32(out, e.value);
        }
    }
    put32(out, 0);  // no further image
    if (colour) {
        for (int i = 0; i < 3; ++i) put16(out, static_cast<std::uint16_t>(bits));
    }
    return out;
}

bool tiffImageOf(const FrameFormat& format, TiffImage* image, bool* rowsAsTheyAre) {
    const PixelLayout* layout = pixelLayout(format.pixelFormat);
    if (layout == nullptr || format.bitsPerPixel != layout->bitsPerPixel || format.width <= 0 ||
        format.height <= 0)
        return false;
    image->width = static_cast<std::uint32_t>(format.width);
    image->height = static_cast<std::uint32_t>(format.height);
    image->channels = layout->channels;
    image->bitsPerSample = 8 * layout->sampleBytes;
    // Rows are written as they are when the pixel holds exactly its samples, red first.
    *rowsAsTheyAre =
        layout->pixelBytes() == layout->channels * layout->sampleBytes && layout->offsets[0] == 0;
    return true;
}

void tiffPixels(const FrameFormat& format, const unsigned char* pixels, unsigned char* rgb) {
    const PixelLayout* layout = pixelLayout(format.pixelFormat);
    const std::size_t count =
        static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
    const auto& at = layout->offsets;
    const unsigned char* src = pixels;
    for (std::size_t i = 0; i < count; ++i, src += layout->pixelBytes(), rgb += 3) {
        rgb[0] = src[at[0]];
        rgb[1] = src[at[1]];
        rgb[2] = src[at[2]];
    }
}

}  // namespace lxcam
