/*
 * Writes program and mesh texts as JSON, with one escaping loop behind every string. The public
 * functions differ in what they do before it: paths and reasons are first converted from the
 * system's encoding, while names and texts from the mesh go in as their own bytes. They differ too
 * in whether a stray byte stays recoverable.
 */
#include "programs/json_text.h"

#include "programs/paths.h"
#include "programs/utf8.h"

#include <cstdio>

namespace quarnel::programs {

namespace {

// `text` as a JSON string. A byte outside every UTF-8 character becomes
// U+FFFD, or with `keepBytes` the lone surrogate U+DC80 + (byte - 0x80),
// which Python's surrogateescape turns back into the byte.
std::string jsonText(std::string_view text, bool keepBytes)
{
    std::string out = "\"";
    char escaped[8];
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        std::size_t size = characterSize(text);
        if (size == 0 && !keepBytes) {
            out += "\xEF\xBF\xBD";
            size = 1;
        } else if (size == 0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", 0xDC00 + c);
            out += escaped;
            size = 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += text.substr(0, size);
        }
        // The size is at least 1 here, since both branches for a stray byte set it, so the loop
        // ends.
        text.remove_prefix(size);
    }
    return out + "\"";
}

} // namespace

std::string jsonString(const std::string& text)
{
    return jsonText(paths::systemTextAsUtf8(text), true);
}

std::string jsonNameString(std::string_view text)
{
    return jsonText(text, true);
}

std::string jsonStrings(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i ? ", " : "") + jsonString(texts[i]);
    return out + "]";
}

std::string jsonFailure(const std::string& reason, FailureKind kind)
{
    if (reason.empty())
        return "null";
    // The kind's word goes in unescaped, so it must hold no quote or backslash.
    return std::string("{\"kind\": \"") + failureKindWord(kind) +
           "\", \"reason\": " + jsonString(reason) + "}";
}

void writeManifestStart(std::ostream& out, const std::string& mesh, const std::string& folder)
{
    // The object is left open after a comma: the caller must add at least one field and the
    // closing brace.
    out << "{\n"
        << "  \"schema\": " << kManifestSchema << ",\n"
        << "  \"mesh\": " << jsonString(mesh) << ",\n"
        << "  \"out\": " << jsonString(folder) << ",\n";
}

std::string jsonMeshString(std::string_view text)
{
    return jsonText(text, false);
}

} // namespace quarnel::programs
