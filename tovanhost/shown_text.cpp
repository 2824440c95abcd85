/*
 * Escapes input text for one-line error messages: printable ASCII passes with backslashes doubled,
 * valid UTF-8 sequences pass whole, and each other byte becomes a named or \xHH escape.
 * utf8_length decides what is valid, and shown_text walks the text and stops at the limit.
 */
#include "tovanhost/shown_text.h"

#include <stdio.h>

namespace tovanhost {

namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or 0.
size_t utf8_length(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    // The lead byte narrows the second byte's range; for example, lead 0xE0 with second byte 0x9F
    // would be overlong, so it returns 0.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so its lead byte is escaped.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

}  // namespace

std::string shown_text(std::string_view text, size_t limit)
{
    std::string shown;
    size_t at = 0;
    while (at < text.size() && at < limit) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\')
                shown += '\\';
            shown += static_cast<char>(c);
            ++at;
            continue;
        }
        if (c >= 0x80) {
            if (const size_t length = utf8_length(text, at)) {
                // The limit counts input bytes; for example, with limit 40, a 3-byte character
                // starting at byte 39 stops the text at 39.
                if (at + length > limit)
                    break;  // not half a character
                shown.append(text.substr(at, length));
                at += length;
                continue;
            }
        }
        switch (c) {
        case '\t': shown += "\\t"; break;
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        default: {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
        }
        ++at;
    }
    // Text stopped early, by the limit or by a character that would cross it, ends with its full
    // byte count.
    if (at < text.size())
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

}  // namespace tovanhost
