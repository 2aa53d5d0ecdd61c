#pragma once
// What the session's files share of GLib and Aravis: owning wrappers for GObjects and GErrors,
// the result code of an Aravis error, and the feature questions every camera call asks. Only
// the files of this folder include it; no Aravis type leaves the folder.

#include <arv.h>

#include <cstdint>
#include <string>
#include <utility>

namespace mvsim::genicam {

// One reference to a GObject, released with its owner. Copies take a reference of their own.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over the reference the caller holds (what a *_new function returns).
    static Ref adopt(T* object) {
        Ref ref;
        ref.m_object = object;
        return ref;
    }
    // Takes a reference of its own.
    static Ref share(T* object) { return adopt(object ? ref(object) : nullptr); }

    ~Ref() { reset(); }
    Ref(const Ref& other) : m_object(other.m_object ? ref(other.m_object) : nullptr) {}
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // The pointer is cleared only after the release: the last reference to an ArvStream joins
    // its thread, which reads the stream's pointer until then.
    void reset() {
        if (m_object)
            g_object_unref(m_object);
        m_object = nullptr;
    }

private:
    static T* ref(T* object) { return static_cast<T*>(g_object_ref(object)); }
    T* m_object = nullptr;
};

// One GError, freed with its owner or when it is handed out again.
class Error {
public:
    Error() = default;
    ~Error() { g_clear_error(&m_error); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    GError** out() {
        g_clear_error(&m_error);
        return &m_error;
    }
    explicit operator bool() const { return m_error != nullptr; }
    const GError* get() const { return m_error; }

private:
    GError* m_error = nullptr;
};

int resultOf(const Error& error);

// Exposure time and gain through Aravis' helpers, which pick the camera's name for each:
// ExposureTime or ExposureTimeAbs; Gain, GainRaw or GainAbs.
struct RangedFeature {
    gboolean (*available)(ArvCamera*, GError**);
    void (*bounds)(ArvCamera*, double*, double*, GError**);
    double (*get)(ArvCamera*, GError**);
    void (*set)(ArvCamera*, double, GError**);
};
extern const RangedFeature kExposureTime;
extern const RangedFeature kGain;

bool has(ArvCamera* camera, const char* feature);
bool hasEntry(ArvCamera* camera, const char* feature, const char* entry);
int bounds(ArvCamera* camera, const RangedFeature& feature, double& min, double& max);
int setString(ArvCamera* camera, const char* feature, const char* entry);

// IPv4 addresses between GLib and host order.
Ref<GInetAddress> inetAddress(uint32_t address);
uint32_t addressOf(ArvGvDevice* device);
std::string dotted(uint32_t address);

}  // namespace mvsim::genicam
