#include "render/kernels.h"

#include <cerrno> // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "render/cpu_features.h"
#include "render/level_kernels.h"

// One table per level, every slot named, so that a level that lacks a kernel of its own says
// which one it takes. A level's table exists only in builds that have the level
// (FLYOVER_LEVEL_<level>, render/vector_levels.cmake); a level is built only with every level
// below it on its processor, so a table may take any lower level's kernels.

namespace {

void fill_scalar(render_kernels* k) {
    k->march = march_scalar;
    k->project = project_scalar;
    k->outline = outline_scalar;
    k->paint = paint_scalar;
    k->sky_rows = sky_rows_scalar;
    k->write_strips = write_strips_scalar;
    k->copy_rows = copy_rows_scalar;
}

#if defined(FLYOVER_LEVEL_sse2)
void fill_sse2(render_kernels* k) {
    k->march = march_scalar; // its runs between the map's edges beat SSE2's four lanes by 6 to 10%
    k->project = project_sse2;
    k->outline = outline_sse2;
    k->paint = paint_scalar;       // a 16-byte block of one colour costs SSE2 more than two words
    k->sky_rows = sky_rows_scalar; // no byte shuffle before SSSE3
    k->write_strips = write_strips_sse2;
    k->copy_rows = copy_rows_sse2;
}
#endif

#if defined(FLYOVER_LEVEL_avx2)
void fill_avx2(render_kernels* k) {
    k->march = march_avx2;
    k->project = project_avx2;
    k->outline = outline_avx2;
    k->paint = paint_avx2;
    k->sky_rows = sky_rows_avx2;
    k->write_strips = write_strips_avx2;
    k->copy_rows = copy_rows_sse2;
}
#endif

#if defined(FLYOVER_LEVEL_avx512)
void fill_avx512(render_kernels* k) {
    // Each slot from measurement on Zen 5 (AMD EPYC, family 26): the tables that differ in one
    // slot timed in turns, 40 frames each, 150 and 300 rounds pinned to one core, the median of
    // each round's ratio over eight of the bench's views.
    // 64 steps per vector: 0 to 4.5% of the frame faster than AVX2's 32 (199 steps the most),
    // at worst 1% slower (a 360-degree field of view).
    k->march = march_avx512;
    // AVX2's 32 steps per vector: 0.5 to 2% faster than AVX-512's 64 in 7 of 8 views (the
    // default view 1.4 to 2%), 1% slower only at 199 steps.
    k->project = project_avx2;
    // The outline, the sky rows and the strips' transposition with 512-bit vectors (byte
    // permutations across 64 bytes, masked stores) were slower on Zen 5 than AVX2's, by 5 to 8%
    // of the frame at wide fields of view, and no faster elsewhere.
    k->outline = outline_avx2;
    // 16- and 32-byte blocks paint nearly every run in one store; the loop over the shown steps is
    // bound by its scalar work, which wider vectors do not shorten.
    k->paint = paint_avx2;
    k->sky_rows = sky_rows_avx2;
    k->write_strips = write_strips_avx2;
    // 64-byte rows: the window's 150 rows 12 to 18% faster than SSE2's.
    k->copy_rows = copy_rows_avx512;
}
#endif

#if defined(FLYOVER_LEVEL_simd128)
void fill_simd128(render_kernels* k) {
    k->march = march_simd128;
    k->project = project_simd128;
    k->outline = outline_simd128;
    k->paint = paint_simd128;
    k->sky_rows = sky_rows_simd128;
    k->write_strips = write_strips_simd128;
    k->copy_rows = copy_rows_simd128;
}
#endif

// The level in use and its table, and whether a choice was made.
struct level_choice {
    vector_level level;
    render_kernels kernels;
    bool made;
};

// Constant-initialised, so that a choice made while other files' statics are initialised
// (a test program forcing a level) holds; the first use without a choice takes the best level.
level_choice in_use{vector_scalar, {}, false};

void choose(vector_level level) {
    render_kernels k{};
    kernels_of_level(level, &k);
    in_use = {level, k, true};
}

// Built and run by this processor, whatever the environment holds.
bool level_available(vector_level level) {
    render_kernels k{};
    return kernels_of_level(level, &k) && processor_runs(level);
}

const char* program_name() {
#if defined(__GLIBC__)
    return program_invocation_short_name;
#else
    return "flyover";
#endif
}

// No level is above this one. The levels of one processor are numbered slowest first, so a hold
// keeps out every level numbered above the one named.
constexpr vector_level highest_level =
    every_vector_level[sizeof every_vector_level / sizeof every_vector_level[0] - 1];

// The level every run is held to (the highest there is when nothing is held), read from the
// environment once, and its one line on standard error when the value cannot be honoured.
vector_level read_hold() {
    const char* text = std::getenv(vector_level_variable);
    vector_level named = vector_scalar;
    const vector_hold hold = vector_level_hold_of(text, &named);
    if (hold == vector_hold_taken) return named;
    if (hold == vector_hold_none) return highest_level;
    vector_level best = vector_scalar;
    char built[64] = "";
    for (const vector_level level : every_vector_level) {
        if (level_available(level)) best = level;
        render_kernels k{};
        if (!kernels_of_level(level, &k)) continue;
        if (built[0] != '\0') std::strncat(built, ", ", sizeof built - std::strlen(built) - 1);
        std::strncat(built, vector_level_name(level), sizeof built - std::strlen(built) - 1);
    }
    const char* why = hold == vector_hold_unknown     ? "is no vector level"
                      : hold == vector_hold_not_built ? "is a level this build does not have"
                                                      : "is a level this processor does not run";
    std::fprintf(stderr, "%s: %s=\"%s\" %s (it takes %s): the best level here, %s, is used\n",
                 program_name(), vector_level_variable, text, why, built, vector_level_name(best));
    return highest_level;
}

vector_level held_to() {
    static const vector_level ceiling = read_hold();
    return ceiling;
}

} // namespace

vector_hold vector_level_hold_of(const char* text, vector_level* ceiling) {
    if (text == nullptr || text[0] == '\0') return vector_hold_none;
    for (const vector_level level : every_vector_level) {
        if (strcasecmp(text, vector_level_name(level)) != 0) continue;
        *ceiling = level;
        render_kernels k{};
        if (!kernels_of_level(level, &k)) return vector_hold_not_built;
        return processor_runs(level) ? vector_hold_taken : vector_hold_not_run;
    }
    return vector_hold_unknown;
}

bool vector_level_held_back(vector_level level) {
    return level > held_to();
}

const char* vector_level_name(vector_level level) {
    switch (level) {
    case vector_scalar:
        return "scalar";
    case vector_sse2:
        return "sse2";
    case vector_avx2:
        return "avx2";
    case vector_avx512:
        return "avx512";
    case vector_simd128:
        return "simd128";
    }
    return "unknown";
}

bool vector_level_built(vector_level level) {
    render_kernels k{};
    return kernels_of_level(level, &k);
}

bool vector_level_runs(vector_level level) {
    return level_available(level) && !vector_level_held_back(level);
}

vector_level vector_level_best() {
    vector_level best = vector_scalar;
    for (const vector_level level : every_vector_level) {
        if (vector_level_runs(level)) best = level; // listed slowest first within a processor
    }
    return best;
}

vector_level vector_level_in_use() {
    if (!in_use.made) choose(vector_level_best());
    return in_use.level;
}

bool vector_level_use(vector_level level) {
    if (!vector_level_runs(level)) return false;
    choose(level);
    return true;
}

bool kernels_use_table(vector_level level, const render_kernels& kernels) {
    if (!vector_level_runs(level)) return false;
    in_use = {level, kernels, true};
    return true;
}

const render_kernels& kernels_in_use() {
    if (!in_use.made) choose(vector_level_best());
    return in_use.kernels;
}

bool kernels_of_level(vector_level level, render_kernels* out) {
    switch (level) {
    case vector_scalar:
        fill_scalar(out);
        return true;
#if defined(FLYOVER_LEVEL_sse2)
    case vector_sse2:
        fill_sse2(out);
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
