#include "StandInFixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace standin {

std::string modelOf(const MvDeviceInfo* record) {
    const auto* text = reinterpret_cast<const char*>(record->SpecialInfo.stGigEInfo.chModelName);
    // The bound of 32 lets a name fill the field without a terminating zero.
    return std::string(text, strnlen(text, 32));
}

std::string serialOf(const MvDeviceInfo* record) {
    const auto* text = reinterpret_cast<const char*>(record->SpecialInfo.stGigEInfo.chSerialNumber);
    return std::string(text, strnlen(text, 16));
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "standin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder like " << pattern << ": " << std::strerror(errno);
        // m_path stays empty, so the destructor removes nothing.
        return;
    }
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

void Collector::callback(unsigned char* data, MvFrameOutInfo* info, void* user) {
    auto* self = static_cast<Collector*>(user);
    const uint32_t bpp = info->nFrameLen / (uint32_t{info->nWidth} * info->nHeight);
    Frame f{info->nFrameNum,
            info->nWidth,
            info->nHeight,
            info->enPixelType,
            info->nFrameLen,
            frameStamp(data, info->nWidth, bpp),
            info->nHostTimeStamp,
            uint64_t{info->nDevTimeStampHigh} << 32 | info->nDevTimeStampLow,
            data,
            {}};
    if (self->keepCopies)
        f.copy.assign(data, data + info->nFrameLen);
    self->m_frames.add(f);
    if (self->inside)
        self->inside(f);
}

Watchdog::Watchdog(const char* what, std::chrono::seconds limit) {
    m_thread = std::thread([this, what, limit] {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "watchdog: %s did not finish; deadlock?\n", what);
            std::abort();
        }
    });
}

Watchdog::~Watchdog() {
    {
        // Setting the flag under the lock keeps the wake-up from falling between the thread's
        // check and its sleep.
        std::lock_guard<std::mutex> lock(m_lock);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

void StandInTest::SetUp() {
    MvSim_Reset();
}

void StandInTest::TearDown() {
    MvSim_Reset();
}

MvDeviceInfoList StandInTest::list(unsigned int mask) {
    MvDeviceInfoList l;
    std::memset(&l, 0, sizeof(l));
    EXPECT_EQ(MV_CC_EnumDevices(mask, &l), MV_OK);
    return l;
}

void* StandInTest::openFirst(const std::vector<MvSimDevice>& devices) {
    EXPECT_EQ(MvSim_SetDevices(devices.data(), static_cast<uint32_t>(devices.size())), MV_OK);
    const MvDeviceInfoList l = list();
    void* handle = nullptr;
    EXPECT_EQ(MV_CC_CreateHandle(&handle, l.pDeviceInfo[0]), MV_OK);
    EXPECT_EQ(MV_CC_OpenDevice(handle, MV_ACCESS_EXCLUSIVE, 0), MV_OK);
    MvSim_ClearJournal();
    return handle;
}

Collector& StandInTest::collector() {
    // Held by pointer, so a registered collector keeps its address when the vector grows.
    m_collectors.push_back(std::make_unique<Collector>());
    return *m_collectors.back();
}

void StandInTest::grab(void* handle, Collector& collector) {
    ASSERT_EQ(MV_CC_RegisterImageCallBack(handle, &Collector::callback, &collector), MV_OK);
    ASSERT_EQ(MV_CC_StartGrabbing(handle), MV_OK);
}

}  // namespace standin
