/*
 * Parses a JSON text by recursive descent into a tree of values, leaving escapes and numbers
 * undecoded. One position moves through the text and never back, so each step consumes what it
 * recognises. A mismatch gives none, which is passed up to the caller, so no partial tree gets
 * out. The tree holds copies of its text and does not depend on the input afterwards.
 */
#include "programs/json_reader.h"

namespace quarnel::programs {

namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> whole()
    {
        std::optional<JsonValue> value = next(0);
        skipBlanks();
        // Only blanks may follow the value: "1 2" is refused because the position stops at the 2.
        if (!value || at_ != text_.size())
            return std::nullopt;
        return value;
    }

  private:
    // Deep enough for any manifest, shallow enough for any stack.
    static constexpr int kDeepest = 64;

    void skipBlanks()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool take(char c)
    {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // A string's text with its quotes; none where it does not end.
    std::optional<std::string> string()
    {
        // The caller must have seen the opening quote at this position, as it is stepped over
        // unchecked.
        const std::size_t start = at_++;
        while (at_ < text_.size() && text_[at_] != '"') {
            if (static_cast<unsigned char>(text_[at_]) < 0x20)
                return std::nullopt;
            // A backslash takes the next byte along, so an escaped quote does not end the string.
            // A backslash as the last byte moves the position one past the end, hence the >=
            // below.
            at_ += text_[at_] == '\\' ? 2 : 1;
        }
        if (at_ >= text_.size())
            return std::nullopt;
        ++at_;
        return std::string(text_.substr(start, at_ - start));
    }

    std::optional<JsonValue> next(int depth)
    {
        skipBlanks();
        // The outermost value has depth 0, so one at depth 64 is still read and one at 65 refuses
        // the whole text.
        if (at_ == text_.size() || depth > kDeepest)
            return std::nullopt;
        JsonValue value;
        const char c = text_[at_];
        if (c == '{' || c == '[') {
            ++at_;
            const bool object = c == '{';
            value.kind = object ? JsonValue::Kind::object : JsonValue::Kind::array;
            // Only an empty container closes here; after a comma the loop demands another item, so
            // "[1,]" is refused.
            if (take(object ? '}' : ']'))
                return value;
            do {
                std::string key;
                if (object) {
                    skipBlanks();
                    std::optional<std::string> name =
                        at_ < text_.size() && text_[at_] == '"' ? string() : std::nullopt;
                    if (!name || !take(':'))
                        return std::nullopt;
                    // Drops the two quotes that string() keeps, so that find() can compare plain
                    // keys; escapes stay as written.
                    key = name->substr(1, name->size() - 2);
                }
                std::optional<JsonValue> item = next(depth + 1);
                if (!item)
                    return std::nullopt;
                if (object)
                    value.members.push_back({std::move(key), std::move(*item)});
                else
                    value.items.push_back(std::move(*item));
            } while (take(','));
            if (!take(object ? '}' : ']'))
                return std::nullopt;
            return value;
        }
        if (c == '"') {
            std::optional<std::string> text = string();
            if (!text)
                return std::nullopt;
            value.kind = JsonValue::Kind::string;
            value.text = std::move(*text);
            return value;
        }
        const std::size_t start = at_;
        // Takes the longest run of characters that numbers and the three literals use. For "[x]"
        // the run is empty, which ends in none below.
        while (at_ < text_.size() &&
               std::string_view("+-.0123456789eEtruefalsn").find(text_[at_]) !=
                   std::string_view::npos)
            ++at_;
        value.text = std::string(text_.substr(start, at_ - start));
        if (value.text == "null")
            value.kind = JsonValue::Kind::null;
        else if (value.text == "true" || value.text == "false")
            value.kind = JsonValue::Kind::boolean;
        else if (!value.text.empty() &&
                 (value.text[0] == '-' || (value.text[0] >= '0' && value.text[0] <= '9')))
            value.kind = JsonValue::Kind::number;
        else
            return std::nullopt;
        return value;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

const JsonValue* JsonValue::find(std::string_view key) const
{
    // Of members with the same key the first wins. The pointer leads into this value, so it holds
    // only while the value lives unchanged.
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

std::optional<JsonValue> readJson(std::string_view text)
{
    return Reader(text).whole();
}

} // namespace quarnel::programs
