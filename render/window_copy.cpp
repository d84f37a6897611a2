// The scalar level's window copy (present_frame in display/ holds the logic around it): one
// block copy per row.
#include <cstring>

#include "render/level_kernels.h"

void copy_rows_scalar(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(dst, src, width);
        dst += max_win_w;
        src += width;
    }
}
