#pragma once
// The landscape's full-precision files (assets/precise_maps.h) for the HD picture: read from the
// current folder beside the PCX maps now loaded and given to the renderer (the light's heights
// and colours, hd_use_precise; the true-colour sky, hd_take_true_sky), kept until the next call.
// Every program that draws the HD picture of a landscape folder takes them the same way.
#include <cstddef>

// Reads the files the folder has and gives them to the renderer. Returns precise_ok (also when
// the folder has none of them), or the reader's failure code with one line in `why` (the file
// and what is wrong with it): the renderer then has none of them and draws from the PCX maps.
int hd_take_landscape_files(char* why, size_t why_size);
