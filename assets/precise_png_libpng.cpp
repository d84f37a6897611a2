// PNG decoding for the precise maps, with libpng. The file is opened without blocking and must be
// a regular file (a FIFO or device named HEIGHTS.PNG never stalls the start); the header's size
// is held to the limits, and to what the file's length can hold, before anything is allocated;
// ancillary chunks are capped, and libpng's failures (a truncated file, a bad CRC, too much data)
// come back here by longjmp with the pixel blocks freed.
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/precise_maps.h"
#include "assets/precise_png.h"

namespace {

// What a decode holds, kept outside the function that calls setjmp so that a longjmp loses none.
struct decode_job {
    std::FILE* file;
    png_structp png;
    png_infop info;
    void* pixels;
    png_bytep* rows;
    char* message;
    size_t message_size;
    uint64_t file_size;
    int code; // the failure code a longjmp reports
};

void say(decode_job* job, const char* what) {
    if (job->message != nullptr && job->message_size > 0) {
        std::snprintf(job->message, job->message_size, "%s", what);
    }
}

[[noreturn]] void on_error(png_structp png, png_const_charp what) {
    auto* job = static_cast<decode_job*>(png_get_error_ptr(png));
    say(job, what != nullptr && what[0] != '\0' ? what : "damaged PNG");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng's own blocks (rows of work, chunks, zlib's window) stay far below this; the pixels are
// ours. A chunk that claims gigabytes is refused instead of allocated.
constexpr png_alloc_size_t largest_libpng_block = png_alloc_size_t{64} << 20;

// A large picture's pages asked to be large ones before it is written (the HD sky is read
// down its rows, a row apart in memory: with small pages nearly every row is a miss of the
// address cache). Only a hint; the 2 MiB pages wholly inside the block.
void ask_for_large_pages(void* block, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t large = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + large - 1) & ~(large - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(large - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

png_voidp capped_malloc(png_structp, png_alloc_size_t size) {
    return size <= largest_libpng_block ? std::malloc(size) : nullptr;
}

void capped_free(png_structp, png_voidp block) {
    std::free(block);
}

double metres_of(png_structp png, png_infop info) {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        if (texts[i].key == nullptr || texts[i].text == nullptr) continue;
        if (std::strcmp(texts[i].key, "Metres per value") != 0) continue;
        char* end = nullptr;
        const double v = std::strtod(texts[i].text, &end);
        if (end != texts[i].text && v > 0 && v < 1e300) return v;
    }
    return 0;
}

// The decode itself. Returns 0 or a failure code; on failure the job's blocks are for the caller
// to free.
int run(decode_job* job, precise_png_kind kind, const precise_png_limits& limits,
        precise_png_picture* out) {
    job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, job, on_error, on_warning, nullptr,
                                        capped_malloc, capped_free);
    if (job->png == nullptr) return precise_no_memory;
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) return precise_no_memory;
    job->code = precise_not_png;
    if (setjmp(png_jmpbuf(job->png))) return job->code;
    png_structp png = job->png;
    png_infop info = job->info;
    png_init_io(png, job->file);
    png_set_sig_bytes(png, 8); // read by the caller
    // libpng's own limit on the sides lifted, so that a header beyond ours is told apart from
    // a damaged file: nothing is allocated for the pixels before the checks below.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_cache_max(png, 256);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (int64_t{width} > limits.max_width || int64_t{height} > limits.max_height ||
        int64_t{width} * int64_t{height} > limits.max_pixels) {
        char what[96];
        std::snprintf(what, sizeof what, "%lu x %lu pixels, more than this reader takes",
                      static_cast<unsigned long>(width), static_cast<unsigned long>(height));
        say(job, what);
        return precise_too_large;
    }
    // Deflate packs at most about 1032 bytes into one, so a file shorter than its rows (each
    // with its filter byte) / 1040 cannot hold them: a truncated file, or one whose header lies,
    // is refused before its pixels are allocated.
    const uint64_t raw = uint64_t{height} * (uint64_t{png_get_rowbytes(png, info)} + 1);
    if (raw / 1040 > job->file_size) {
        say(job, "too short for its size (truncated)");
        return precise_not_png;
    }
    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    size_t pixel_bytes = 0;
    if (kind == precise_png_grey16) {
        if (colour != PNG_COLOR_TYPE_GRAY || depth != 16) {
            say(job, "not a 16-bit grey PNG");
            return precise_wrong_kind;
        }
        if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
        pixel_bytes = 2;
    } else {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
        // Four bytes a pixel that read as 0x00RRGGBB in memory's order.
        if constexpr (std::endian::native == std::endian::little) {
            png_set_bgr(png);
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        } else {
            png_set_filler(png, 0, PNG_FILLER_BEFORE);
        }
        pixel_bytes = 4;
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != width * pixel_bytes) {
        say(job, "unexpected row size");
        return precise_not_png;
    }
    job->code = precise_no_memory;
    job->pixels = std::malloc(static_cast<size_t>(width) * height * pixel_bytes);
    job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (job->pixels == nullptr || job->rows == nullptr) {
        say(job, "not enough memory");
        return precise_no_memory;
    }
    ask_for_large_pages(job->pixels, static_cast<size_t>(width) * height * pixel_bytes);
    job->code = precise_not_png;
    for (png_uint_32 y = 0; y < height; ++y) {
        job->rows[y] =
            static_cast<png_bytep>(job->pixels) + static_cast<size_t>(y) * width * pixel_bytes;
    }
    png_read_image(png, job->rows);
    png_read_end(png, info);
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->metres_per_unit = metres_of(png, info);
    if (kind == precise_png_grey16) {
        out->grey = static_cast<uint16_t*>(job->pixels);
    } else {
        out->rgb = static_cast<uint32_t*>(job->pixels);
    }
    job->pixels = nullptr;
    return 0;
}

} // namespace

int precise_png_decode(const char* path, precise_png_kind kind, const precise_png_limits& limits,
                       precise_png_picture* out, char* message, size_t message_size) {
    std::memset(out, 0, sizeof *out);
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        if (message != nullptr && message_size > 0) {
            std::snprintf(message, message_size, "%s", std::strerror(errno));
        }
        return precise_unreadable;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (message != nullptr && message_size > 0) {
            std::snprintf(message, message_size, "not a regular file");
        }
        return precise_unreadable;
    }
    decode_job job{};
    job.file_size = static_cast<uint64_t>(st.st_size);
    job.message = message;
    job.message_size = message_size;
    job.file = fdopen(fd, "rb");
    if (job.file == nullptr) {
        close(fd);
        if (message != nullptr && message_size > 0) {
            std::snprintf(message, message_size, "%s", std::strerror(errno));
        }
        return precise_unreadable;
    }
    png_byte signature[8] = {};
    int code = precise_not_png;
    if (std::fread(signature, 1, 8, job.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        if (message != nullptr && message_size > 0)
            std::snprintf(message, message_size, "not a PNG");
    } else {
        code = run(&job, kind, limits, out);
        if (job.png != nullptr) {
            png_destroy_read_struct(&job.png, job.info != nullptr ? &job.info : nullptr, nullptr);
        }
    }
    std::free(job.pixels);
    std::free(job.rows);
    std::fclose(job.file);
    if (code != 0) std::memset(out, 0, sizeof *out);
    return code;
}
