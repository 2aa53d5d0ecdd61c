#pragma once
// One camera object for every test that needs one without an SDK behind it: it lists the keys
// it is given, opens and starts as scripted, records each call with the grab mode it found,
// and announces a frame of its own pixels (or of the test's) synchronously, as the module
// does: counter and fields first, then the callback.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "contract/CameraSettings.h"
#include "contract/ICameraCallback.h"
#include "contract/ICameraObject.h"

namespace lxtest {

// The settings of a camera made without the host's: a base ahead of the camera object, so that
// they are built before the object's constructor reads them.
struct OwnSettings {
    CameraSettings m_ownSettings;
};

class FakeCameraObject : private OwnSettings, public ICameraObject {
public:
    // A camera of settings of its own, with no host callback.
    FakeCameraObject() : ICameraObject(&m_ownSettings, nullptr) {}
    explicit FakeCameraObject(CameraSettings* settings, ICameraCallback* callback = nullptr)
        : ICameraObject(settings, callback) {}

    // What the camera answers.
    void setKeys(const QStringList& keys) { m_keys = keys; }
    // Opening fails for a key that holds this text; the empty text (the default) refuses none.
    void refuseOpenFor(const QString& text) { m_refuseOpenFor = text; }
    void setStartAnswer(std::int32_t answer) { m_startAnswer = answer; }

    // A frame of the camera's own pixels, all 0, room for at least capacity bytes (so that a
    // test may widen the frame by its fields alone).
    void frame(int width, int height, PixelFormat format, int bits, std::size_t capacity = 0) {
        const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                           static_cast<std::size_t>(bits) / 8;
        m_pixels.assign(bytes > capacity ? bytes : capacity, 0);
        announce(m_pixels.data(), width, height, format, bits);
    }
    // A frame of the test's pixels (or none: null).
    void announce(unsigned char* data, int width, int height, PixelFormat format, int bits) {
        m_nWidth = width;
        m_nHeight = height;
        m_ePixelFormat = format;
        m_nBitsPerPixel = bits;
        m_pImageData = data;
    }
    std::vector<unsigned char>& pixels() { return m_pixels; }
    const std::vector<unsigned char>& pixels() const { return m_pixels; }

    // The number in pixels 32 .. 63 of row 0 as a simulated camera stamps a triggered frame:
    // most significant bit first, a pixel whose bytes are all 0xFF a 1 and 0x00 a 0.
    void stamp(std::uint32_t trigger) {
        const auto bytes = static_cast<std::size_t>(m_nBitsPerPixel / 8);
        for (std::size_t i = 0; i < 32; ++i) {
            const bool one = (trigger >> (31 - i)) & 1u;
            for (std::size_t b = 0; b < bytes; ++b)
                m_pixels[(32 + i) * bytes + b] = one ? 0xFF : 0x00;
        }
    }

    // From here on each frame carries its number (modulo 256) in its first byte, so that a
    // test can tell which frame's pixels a consumer kept.
    void numberFrames() { m_numbered = true; }

    // One frame, as the module announces it.
    void deliver(ICameraCallback& callback) {
        ++m_nFrameCount;
        if (m_numbered && !m_pixels.empty())
            m_pixels[0] = static_cast<unsigned char>(m_nFrameCount);
        callback.OnImageReady(this);
    }

    // Every call made, in order: "close", "start(mode)", "stop", "snap(mode)".
    const QStringList& calls() const { return m_calls; }

    QStringList IEnumCameras() override { return m_keys; }
    std::int32_t IOpenCamera() override {
        if (!m_refuseOpenFor.isEmpty() && m_pSettings->strCameraKey.contains(m_refuseOpenFor))
            return 0;
        m_bOpened = true;
        m_nFrameCount = 0;
        return 1;
    }
    void ICloseCamera() override {
        m_calls << QStringLiteral("close");
        m_bOpened = m_bGrabbing = false;
    }
    std::int32_t IStartCamera() override {
        m_calls << QStringLiteral("start(%1)").arg(int{m_eGrabMode});
        m_bGrabbing = m_startAnswer == 1;
        return m_startAnswer;
    }
    void IStopCamera() override {
        m_calls << QStringLiteral("stop");
        m_bGrabbing = false;
    }
    // A software trigger: a frame while grabbing, to the host's callback.
    void ISnapCamera() override {
        m_calls << QStringLiteral("snap(%1)").arg(int{m_eGrabMode});
        if (m_bGrabbing && m_pCallback)
            deliver(*m_pCallback);
    }

private:
    QStringList m_keys;
    QString m_refuseOpenFor;
    std::int32_t m_startAnswer = 1;
    std::vector<unsigned char> m_pixels;
    bool m_numbered = false;
    QStringList m_calls;
};

}  // namespace lxtest
