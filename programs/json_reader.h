// A JSON text read back, for a program that reads its own earlier output
// (quarnel-split --if-changed reads its previous manifest). Scalars keep
// their text as written, a string with its quotes and escapes: a reader
// compares them with what the writer would write now, so a path comes back
// exactly, whatever bytes it holds, with no decoding of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::programs {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    // A member of an object; a struct of its own, since a pair cannot hold
    // a type not yet complete (clang's standard library refuses it).
    struct Member;
    Kind kind = Kind::null;
    std::string text;             // a scalar as written: "\"a\\u00e9\"", "12", "true"
    std::vector<JsonValue> items; // of an array
    std::vector<Member> members;  // of an object; keys as written

    // The member named `key` (a key without escapes), or none.
    const JsonValue* find(std::string_view key) const;
};

struct JsonValue::Member {
    std::string key;
    JsonValue value;
};

// The value `text` holds, or none when it is not one whole JSON value.
std::optional<JsonValue> readJson(std::string_view text);

} // namespace quarnel::programs
