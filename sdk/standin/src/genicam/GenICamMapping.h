#pragma once
// How the MV_CC_ vocabulary meets GenICam feature names and values. Nothing here talks to a
// camera, so each rule can be checked on its own.

#include <cstddef>
#include <cstdint>
#include <string>

#include "MvSimControl.h"

namespace mvsim::genicam {

// The stand-in's result codes as constants: the macros are C casts.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#endif
constexpr int kErrParameter = MVSIM_E_PARAMETER;
constexpr int kErrAccess = MVSIM_E_ACCESS;
constexpr int kErrState = MVSIM_E_STATE;
constexpr int kErrRange = MVSIM_E_RANGE;
constexpr int kErrFeature = MVSIM_E_FEATURE;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
// The camera did not answer, or answered with an error that none of the codes above names.
constexpr int kErrCamera = static_cast<int>(0x80000100u);

int enumEntry(const std::string& feature, uint32_t value, const char*& entry);
const char* autoEntry(uint32_t mode);
uint32_t toMvPixelType(uint32_t pfnc);

// The integer ratio that stands for a gain of 1.0 on a camera whose ratio is a float.
constexpr double kBalanceRatioUnity = 1024.0;
double balanceRatioToFloat(uint32_t value);

// Both bounds of a float feature as the host sees them (single precision), and whether value
// lies between them.
bool withinFloatBounds(float value, double min, double max);

void copyText(unsigned char* field, std::size_t size, const char* text);

}  // namespace mvsim::genicam
