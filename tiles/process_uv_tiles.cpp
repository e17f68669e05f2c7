/*
 * Offers the split of a mesh by tile under a C name, its bool answer turned into 1 or 0.
 */
#include "frame/frame.h"
#include "quarnel64.h"
#include "tiles/tile_split.h"

#include <iostream>

// The third argument has no name because nothing here reads it.
extern "C" float processUvTiles(char* text, double value, char*)
{
    return quarnel::guarded(0.0f, [&] {
        bool written = quarnel::tiles::splitMeshByTile(quarnel::entryTextView(text),
                                                       quarnel::readFlag(value), std::cout);
        return written ? 1.0f : 0.0f;
    });
}
