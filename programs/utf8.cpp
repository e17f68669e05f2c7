/*
 * Measures, repairs and cuts byte strings as UTF-8 without decoding code points. validUtf8 steps
 * by the sizes characterSize returns and takes 0 as a bad byte; shortened looks only at
 * continuation bytes, so malformed input stays malformed.
 */
#include "programs/utf8.h"

namespace quarnel::programs {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

// The second byte's range rules out overlong forms, surrogates and code
// points above U+10FFFF.
std::size_t characterSize(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty())
        return 0;
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (size == 0 || text.size() < size)
        return 0;
    // ED A0 80 would encode the surrogate U+D800; it is refused because A0 is above 9F.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < size; ++i)
        if (!isContinuation(byte(i)))
            return 0;
    return size;
}

std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t size = characterSize(text);
        if (size == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping a single byte keeps what follows a broken lead: E2 41 becomes U+FFFD and
            // "A".
            size = 1;
        } else {
            out += text.substr(0, size);
        }
        text.remove_prefix(size);
    }
    return out;
}

std::string shortened(std::string_view text, std::size_t most)
{
    if (text.size() <= most)
        return std::string(text);
    // text[cut] is the first byte dropped. For 61 C3 A9 with `most` 2 it is A9, so the cut moves
    // back to 1 and leaves "a...".
    std::size_t cut = most;
    // A character is at most 4 bytes: look back no further than its lead.
    for (int back = 0; back < 3 && cut > 0 && isContinuation(static_cast<unsigned char>(text[cut]));
         ++back)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

} // namespace quarnel::programs
