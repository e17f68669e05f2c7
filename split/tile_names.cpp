#include "split/tile_names.h"

#include "split/paths.h"

#include <map>
#include <string_view>

namespace quarnel::split {

namespace {

std::string tileText(const tiles::TileIndex& tile)
{
    return "u" + std::to_string(tile.u) + " v" + std::to_string(tile.v);
}

} // namespace

std::optional<TileNames> TileNames::parse(const std::string& names, const std::string& meshName,
                                          std::string& error)
{
    static const std::map<std::string_view, Token> kTokens = {
        {"<UDIM>", Token::udim}, {"<UVTILE>", Token::uvTile}, {"<U>", Token::u},
        {"<V>", Token::v},       {"<NAME>", Token::name}};
    TileNames result;
    result.meshName_ = meshName;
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
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t open = names.find('<', at);
        if (open != at) {
            const std::size_t end = open == std::string::npos ? names.size() : open;
            result.pattern_.push_back({Token::text, names.substr(at, end - at)});
            at = end;
            continue;
        }
        const std::size_t close = names.find('>', open);
        const auto token = kTokens.find(std::string_view(names).substr(
            open, close == std::string::npos ? std::string::npos : close - open + 1));
        if (token == kTokens.end()) {
            error = "unknown token in the name pattern '" + names +
                    "' (tokens: <UDIM>, <UVTILE>, <U>, <V>, <NAME>)";
            return std::nullopt;
        }
        result.pattern_.push_back({token->second, {}});
        at = close + 1;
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
        case Token::udim: name += std::to_string(tiles::tileNumber(u, v).value_or(0)); break;
        case Token::uvTile: name += "u" + std::to_string(u + 1) + "_v" + std::to_string(v + 1); break;
        case Token::u: name += std::to_string(u); break;
        case Token::v: name += std::to_string(v); break;
        case Token::name: name += meshName_; break;
        }
    }
    return name;
}

std::string TileNames::conflict(std::span<const tiles::TileIndex> tiles) const
{
    for (const Piece& piece : pattern_)
        if (piece.token == Token::udim)
            for (const tiles::TileIndex& tile : tiles)
                if (!tiles::tileNumber(tile.u, tile.v))
                    return "tile " + tileText(tile) +
                           " has no <UDIM> number (u of 10 or more would take another tile's)";
    std::map<std::string, tiles::TileIndex> named;
    for (const tiles::TileIndex& tile : tiles) {
        const auto [first, fresh] = named.emplace((*this)(tile.u, tile.v), tile);
        if (tiles::isTemporaryName(first->first))
            return "tile " + tileText(tile) + " would be named " + first->first +
                   ", a name of the split's temporaries, which the next split there removes";
        if (!fresh)
            return "tiles " + tileText(first->second) + " and " + tileText(tile) +
                   " would both be named " + first->first;
    }
    return {};
}

} // namespace quarnel::split
