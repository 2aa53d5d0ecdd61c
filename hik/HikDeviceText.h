#pragma once

#include <QString>
#include <cstddef>
#include <cstring>

namespace hik {

// A text field of the SDK's device record, decoded as UTF-8 up to its zero byte. A device may
// fill its field completely, so the text never runs past the field.
template <std::size_t N>
QString deviceText(const unsigned char (&field)[N]) {
    const char* text = reinterpret_cast<const char*>(field);
    return QString::fromUtf8(text, static_cast<int>(::strnlen(text, N)));
}

}  // namespace hik
