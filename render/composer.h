#pragma once
// Produces one complete frame in the view's frame buffer.
#include "render/view.h"

void render_frame(view* v);
