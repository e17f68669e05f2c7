/*
 * Turns a naming rule or a token pattern into the file name of a tile. parse() settles the form
 * once: a rule word is kept as it is, while a pattern is cut into pieces that the call operator
 * later joins with the tile's u and v. conflict() and windowsProblem() build their names through
 * that same operator, so they judge the names a split would use. Call conflict() before naming
 * files: a tile with no <UDIM> number would otherwise get 0 in its name.
 */
#include "split/tile_names.h"

#include "split/paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>

namespace quarnel::split {

namespace {

std::string tileText(const tiles::TileIndex& tile)
{
    return "u" + std::to_string(tile.u) + " v" + std::to_string(tile.v);
}

std::string upperCase(std::string_view text)
{
    std::string upper(text);
    // toupper is undefined for negative values, so bytes above 127 go through unsigned char first.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The length of the token that starts `text` ("<...>", or Houdini's
// "%(...)d"), its end marker included; npos when it has none; 0 when no
// token starts there.
std::size_t tokenLength(std::string_view text)
{
    // The end marker counts towards the length: in "<UDIM>" the ">" is at 5, so the length is 6
    // and parse() can step straight past the token.
    const auto through = [&](std::string_view end) {
        const std::size_t at = text.find(end);
        return at == std::string_view::npos ? at : at + end.size();
    };
    if (text.substr(0, 1) == "<")
        return through(">");
    if (text.substr(0, 2) == "%(")
        return through(")d");
    return 0;
}

// The spellings of each token, as written in upper case; they are matched
// in any case (<udim> as several renderers write it). Houdini's %(UDIM)d
// and %(UVTILE)d mean exactly <UDIM> and <UVTILE>.
const std::map<std::string, TileNames::Token, std::less<>>& tokens()
{
    using Token = TileNames::Token;
    // Keys must be in upper case, Houdini's closing d included, because parse() upper-cases the
    // whole spelling before it looks here.
    static const std::map<std::string, Token, std::less<>> kTokens = {
        {"<UDIM>", Token::udim}, {"%(UDIM)D", Token::udim},     {"<UVTILE>", Token::uvTile},
        {"%(UVTILE)D", Token::uvTile}, {"<U>", Token::u}, {"<V>", Token::v},
        {"<NAME>", Token::name}};
    return kTokens;
}

// Shown to the user when a token is unknown. It is kept apart from the map above, so a new token
// has to be added to both.
constexpr const char kTokenList[] = "<UDIM>, <UVTILE>, <U>, <V>, <NAME>";

} // namespace

std::optional<TileNames> TileNames::parse(const std::string& names, const std::string& meshName,
                                          std::string& error)
{
    TileNames result;
    result.meshName_ = meshName;
    // The two rule words are taken before any pattern is read, and pattern_ stays empty for them.
    // A filled rule_ is how the other methods tell a rule from a pattern.
    if (names == "numbered" || names == "uv") {
        result.rule_ = names;
        return result;
    }
    if (names.empty()) {
        error = "the name pattern is empty";
        return std::nullopt;
    }
    // Both separators are refused on every platform, so a pattern does not change its meaning from
    // one system to another.
    if (findCharacter(names, "/\\") != std::string::npos) {
        error = "the name pattern '" + names + "' holds a path separator: tiles go into --out";
        return std::nullopt;
    }
    const std::string_view pattern = names;
    // Each pass takes one run of plain text or one token, in order: "<NAME>.<UDIM>.obj" becomes
    // name, ".", udim, ".obj".
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t length = tokenLength(pattern.substr(at));
        if (length == 0) {
            // The character at `at` is already known to start no token, so the search begins one
            // further on. A "%" without "(" after it stays plain text.
            std::size_t end = at + 1;
            while (end < pattern.size() && tokenLength(pattern.substr(end)) == 0)
                ++end;
            result.pattern_.push_back({Token::text, names.substr(at, end - at)});
            at = end;
            continue;
        }
        const std::string_view written = pattern.substr(at, length);
        const auto token = tokens().find(upperCase(written));
        if (token == tokens().end()) {
            error = "unknown token '" + std::string(written) + "' in the name pattern '" + names +
                    "' (tokens: " + kTokenList + ", in any case)";
            return std::nullopt;
        }
        result.pattern_.push_back({token->second, {}});
        at += length;
    }
    return result;
}

std::string TileNames::operator()(int u, int v) const
{
    if (!rule_.empty())
        return tiles::tileFileName(u, v, rule_ == "numbered");
    std::string name;
    for (const Piece& piece : pattern_) {
        switch (piece.token) {
        case Token::text: name += piece.text; break;
        // The 0 only stands in for a missing number; conflict() refuses such tiles before it
        // compares any names.
        case Token::udim: name += std::to_string(tiles::tileNumber(u, v).value_or(0)); break;
        // <UVTILE> counts from 1 while <U> and <V> count from 0: tile (0, 0) gives u1_v1 here, but
        // 0 and 0 below.
        case Token::uvTile:
            name += "u" + std::to_string(u + 1) + "_v" + std::to_string(v + 1);
            break;
        case Token::u: name += std::to_string(u); break;
        case Token::v: name += std::to_string(v); break;
        case Token::name: name += meshName_; break;
        }
    }
    return name;
}

// Whether the name depends on the tile. Both rules do; a pattern needs a token other than <NAME>,
// which is the same for the whole mesh.
bool TileNames::namesTiles() const
{
    return !rule_.empty() || std::any_of(pattern_.begin(), pattern_.end(), [](const Piece& p) {
               return p.token != Token::text && p.token != Token::name;
           });
}

std::string TileNames::conflict(std::span<const tiles::TileIndex> tiles) const
{
    // Tiles without a number are looked for first. Left to the loop below, they would share the
    // number 0 and be reported as a clash of names, which hides the real cause.
    for (const Piece& piece : pattern_)
        if (piece.token == Token::udim)
            for (const tiles::TileIndex& tile : tiles)
                if (!tiles::tileNumber(tile.u, tile.v))
                    return "tile " + tileText(tile) +
                           " has no <UDIM> number (u of 10 or more would take another tile's);"
                           " name such tiles with <UVTILE> or <U> and <V>";
    std::map<std::string, tiles::TileIndex> named;
    for (const tiles::TileIndex& tile : tiles) {
        // When the name is already there, emplace leaves the map alone and `first` points at the
        // earlier tile, so the message can name both.
        const auto [first, fresh] = named.emplace((*this)(tile.u, tile.v), tile);
        if (tiles::isTemporaryName(first->first))
            return "tile " + tileText(tile) + " would be named " + first->first +
                   ", a name of the split's temporaries, which the next split there removes";
        // Asked only once two names meet, so a pattern such as "out.obj" is accepted for a mesh
        // with a single tile.
        if (!fresh && !namesTiles())
            return "the pattern holds no tile token (<UDIM>, <UVTILE>, <U> or <V>), so every "
                   "tile would be named " + first->first;
        // Tile tokens alone do not make names distinct: "<U><V>.obj" gives 111.obj for both (1,
        // 11) and (11, 1).
        if (!fresh)
            return "tiles " + tileText(first->second) + " and " + tileText(tile) +
                   " would both be named " + first->first;
    }
    return {};
}

// Answers for the first tile whose name Windows would refuse, with one reason, or an empty string
// when there is none.
std::string TileNames::windowsProblem(std::span<const tiles::TileIndex> tiles) const
{
    static constexpr std::array<std::string_view, 22> kDevices = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    // NUL cannot be listed, since the view's length is measured up to the first one. The path
    // separators are absent because parse() refuses them in a pattern.
    static constexpr std::string_view kForbidden =
        ":*?\"<>|\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
        "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f";
    for (const tiles::TileIndex& tile : tiles) {
        const std::string name = (*this)(tile.u, tile.v);
        // Only the part before the first dot counts, in any case: "con.obj" is the device CON,
        // while "console.obj" is not.
        const std::string device = upperCase(name.substr(0, name.find('.')));
        std::string why;
        // The first reason that fits is told. The check for an empty name further down must stay
        // before back(), which is undefined on an empty string.
        if (const std::size_t at = findCharacter(name, kForbidden); at != std::string::npos)
            why = static_cast<unsigned char>(name[at]) < 0x20
                      ? "holds a control character"
                      : std::string("holds '") + name[at] + "'";
        else if (!name.empty() && (name.back() == '.' || name.back() == ' '))
            why = "ends in a dot or a space";
        else if (std::find(kDevices.begin(), kDevices.end(), device) != kDevices.end())
            why = "is the device " + device;
        if (!why.empty())
            return "the tile name " + name + " " + why + ", which Windows cannot hold";
    }
    return {};
}

} // namespace quarnel::split
