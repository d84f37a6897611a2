#pragma once
// The flight controls: held keys and the last character change the view.
#include "render/view.h"

void handle_keys(view* v);
