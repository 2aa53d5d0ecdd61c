// The journal's lines: "NAME(arg, arg)", each argument written as the stand-in's README
// describes.

#include <charconv>
#include <cstdio>

#include "StandIn.h"

namespace mvsim::capi {

Line::Line(std::string& out, const std::unordered_map<const void*, std::string>& names,
           const char* op)
    : m_out(out), m_names(names) {
    m_out += op;
    m_out += '(';
}

void Line::next() {
    if (!m_first)
        m_out += ", ";
    m_first = false;
}

Line& Line::handle(const void* h) {
    next();
    if (h == nullptr) {
        m_out += "null";
    } else {
        const auto it = m_names.find(h);
        m_out += it == m_names.end() ? std::string("bad") : it->second;
    }
    return *this;
}

// Quoted, bytes outside printable ASCII as \xNN; at most max bytes (fixed-width fields).
Line& Line::text(const char* s, size_t max) {
    next();
    if (s == nullptr) {
        m_out += "null";
        return *this;
    }
    m_out += '"';
    for (size_t i = 0; i < max && s[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte >= 0x20 && byte <= 0x7E) {
            m_out += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            m_out += escaped;
        }
    }
    m_out += '"';
    return *this;
}

Line& Line::number(uint64_t n) {
    next();
    m_out += std::to_string(n);
    return *this;
}

Line& Line::real(float f) {
    next();
    // As printf's "%.9g" writes it in the C locale, whatever locale the host has set.
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof(buf), static_cast<double>(f),
                                      std::chars_format::general, 9);
    m_out.append(buf, result.ptr);
    return *this;
}

Line& Line::pointer(bool nonNull) {
    next();
    m_out += nonNull ? "ptr" : "null";
    return *this;
}

void Line::finish() {
    m_out += ')';
}

}  // namespace mvsim::capi
