// How the programs name their files by tile: the module's two rules, or a
// pattern of tokens. The one place that knows the tokens.
#pragma once

#include "tiles/tile_split.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::programs {

class TileNames {
  public:
    enum class Token { text, udim, uvTile, u, v, name };

    // `names` is "numbered", "uv" or a pattern; `meshName` is what <NAME>
    // stands for. Tokens are read in any case. Nothing, with the reason in
    // `error`, for a pattern that names no file of the tiles' folder (empty,
    // a separator, an unknown token, which the reason names).
    static std::optional<TileNames> parse(const std::string& names, const std::string& meshName,
                                          std::string& error);

    std::string operator()(int u, int v) const;

    // Why tile (u, v) has no name under these names (a <UDIM> for a tile
    // with no number); empty when it has one.
    std::string whyUnnamed(int u, int v) const;

    // Why these tiles cannot be named so, naming the tiles (a <UDIM> for a
    // tile with no number, two tiles of one name, a name the split keeps for
    // its temporaries); empty when they can.
    std::string conflict(std::span<const tiles::TileIndex> tiles) const;

    // The tile that `name` is the name of under these names, read back
    // through the pattern (or rule); none when it names no tile.
    std::optional<tiles::TileIndex> tileOf(std::string_view name) const;

    // Why a name these tiles get cannot be a file name on Windows (one of
    // : * ? " < > | or a control character, a final dot or space, a device
    // name such as NUL or COM1); empty when every name can.
    std::string windowsProblem(std::span<const tiles::TileIndex> tiles) const;

  private:
    // Whether the names differ from tile to tile: a rule, or a tile token.
    bool namesTiles() const;

    struct Piece;
    // The tile whose name under `pieces` is `name`, with <NAME> as this
    // mesh's, if one is; `u` and `v` are what earlier pieces said (-1: nothing).
    bool readBack(std::span<const Piece> pieces, std::string_view name, int u, int v,
                  tiles::TileIndex& tile) const;

    struct Piece {
        Token token;
        std::string text;
    };

    std::string rule_; // "numbered", "uv", or empty for a pattern
    std::vector<Piece> pattern_;
    std::string meshName_;
};

} // namespace quarnel::programs
