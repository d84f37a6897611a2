// A build without libpng (the browser's): no PNG is decoded here. A file that is there is
// reported as precise_no_decoder, so the landscape flies from its PCX files; the page, which can
// decode PNG files itself, is the place to hand the pixels over instead (precise_png.h).
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "assets/precise_maps.h"
#include "assets/precise_png.h"

int precise_png_decode(const char* path, precise_png_kind, const precise_png_limits&,
                       precise_png_picture* out, char* message, size_t message_size) {
    std::memset(out, 0, sizeof *out);
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    if (message != nullptr && message_size > 0) {
        std::snprintf(message, message_size, "this build reads no PNG files");
    }
    return precise_no_decoder;
}
