#pragma once
// The fixed set of images the viewer needs, loaded once at start-up.
#include "assets/image.h"

struct asset_row {
    char name[32]; // file name in the current directory; empty ends the table
    image* dest;   // descriptor that receives the file; null ends the table
};

extern asset_row asset_table[4];

// Loads every row of asset_table into its descriptor, all with `palette`.
// Returns 0 when all loaded and the maps fit each other, 1 otherwise.
int load_assets();
