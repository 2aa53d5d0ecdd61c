#include "GenICamMapping.h"

#include <cmath>
#include <cstring>

namespace mvsim::genicam {

// The two enumerations the module sets, with the numbers the maker's SDK gives their entries.
// MV_OK with the entry name; kErrFeature for any other feature; kErrParameter for a number
// without an entry.
int enumEntry(const std::string& feature, uint32_t value, const char*& entry) {
    entry = nullptr;
    if (feature == "TriggerMode") {
        if (value == 0)
            entry = "Off";
        if (value == 1)
            entry = "On";
    } else if (feature == "TriggerSource") {
        if (value == 0)
            entry = "Line0";
        if (value == 7)
            entry = "Software";
    } else {
        return kErrFeature;
    }
    return entry ? MV_OK : kErrParameter;
}

// The entry of ExposureAuto or BalanceWhiteAuto for an SDK mode number, or null.
const char* autoEntry(uint32_t mode) {
    switch (mode) {
        case 0:
            return "Off";
        case 1:
            return "Once";
        case 2:
            return "Continuous";
        default:
            return nullptr;
    }
}

// The SDK's pixel-type codes are the GigE Vision pixel-format codes, which PFNC kept (Mono8
// 0x01080001, Mono16 0x01100007, RGB8 0x02180014, BGR8 0x02180015 ...), and Aravis reports
// those same codes. Every code therefore passes unchanged: the module reads the bits per pixel
// from the code itself.
uint32_t toMvPixelType(uint32_t pfnc) {
    return pfnc;
}

double balanceRatioToFloat(uint32_t value) {
    return value / kBalanceRatioUnity;
}

// The host compares single-precision numbers with the bounds it read as single precision, so
// the test here rounds the bounds the same way: a value the host accepted is accepted here.
// A NaN bound lets every value pass, as it does for the host.
bool withinFloatBounds(float value, double min, double max) {
    const float lo = static_cast<float>(min);
    const float hi = static_cast<float>(max);
    return !(lo > value) && !(value > hi);
}

// Copies text into a fixed field: zero-padded, no terminator when it fills the field.
void copyText(unsigned char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    if (!text)
        return;
    std::memcpy(field, text, strnlen(text, size));
}

}  // namespace mvsim::genicam
