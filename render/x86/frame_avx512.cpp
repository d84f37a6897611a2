// The window copy's kernel with AVX-512 (F, BW): whole aligned 64-byte stores, the row's ends
// masked. The composer's kernels of this level are AVX2's (see fill_avx512 in kernels.cpp).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "render/level_kernels.h"

namespace {

// The first `bytes` (0..64) bytes.
__mmask64 first_bytes(int32_t bytes) {
    return bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
}

} // namespace

// Each display row as the 64-byte blocks of display memory it touches, every store aligned:
// the first and the last block take only the row's bytes (a masked store), and the frame is
// read with loads masked the same way, never past the row. Display rows are max_win_w bytes
// apart, a multiple of 64, so every row has the same masks.
static_assert(max_win_w % 64 == 0);

void copy_rows_avx512(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    const int32_t head = static_cast<int32_t>(reinterpret_cast<uintptr_t>(dst) & 63);
    const int32_t span = head + static_cast<int32_t>(width);
    const int32_t blocks = (span + 63) / 64;
    const __mmask64 first = ~__mmask64{0} << head;
    const __mmask64 last = first_bytes(span - 64 * (blocks - 1));
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* const to = dst - head;
        const uint8_t* const from = src - head;
        for (int32_t i = 0; i < blocks; ++i) {
            __mmask64 m = i == 0 ? first : ~__mmask64{0};
            if (i == blocks - 1) m &= last;
            _mm512_mask_storeu_epi8(to + 64 * i, m, _mm512_maskz_loadu_epi8(m, from + 64 * i));
        }
        dst += max_win_w;
        src += width;
    }
}
