/*
 * Builds PCX files in memory byte by byte, stores them on disk and reads files or a tool's output
 * back, so that tests compare against bytes they know. Pixels go through the run-length encoder
 * into a fixture record, which the caller may then spoil field by field; only after that is the
 * record laid out as header, data and trailer and written. Relative names land in whatever
 * directory is current, so a temp_dir has to be alive from the first write to the last read.
 * Failing to write a file or to set up the directory aborts the program.
 */
#include "pcx_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Stores the low byte first: 320 (0x0140) becomes 0x40, 0x01. Both bytes must already exist in
// `out`, since they are overwritten, not appended.
void put_word(bytes& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Does not return, so callers need no error path behind it.
void fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "pcx_fixture: %s %s\n", what, name.c_str());
    std::abort();
}

} // namespace

bytes test_palette8(uint8_t seed) {
    bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) {
        // 37 is odd, so the bytes pass through all 256 values before they repeat; 101 is odd too,
        // so two different seeds differ in every byte. Seed 0 starts 11, 48, 85.
        palette[i] = static_cast<uint8_t>((i * 37 + seed * 101 + 11) & 0xFF);
    }
    return palette;
}

bytes shifted_palette(const bytes& palette8) {
    bytes palette6(palette8.size());
    for (size_t i = 0; i < palette8.size(); ++i)
        palette6[i] = static_cast<uint8_t>(palette8[i] >> 2);
    return palette6;
}

pcx_fixture lines_fixture(uint16_t width, uint16_t height, bytes data) {
    pcx_fixture fixture;
    fixture.bytes_per_line = width;
    // A width of 0 wraps xmax to 65535, and a height of 0 does the same to ymax.
    fixture.xmax = static_cast<uint16_t>(width - 1);
    fixture.ymax = static_cast<uint16_t>(height - 1);
    fixture.data = std::move(data);
    return fixture;
}

pcx_fixture image_fixture(uint16_t width, uint16_t height, const bytes& pixels) {
    return lines_fixture(width, height, pcx_encode(width, height, pixels));
}

bytes pcx_encode(uint16_t width, uint16_t height, const bytes& pixels) {
    bytes out;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* line = pixels.data() + y * width;
        size_t x = 0;
        while (x < width) {
            size_t count = 1;
            while (x + count < width && count < 63 && line[x + count] == line[x]) ++count;
            // A value of 192 or more has both top bits set and would be read as a count, so even a
            // single one gets a count byte: 200 is stored as 0xC1, 200, while 5, 5, 5, 9 becomes
            // 0xC3, 5, 9.
            if (count > 1 || line[x] >= 192) out.push_back(run(static_cast<int>(count)));
            out.push_back(line[x]);
            x += count;
        }
    }
    return out;
}

bytes pixels_of(int32_t width, int32_t height,
                const std::function<uint8_t(int32_t x, int32_t y)>& rule) {
    bytes pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = rule(x, y);
    }
    return pixels;
}

bytes pcx_bytes(const pcx_fixture& f) {
    bytes out(128, 0);
    out[0] = f.manufacturer;
    out[1] = f.version;
    out[2] = f.encoding;
    out[3] = f.bits_per_pixel;
    put_word(out, 4, f.xmin);
    put_word(out, 6, f.ymin);
    put_word(out, 8, f.xmax);
    put_word(out, 10, f.ymax);
    out[65] = f.planes;
    put_word(out, 66, f.bytes_per_line);
    auto append = [&out](const bytes& part) {
        const size_t at = out.size();
        out.resize(at + part.size());
        std::copy(part.begin(), part.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    };
    append(f.data);
    append(f.between);
    // With a full palette the marker ends up 769 bytes from the end of the file, wherever the
    // pixel data stops.
    if (f.trailer) {
        out.push_back(f.marker);
        append(f.palette);
    }
    return out;
}

void write_file(const char* name, const bytes& content) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    if (!file) fail("cannot write", name);
}

void write_pcx(const char* name, const pcx_fixture& fixture) {
    write_file(name, pcx_bytes(fixture));
}

void write_image_file(const char* name, uint16_t width, uint16_t height, const bytes& pixels,
                      const bytes& palette, int palette_bits) {
    pcx_fixture fixture = image_fixture(width, height, pixels);
    fixture.palette = palette;
    if (palette_bits == 6) {
        for (uint8_t& component : fixture.palette) component = static_cast<uint8_t>(component << 2);
    }
    write_pcx(name, fixture);
}

bytes read_file(const char* name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return {};
    return bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

temp_dir::temp_dir() {
    char pattern[] = "/tmp/flyover-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) fail("cannot make a directory like", pattern);
    path = pattern;
    std::error_code error;
    // Taken before chdir replaces it. On an error the string is empty, and the destructor then
    // goes to /tmp.
    previous = std::filesystem::current_path(error).string();
    if (chdir(path.c_str()) != 0) fail("cannot enter", path);
}

// Leaves the directory before deleting it, so that the process is not left in a removed one. The
// error code keeps a failed removal from throwing out of the destructor.
temp_dir::~temp_dir() {
    if (previous.empty() || chdir(previous.c_str()) != 0) {
        if (chdir("/tmp") != 0)
            std::fprintf(stderr, "pcx_fixture: cannot leave %s\n", path.c_str());
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

bool tool_installed(const char* program) {
    const std::string check = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(check.c_str()) == 0;
}

bool read_ppm(const char* command, int* width, int* height, bytes* rgb) {
    std::FILE* pipe = popen(command, "r");
    if (pipe == nullptr) return false;
    int maxval = 0;
    const bool header = std::fscanf(pipe, "P6 %d %d %d", width, height, &maxval) == 3 &&
                        maxval == 255 &&
                        std::fgetc(pipe) != EOF; // the single white space before the samples
    if (header) {
        rgb->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
        // Cut to the bytes that arrived: short output shows in the size of `rgb`, not in the
        // result.
        rgb->resize(std::fread(rgb->data(), 1, rgb->size(), pipe));
    }
    // Waits for the command to end; a non-zero exit fails the call even after a good header.
    const int status = pclose(pipe);
    return header && status == 0;
}
