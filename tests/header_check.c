/* The public header compiles as C, and its declarations match the shape
 * that callers look the entry points up as. */
#include "quarnel64.h"

static const quarnel64_entry_point entry_points[] = {
    Version,         processUvTiles,  getFile,        listFiles,     selectFiles,
    directoryExists, directoryCreate, directoryClear, createDatFile, cleanLayerName,
};

const quarnel64_entry_point* quarnel64_header_check(void)
{
    return entry_points;
}
