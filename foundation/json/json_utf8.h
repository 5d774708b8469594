#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the JSON reader and writer both need it: what a well-formed sequence is, and how a code
// point is written.
namespace quorbel {

// The length of the well-formed UTF-8 sequence that starts at `at` with a byte of 0x80 or more
// (Unicode table 3-7), or 0.
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = data[at];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // below is an overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // above are the surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // below is an overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF;  // above is beyond U+10FFFF
    } else {
        return 0;  // a stray continuation byte, C0/C1 (overlong) or F5..FF
    }
    if (text.size() - at < length || data[at + 1] < low || data[at + 1] > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (data[at + k] < 0x80 || data[at + k] > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Appends the UTF-8 form of the code point `c`.
inline void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace quorbel
