// One tile file of a batch, as the writers of a pass see it.
#pragma once

#include "tiles/tile_files.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quarnel::tiles {

// A tile file, written under a temporary name until complete.
struct TileOutput {
    int tile = -1;
    std::string path;
    HeldFile file;           // the temporary, removed unless put in place
    std::uint64_t bytes = 0; // the file's size once complete
};

// Which output keeps the coordinate lines of a tile: its index, or the
// number of outputs when none does (the tile is another batch's, or outside
// the grid). Lines of one tile mostly come together, so the last answer is
// tried first.
class TileOwners {
  public:
    std::size_t of(std::span<const TileOutput> outputs, int tile)
    {
        if (tile != lastTile_ || outputs.size() != lastCount_) {
            lastTile_ = tile;
            lastCount_ = outputs.size();
            lastOwner_ = outputs.size();
            for (std::size_t i = 0; i < outputs.size() && lastOwner_ == outputs.size(); ++i)
                if (outputs[i].tile == tile)
                    lastOwner_ = i;
        }
        return lastOwner_;
    }

  private:
    int lastTile_ = -2; // no tile, not even "outside the grid" (-1)
    std::size_t lastCount_ = 0;
    std::size_t lastOwner_ = 0;
};

} // namespace quarnel::tiles
