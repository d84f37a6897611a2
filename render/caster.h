#pragma once
// Draws the terrain of one window column; returns the row above which sky goes.
#include "render/view.h"

int32_t cast_column(view* v, int32_t column, int32_t angle, int32_t bank_offset);
