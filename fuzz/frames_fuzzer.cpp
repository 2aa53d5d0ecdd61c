// Frame records of any width, height and pixel type, and calls missing one of their pointers,
// straight into CCameraHik::ImageCallback as the SDK makes them: what the host reads in the
// object's fields, one log line per frame, the host told once per frame, and nothing at all for
// a call missing a pointer.
//
// Input: a byte of options (host callback object or none, the settings' pixel format), then
// frames: a whole frame information record's bytes and a byte saying which pointers to leave out.

#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "contract/CameraSettings.h"
#include "contract/ICameraCallback.h"
#include "hik/CCameraHik.h"

namespace {

using lxfuzz::Input;
using lxfuzz::Log;

// Reads, like a host, the first and the last byte of the frame it is told about.
class Host : public ICameraCallback {
public:
    void OnImageReady(ICameraObject* camera) override {
        ++calls;
        FUZZ_CHECK(camera == expected);
        FUZZ_CHECK(camera->m_pImageData == buffer);
        sum += camera->m_pImageData[0] + camera->m_pImageData[bufferSize - 1];
    }
    const ICameraObject* expected = nullptr;
    const unsigned char* buffer = nullptr;
    std::size_t bufferSize = 0;
    int calls = 0;
    unsigned sum = 0;
};

struct Published {
    std::int32_t frameCount, width, height, bitsPerPixel;
    PixelFormat format;
    const unsigned char* data;
};
Published publishedBy(const CCameraHik& c) {
    return {c.m_nFrameCount,   c.m_nWidth,       c.m_nHeight,
            c.m_nBitsPerPixel, c.m_ePixelFormat, c.m_pImageData};
}
bool operator==(const Published& a, const Published& b) {
    return a.frameCount == b.frameCount && a.width == b.width && a.height == b.height &&
           a.bitsPerPixel == b.bitsPerPixel && a.format == b.format && a.data == b.data;
}

// The buffer a camera would send: width x height pixels of the code's bit depth (GigE Vision
// coding: bits 16..23), at least one byte and at most 64 KiB: the adapter reads no pixel.
std::size_t bufferBytes(const MvFrameOutInfo& info) {
    std::size_t bits = (info.enPixelType >> 16) & 0xFFu;
    if (bits == 0)
        bits = 8;
    const std::size_t bytes = (std::size_t{info.nWidth} * info.nHeight * bits + 7) / 8;
    return std::clamp<std::size_t>(bytes, 1, std::size_t{64} << 10);
}

// The announcement, restated from the GigE Vision coding: highest byte 1 monochrome, 2 colour;
// next byte the bits per pixel.
void expectFormat(const CCameraHik& c, const MvFrameOutInfo& info) {
    const std::uint32_t code = info.enPixelType;
    const std::uint32_t coding = code >> 24;
    const std::int32_t bits = static_cast<std::int32_t>((code >> 16) & 0xFFu);
    switch (code) {
        case MV_PIXEL_RGBA8_PACKED:
            FUZZ_CHECK(c.m_ePixelFormat == RGB32 && c.m_nBitsPerPixel == 32);
            break;
        case MV_PIXEL_RGB8_PACKED:
            FUZZ_CHECK(c.m_ePixelFormat == RGB24 && c.m_nBitsPerPixel == 24);
            break;
        case MV_PIXEL_BGRA8_PACKED:
            FUZZ_CHECK(c.m_ePixelFormat == BGR32 && c.m_nBitsPerPixel == 32);
            break;
        case MV_PIXEL_BGR8_PACKED:
            FUZZ_CHECK(c.m_ePixelFormat == BGR24 && c.m_nBitsPerPixel == 24);
            break;
        case MV_PIXEL_RGB16_PACKED:
            FUZZ_CHECK(c.m_ePixelFormat == RGB48 && c.m_nBitsPerPixel == 48);
            break;
        default:
            if (coding == 1 && bits == 16) {
                FUZZ_CHECK(c.m_ePixelFormat == GRAY16 && c.m_nBitsPerPixel == 16);
            } else if ((coding == 1 || coding == 2) && bits < 8) {
                FUZZ_CHECK(c.m_ePixelFormat == None && c.m_nBitsPerPixel == bits);
            } else {
                FUZZ_CHECK(c.m_ePixelFormat == GRAY8 && c.m_nBitsPerPixel == 8);
            }
            break;
    }
    // A host that sizes its reads by the announcement stays inside the camera's buffer.
    if (coding == 1 || coding == 2) {
        const std::uint64_t pixels = std::uint64_t{info.nWidth} * info.nHeight;
        FUZZ_CHECK(pixels * static_cast<std::uint64_t>(c.m_nBitsPerPixel) <=
                   pixels * static_cast<std::uint64_t>(bits));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Log::install();
        return true;
    }();
    (void)ready;

    Input in(data, size);
    const auto options = in.take<std::uint8_t>();
    const bool withHost = (options & 1u) == 0;
    static const PixelFormat kFormats[] = {None, GRAY8, RGB24, RGB32, GRAY16, RGB48};
    CameraSettings settings;
    settings.ePixelFormat = kFormats[(options >> 1) % std::size(kFormats)];
    Host host;
    CCameraHik camera(&settings, withHost ? &host : nullptr);
    host.expected = &camera;

    std::int32_t frames = 0;
    for (int i = 0; i < 64 && !in.empty(); ++i) {
        // Exactly the record's size on the heap, so a read past it shows.
        auto info = std::make_unique<MvFrameOutInfo>();
        const std::string record = in.bytes(sizeof(MvFrameOutInfo));
        std::memcpy(info.get(), record.data(), record.size());
        const auto leaveOut = in.take<std::uint8_t>();

        const std::size_t bytes = bufferBytes(*info);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
        buffer[0] = 0;
        buffer[bytes - 1] = 0;
        host.buffer = buffer.get();
        host.bufferSize = bytes;
        host.calls = 0;

        unsigned char* pixels = leaveOut & 1u ? nullptr : buffer.get();
        MvFrameOutInfo* frameInfo = leaveOut & 2u ? nullptr : info.get();
        void* user = leaveOut & 4u ? nullptr : &camera;
        const Published before = publishedBy(camera);
        Log::clear();

        CCameraHik::ImageCallback(pixels, frameInfo, user);

        if (!pixels || !frameInfo || !user) {
            FUZZ_CHECK(host.calls == 0);
            FUZZ_CHECK(Log::frameLines() == 0 && Log::lines().empty());
            FUZZ_CHECK(publishedBy(camera) == before);
            continue;
        }
        ++frames;
        FUZZ_CHECK(host.calls == (withHost ? 1 : 0));
        FUZZ_CHECK(Log::frameLines() == 1 && Log::lines().empty());
        FUZZ_CHECK(camera.m_nFrameCount == frames);
        FUZZ_CHECK(camera.m_pImageData == buffer.get());
        FUZZ_CHECK(camera.m_nWidth == info->nWidth);  // 16 bits widened, never negative
        FUZZ_CHECK(camera.m_nHeight == info->nHeight);
        expectFormat(camera, *info);
    }
    return 0;
}
