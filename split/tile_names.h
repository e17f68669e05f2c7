// How quarnel-split names its tile files: the module's two rules, or a
// pattern of tokens. The one place that knows the tokens.
#pragma once

#include "tiles/tile_split.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarnel::split {

class TileNames {
  public:
    // `names` is "numbered", "uv" or a pattern; `meshName` is what <NAME>
    // stands for. Nothing, with the reason in `error`, for a pattern that
    // names no file of the tiles' folder (empty, a separator, an unknown token).
    static std::optional<TileNames> parse(const std::string& names, const std::string& meshName,
                                          std::string& error);

    std::string operator()(int u, int v) const;

    // Why these tiles cannot be named so, naming the tiles (a <UDIM> for a
    // tile with no number, two tiles of one name, a name the split keeps for
    // its temporaries); empty when they can.
    std::string conflict(std::span<const tiles::TileIndex> tiles) const;

  private:
    enum class Token { text, udim, uvTile, u, v, name };
    struct Piece {
        Token token;
        std::string text;
    };

    std::string rule_; // "numbered", "uv", or empty for a pattern
    std::vector<Piece> pattern_;
    std::string meshName_;
};

} // namespace quarnel::split
