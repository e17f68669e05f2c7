/*
 * Turns a name pattern into file names for tiles, and such names back into tiles. parse cuts the
 * pattern into pieces of text and tokens, or keeps one of two fixed rules; the call operator then
 * writes the name of a tile from them. conflict and windowsProblem name the tiles of a set and
 * report the first name that will not do, or answer an empty string. tileOf goes the other way: it
 * matches a name against the pieces, trying each split of the digits, and names the tile it found
 * again to confirm it.
 */
#include "programs/tile_names.h"

#include "programs/paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>

namespace quarnel::programs {

using paths::findCharacter;

namespace {

std::string tileText(const tiles::TileIndex& tile)
{
    return "u" + std::to_string(tile.u) + " v" + std::to_string(tile.v);
}

std::string upperCase(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The length of the token that starts `text` ("<...>", or Houdini's
// "%(...)d"), its end marker included; npos when it has none; 0 when no
// token starts there.
std::size_t tokenLength(std::string_view text)
{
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
    // Keys must be in upper case, because parse folds what the pattern holds before it looks it
    // up.
    static const std::map<std::string, Token, std::less<>> kTokens = {
        {"<UDIM>", Token::udim},       {"%(UDIM)D", Token::udim}, {"<UVTILE>", Token::uvTile},
        {"%(UVTILE)D", Token::uvTile}, {"<U>", Token::u},         {"<V>", Token::v},
        {"<NAME>", Token::name}};
    return kTokens;
}

constexpr const char kTokenList[] = "<UDIM>, <UVTILE>, <U>, <V>, <NAME>";

} // namespace

std::optional<TileNames> TileNames::parse(const std::string& names, const std::string& meshName,
                                          std::string& error)
{
    TileNames result;
    result.meshName_ = meshName;
    // These two words are rules, not patterns. pattern_ stays empty for them, so code that walks
    // the pieces finds none and has to look at rule_ as well.
    if (names == "numbered" || names == "uv") {
        result.rule_ = names;
        return result;
    }
    if (names.empty()) {
        error = "the name pattern is empty";
        return std::nullopt;
    }
    if (findCharacter(names, "/\\") != std::string::npos) {
        error = "the name pattern '" + names + "' holds a path separator: tiles go into --out";
        return std::nullopt;
    }
    const std::string_view pattern = names;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t length = tokenLength(pattern.substr(at));
        if (length == 0) {
            // Text runs up to the next place where a token starts, and takes at least one
            // character, so the loop moves on. "wall_<UDIM>.obj" becomes the text "wall_", the
            // token and the text ".obj".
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
        case Token::text:
            name += piece.text;
            break;
        case Token::udim:
            // A tile without a number is written as 0, not refused; conflict and whyUnnamed are
            // what tell of it.
            name += std::to_string(tiles::tileNumber(u, v).value_or(0));
            break;
        case Token::uvTile:
            // <UVTILE> counts from 1 but <U> and <V> from 0: the tile u0 v2 is "u1_v3" here.
            name += "u" + std::to_string(u + 1) + "_v" + std::to_string(v + 1);
            break;
        case Token::u:
            name += std::to_string(u);
            break;
        case Token::v:
            name += std::to_string(v);
            break;
        case Token::name:
            name += meshName_;
            break;
        }
    }
    return name;
}

std::string TileNames::whyUnnamed(int u, int v) const
{
    for (const Piece& piece : pattern_)
        if (piece.token == Token::udim && !tiles::tileNumber(u, v))
            return "no <UDIM> number for a tile with u of 10 or more";
    return {};
}

bool TileNames::namesTiles() const
{
    // True as soon as one token depends on the tile. That does not make the names unique: "<U>"
    // alone gives one name to all tiles of a column, which conflict finds.
    return !rule_.empty() || std::any_of(pattern_.begin(), pattern_.end(), [](const Piece& p) {
        return p.token != Token::text && p.token != Token::name;
    });
}

std::string TileNames::conflict(std::span<const tiles::TileIndex> tiles) const
{
    // Numbers are checked before names are compared, since tiles without one would all be written
    // with a 0 and be reported as sharing a name.
    for (const Piece& piece : pattern_)
        if (piece.token == Token::udim)
            for (const tiles::TileIndex& tile : tiles)
                if (!tiles::tileNumber(tile.u, tile.v))
                    return "tile " + tileText(tile) +
                           " has no <UDIM> number (u of 10 or more would take another tile's);"
                           " name such tiles with <UVTILE> or <U> and <V>";
    std::map<std::string, tiles::TileIndex> named;
    for (const tiles::TileIndex& tile : tiles) {
        // emplace keeps the earlier tile when the name is taken, so `first` holds the other tile
        // for the message. With "<U><V>", u1 v11 and u11 v1 are both named "111".
        const auto [first, fresh] = named.emplace((*this)(tile.u, tile.v), tile);
        if (tiles::isTemporaryName(first->first))
            return "tile " + tileText(tile) + " would be named " + first->first +
                   ", a name of the split's temporaries, which the next split there removes";
        if (!fresh && !namesTiles())
            return "the pattern holds no tile token (<UDIM>, <UVTILE>, <U> or <V>), so every "
                   "tile would be named " +
                   first->first;
        if (!fresh)
            return "tiles " + tileText(first->second) + " and " + tileText(tile) +
                   " would both be named " + first->first;
    }
    return {};
}

namespace {

// The number of 1 to `most` digits at the start of `text`, for each length
// that has one, shortest first.
std::vector<std::pair<int, std::size_t>> leadingNumbers(std::string_view text, std::size_t most)
{
    // "1023" with `most` of 4 gives 1, 10, 102 and 1023. readBack needs them all, because the
    // later digits may belong to the next piece.
    std::vector<std::pair<int, std::size_t>> numbers;
    int value = 0;
    for (std::size_t length = 1; length <= std::min(most, text.size()); ++length) {
        const char digit = text[length - 1];
        if (digit < '0' || digit > '9')
            break;
        value = value * 10 + (digit - '0');
        numbers.emplace_back(value, length);
    }
    return numbers;
}

// Whether `slot` can take `value`: unknown, or the same.
bool agrees(int& slot, int value)
{
    if (slot >= 0 && slot != value)
        return false;
    slot = value;
    return true;
}

} // namespace

// Matches the first piece at the start of `name` and calls itself for the rest, with u and v as
// found so far (-1 while unknown). It is true only when the pieces use up the whole name, so a
// number cut too short is given up and the next length tried: "<U><V>" on "111" takes u1, fails
// with v1 as a "1" is left over, then succeeds with v11.
bool TileNames::readBack(std::span<const Piece> pieces, std::string_view name, int u, int v,
                         tiles::TileIndex& tile) const
{
    if (pieces.empty()) {
        // `tile` is written before the check, so it counts only when the answer is true. A pattern
        // that tells only u or only v reads back no tile.
        tile = {u, v};
        return name.empty() && u >= 0 && v >= 0;
    }
    const Piece& piece = pieces.front();
    const std::span<const Piece> rest = pieces.subspan(1);
    const auto literal = [&](std::string_view text) {
        return name.substr(0, text.size()) == text &&
               readBack(rest, name.substr(text.size()), u, v, tile);
    };
    switch (piece.token) {
    case Token::text:
        return literal(piece.text);
    case Token::name:
        return literal(meshName_);
    case Token::uvTile:
        if (name.substr(0, 1) != "u")
            return false;
        for (const auto& [first, length] : leadingNumbers(name.substr(1), 3)) {
            const std::string_view after = name.substr(1 + length);
            if (after.substr(0, 2) != "_v")
                continue;
            for (const auto& [second, secondLength] : leadingNumbers(after.substr(2), 3)) {
                // Each try works on copies, because agrees changes what it is given and a failed
                // try must not spoil the next.
                int nu = u, nv = v;
                if (agrees(nu, first - 1) && agrees(nv, second - 1) &&
                    readBack(rest, after.substr(2 + secondLength), nu, nv, tile))
                    return true;
            }
        }
        return false;
    default:
        break;
    }
    for (const auto& [number, length] : leadingNumbers(name, piece.token == Token::udim ? 4 : 3)) {
        int nu = u, nv = v;
        // The number is 1001 + u + 10 * v: 1023 leaves 22, so u2 v2. The shorter cuts 1, 10 and
        // 102 drop out as not above 1000.
        const bool fits = piece.token == Token::udim
                              ? number > 1000 && agrees(nu, (number - 1001) % 10) &&
                                    agrees(nv, (number - 1001) / 10)
                          : piece.token == Token::u ? agrees(nu, number)
                                                    : agrees(nv, number);
        if (fits && readBack(rest, name.substr(length), nu, nv, tile))
            return true;
    }
    return false;
}

std::optional<tiles::TileIndex> TileNames::tileOf(std::string_view name) const
{
    // The digits readBack takes depend on this limit: three hold 512, the highest count in
    // <UVTILE>, and four hold the highest <UDIM>, 1001 + 9 + 10 * 511 = 6120. A higher limit may
    // need more digits there.
    constexpr int kTilesPerAxis = 512;
    std::vector<std::vector<Piece>> patterns;
    // Under a fixed rule both forms are read, whichever rule it is; naming the tile again then
    // decides whether the rule writes that form.
    if (rule_.empty())
        patterns.push_back(pattern_);
    else
        for (const char* rule : {"tile_<UDIM>.obj", "tile_u<U>_v<V>.obj"}) {
            std::string ignored;
            patterns.push_back(parse(rule, meshName_, ignored)->pattern_);
        }
    for (const std::vector<Piece>& pieces : patterns) {
        tiles::TileIndex tile;
        // Read back, then named again: a number with a leading zero, or a
        // tile the rule names otherwise, is not this tile's name.
        if (readBack(pieces, name, -1, -1, tile) && tile.u < kTilesPerAxis &&
            tile.v < kTilesPerAxis && (*this)(tile.u, tile.v) == name)
            return tile;
    }
    return std::nullopt;
}

std::string TileNames::windowsProblem(std::span<const tiles::TileIndex> tiles) const
{
    static constexpr std::array<std::string_view, 22> kDevices = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    static constexpr std::string_view kForbidden =
        ":*?\"<>|\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
        "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f";
    for (const tiles::TileIndex& tile : tiles) {
        const std::string name = (*this)(tile.u, tile.v);
        // Windows reserves device names in any case and with an extension too, so "con.obj" is
        // compared as "CON".
        const std::string device = upperCase(name.substr(0, name.find('.')));
        std::string why;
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

} // namespace quarnel::programs
