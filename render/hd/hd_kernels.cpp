#include "render/hd/hd_kernels.h"

#include "render/hd/hd_level_kernels.h"
#include "render/kernels.h"

// One table per level, every slot named, the plain kernels first and each level taking what it
// does better. A level's table exists only in builds that have the level (FLYOVER_LEVEL_<level>,
// render/vector_levels.cmake); a level that has no HD kernels of its own takes the table below
// it.

namespace {

void fill_scalar(hd_kernels* k) {
    k->march = hd_march_scalar;
    k->sky = hd_sky_scalar;
    k->transpose = hd_transpose_scalar;
    k->true_sky = hd_true_sky_scalar;
}

#if defined(FLYOVER_LEVEL_avx2)
void fill_avx2(hd_kernels* k) {
    // Measured on Zen 5 held to AVX2 (slot/hd/1920x1080/avx2/..., as for AVX-512 below).
    // Two sets of 8 rays in the lanes of 256-bit vectors, marched side by side a step of both at
    // a time, with AVX-512's gathers of height pairs and colour pairs and its runs of steps
    // passed over, positions kept as 32-bit halves (cell and fraction, 8 lanes a vector), the
    // neighbours' indices worked out only where a band shows and the height pairs mixed by
    // multiply-adds: the plain march takes the frame 2.68 - 2.69 times as long (30 of 30 rounds,
    // two runs, measured again on 2027-01-05 after those; 2.28 - 2.53 times before them in the
    // same runs, 2.06 before the gathers of pairs).
    k->march = hd_march_avx2;
    // 16 sky pixels per picture row read at once, spread in two 8-lane halves: the plain
    // kernel takes the frame 13% longer (30 of 30 rounds).
    k->sky = hd_sky_avx2;
    // Two 8 x 8 transpositions: 16 loads per row take the frame 3% longer (30 of 30 rounds).
    k->transpose = hd_transpose_avx2;
    // The true-colour sky's rows from its strips of 16 columns (hd_true_sky, hd_geometry.h):
    // each row's line of the one to three strips the group's pixels lie in loaded, 8 pixels a
    // vector, and the pixels picked from them, one loop per number of strips (gathered where
    // the lanes lie farther apart). 2027-01-05, hd/1920x1080/threads:1/sky:true under
    // FLYOVER_LEVEL=avx2, medians of 7 rounds on the shared machine: the plain kernel takes the
    // frame 1.43 times as long; gathering from the strips 1.3 times as long as picking (5
    // rounds); the row-major picture before (32 pixels a row in four vectors) as long as now,
    // 3.44 against 3.45 ms: at this level the picking costs, not the memory. A loop over a
    // variable number of strips, its vectors on the stack, took 4.3 ms.
    k->true_sky = hd_true_sky_avx2;
}
#endif

#if defined(FLYOVER_LEVEL_avx512)
void fill_avx512(hd_kernels* k) {
    // Each slot from measurement on Zen 5 (AMD EPYC, family 26), 2027-01-05 with the lit,
    // soft-edged picture: slot/hd/1920x1080/avx512/...
    // in flyover-bench, this table against the same table with the plain kernel in the slot, 30
    // rounds of 4 frames each pinned to one core, the median of the rounds' ratios.
    // 16 rays in the lanes of one vector, heights gathered only in the lanes still marching, a
    // sample's four heights from one 32-bit gather of the height pairs and a row's two colours
    // from one 64-bit gather, runs of steps that no lane can show passed over by the heights'
    // peaks (hd_map_peaks): the plain march takes 3.9 times as long for the whole frame, AVX2's
    // two sets of 8 lanes 1.41 times (30 of 30 rounds each, measured again on 2027-01-05 after
    // those; before them 3.3 and 1.56 times, 1.49 - 1.52 before AVX2's positions in halves).
    k->march = hd_march_avx512;
    // Each sky row's 16 pixels read at once where the columns lie within 16 of each other: the
    // plain kernel's 16-bit lanes take the frame 23% longer (30 of 30 rounds), AVX2's two
    // halves 2.5% (28 of 30).
    k->sky = hd_sky_avx512;
    // The 16 x 16 transposition in vectors, 16 rows at a time: 16 loads per row take the frame
    // 4% longer (30 of 30 rounds), AVX2's two 8 x 8 blocks 1.3% (25 of 30).
    k->transpose = hd_transpose_avx512;
    // The true-colour sky's rows from its strips of 16 columns: each row's line of the one to
    // three strips the group's pixels lie in loaded, the pixels picked from the first two in one
    // permutation and from the third in a masked one (gathered where the lanes lie farther
    // apart). 2027-01-05, hd/1920x1080/threads:1/sky:true, medians of 7 rounds on the shared
    // machine: the plain kernel takes the frame 1.91 times as long; the row-major picture
    // before (32 pixels a row from rows 64 KiB apart, prefetched 16 rows ahead) 2.40 against
    // 2.09 ms (the least of the rounds 2.12 against 1.98); the strips' rows asked for ahead by
    // hand gained nothing (each strip streams in). With every row's reads in the first level
    // cache the frame takes about 0.1 ms less: what memory costs now.
    k->true_sky = hd_true_sky_avx512;
}
#endif

#if defined(FLYOVER_LEVEL_simd128)
void fill_simd128(hd_kernels* k) {
    // Each slot from measurement under node (V8, Chromium's engine) on Zen 5, one thread:
    // flyover-wasm-hd-bench (bench/wasm/), the 1080p frame of the start view, this table
    // against the same table with the plain kernel in the slot, 15 rounds of 4 frames, the
    // medians of two runs (2027-01-05); the whole table draws the frame 2.83 - 3.11 times as fast
    // as the plain one (in Chromium 156, the page's HD pictures at 1920 x 1197, 2.63 - 2.91).
    // The group's 16 rays a step at a time, four to a vector, what a step shows worked out four
    // lanes at a time too, and runs of steps that no lane can show passed over: the plain march
    // takes the frame 2.3 - 2.4 times as long (8.25 - 9.24 ms against 3.44 - 4.26), and the march
    // alone is 2.68 times as fast as the plain one (march/hd/1920x1080/<level>; in the page 2.59 -
    // 2.79). With a showing step handed to the plain march's code lane by lane, the plain march
    // took the frame 1.67 times as long.
    k->march = hd_march_simd128;
    // Each picture row's 16 colours mixed in vectors, each frame row's from two of them: the
    // plain kernel's 16-bit lanes take the frame 1.62 - 1.66 times as long.
    k->sky = hd_sky_simd128;
    // 4 x 4 blocks turned round by shuffles: 16 loads a row take the frame 3 - 6% longer.
    k->transpose = hd_transpose_simd128;
    // The true-colour sky's rows: each picture row's 16 pixels read lane by lane from the
    // strips and mixed four at a time: the plain kernel takes the frame under a sky of the size
    // the page hands (8192 x 1600, .../sky:true/simd128/true_sky:scalar) 1.55 - 1.60 times as
    // long (three runs); the true-colour sky costs the whole table 4 - 7% of the frame.
    k->true_sky = hd_true_sky_simd128;
}
#endif

struct hd_choice {
    vector_level level;
    hd_kernels kernels;
    bool made;
};
hd_choice in_use{vector_scalar, {}, false};

} // namespace

bool hd_kernels_of_level(vector_level level, hd_kernels* out) {
    switch (level) {
    case vector_scalar:
        fill_scalar(out);
        return true;
#if defined(FLYOVER_LEVEL_sse2)
    case vector_sse2: // no HD kernels of its own
        fill_scalar(out);
        return true;
#endif
#if defined(FLYOVER_LEVEL_avx2)
    case vector_avx2:
        fill_avx2(out);
        return true;
#endif
#if defined(FLYOVER_LEVEL_avx512)
    case vector_avx512:
        fill_avx512(out);
        return true;
#endif
#if defined(FLYOVER_LEVEL_simd128)
    case vector_simd128:
        fill_simd128(out);
        return true;
#endif
    default:
        return false;
    }
}

const hd_kernels& hd_kernels_in_use() {
    const vector_level level = vector_level_in_use();
    if (!in_use.made || in_use.level != level) {
        hd_kernels k{};
        hd_kernels_of_level(level, &k);
        in_use = {level, k, true};
    }
    return in_use.kernels;
}

bool hd_kernels_use_table(vector_level level, const hd_kernels& kernels) {
    if (!vector_level_use(level)) return false;
    in_use = {level, kernels, true};
    return true;
}
