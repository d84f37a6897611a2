// The PCX reader against small files made by the tests' own fixture writer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "assets/pcx_reader.h"
#include "assets/pcx_reader_steps.h"
#include "assets/pcx_stream.h"
#include "pcx_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t untouched = 0xEE; // what the palette area holds before a load
constexpr int status_before = 77;   // what pcx_status holds before a load
uint8_t sentinel_block[1];
// The pointer leads to a real one-byte object, so a failed load that writes the record shows up as
// a changed address or size.
const pcx_desc desc_before = {111, 222, sentinel_block};

// Everything one load leaves behind.
struct load_outcome {
    int result;
    int status;
    std::string output; // what the reader printed
    pcx_desc desc;
    bytes palette;
};

// Presets the record, the palette area and pcx_status, then loads with standard output captured.
// The status is copied into the outcome because the next load starts by overwriting pcx_status.
// After pcx_ok the caller owns desc.pixels and hands it back through release().
load_outcome load(const char* name) {
    load_outcome out{};
    out.desc = desc_before;
    out.palette.assign(768, untouched);
    pcx_status = status_before;
    testing::internal::CaptureStdout();
    out.result = pcx_load(name, &out.desc, out.palette.data());
    out.output = testing::internal::GetCapturedStdout();
    out.status = pcx_status;
    return out;
}

// Loads `fixture` from a file of a scratch directory.
load_outcome load(const pcx_fixture& fixture) {
    // The directory is gone once this returns; the outcome stays usable because pixels and palette
    // are held in memory.
    temp_dir dir;
    write_pcx("TEST.PCX", fixture);
    return load("TEST.PCX");
}

// Only for a load that gave pcx_ok: after a failure the record still claims 111 x 222 pixels over
// the one-byte sentinel block. Tests therefore check the result with ASSERT_EQ before they call
// this.
bytes pixels_loaded(const load_outcome& out) {
    return bytes(out.desc.pixels, out.desc.pixels + size_t{out.desc.width} * out.desc.height);
}

void release(load_outcome& out) {
    // After a failure `pixels` still points at the static sentinel_block, which must not reach
    // free.
    if (out.result == pcx_ok) std::free(out.desc.pixels);
}

void expect_untouched_on_failure(const load_outcome& out) {
    EXPECT_EQ(out.desc.width, desc_before.width);
    EXPECT_EQ(out.desc.height, desc_before.height);
    // Compares addresses, not contents: the pointer itself has to be the one set before the load.
    EXPECT_EQ(out.desc.pixels, desc_before.pixels);
    EXPECT_EQ(out.palette, bytes(768, untouched));
}

// Eight different values below 192 encode as eight literal bytes, so the file is 128 + 8 + 769 =
// 905 bytes long. Tests change one field of it at a time and can put a failure down to that field.
pcx_fixture valid_fixture() {
    return image_fixture(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
}

// A palette that the decoder can take for pixels: no byte opens a run.
bytes literal_palette() {
    return bytes(768, 7);
}

// ---------------------------------------------------------------------------------------------
// Failures: the result code, pcx_status, what is printed; record and palette area untouched.

struct failure_case {
    const char* name;
    // Called in the test body, so the table holds recipes and each file is built only when its
    // case runs.
    std::function<std::optional<bytes>()> file; // nullopt: no such file
    int result;
    int status;
    const char* output;
};
// Found by GoogleTest through the argument's type; a failing case is then shown by its name
// instead of a dump of the record's bytes.
void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const failure_case failure_cases[] = {
    {"missing file", [] { return std::nullopt; }, pcx_cannot_open, -1, ""},
    {"empty file", [] { return bytes{}; }, pcx_read_failed, -2, ""},
    {"127 bytes", [] { bytes file = pcx_bytes(valid_fixture()); file.resize(127); return file; },
     pcx_read_failed, -2, ""},
    {"manufacturer 11", [] { auto f = valid_fixture(); f.manufacturer = 11; return pcx_bytes(f); },
     pcx_bad_header, 4, ""},
    {"version 3 with 4 planes", [] { auto f = valid_fixture(); f.version = 3; f.planes = 4; return pcx_bytes(f); },
     pcx_bad_header, 4, ""},
    {"encoding 0", [] { auto f = valid_fixture(); f.encoding = 0; return pcx_bytes(f); },
     pcx_bad_header, 4, ""},
    {"3 planes of 8 bits", [] { auto f = valid_fixture(); f.planes = 3; return pcx_bytes(f); },
     pcx_bad_header, 1, ""},
    {"one plane of 4 bits", [] { auto f = valid_fixture(); f.bits_per_pixel = 4; return pcx_bytes(f); },
     pcx_bad_header, 1, ""},
    {"marker 13", [] { auto f = valid_fixture(); f.marker = 13; return pcx_bytes(f); },
     pcx_bad_header, 2, ""},
    {"no trailer", [] { auto f = valid_fixture(); f.trailer = false; f.between = bytes(800, 1); return pcx_bytes(f); },
     pcx_bad_header, 2, ""},
    {"trailer one byte short", [] { auto f = valid_fixture(); f.palette.pop_back(); return pcx_bytes(f); },
     pcx_bad_header, 2, ""},
    {"height 0 from ymin 10, ymax 9",
     [] { auto f = lines_fixture(320, 1, {}); f.ymin = 10; f.ymax = 9; return pcx_bytes(f); },
     pcx_no_memory, -4, "pcx_image failed\nWT:320 HT:0\n"},
    {"height 0 from ymin 0, ymax 65535",
     [] { auto f = lines_fixture(4, 1, {}); f.ymax = 65535; return pcx_bytes(f); },
     pcx_no_memory, -4, "pcx_image failed\nWT:4 HT:0\n"},
    {"bytes per line 0", [] { auto f = lines_fixture(0, 200, {}); return pcx_bytes(f); },
     pcx_no_memory, -4, "pcx_image failed\nWT:0 HT:200\n"},
    // The trailer's bytes are taken for pixels too, and then the file ends.
    {"data ends at a count byte", [] { auto f = lines_fixture(2000, 1, {}); f.palette = literal_palette(); return pcx_bytes(f); },
     pcx_read_failed, -5, ""},
    {"data ends at a value byte",
     [] { auto f = lines_fixture(2000, 1, {}); f.palette = literal_palette(); f.palette.back() = run(5); return pcx_bytes(f); },
     pcx_read_failed, -5, ""},
    {"data ends in the second line",
     [] { auto f = lines_fixture(800, 2, {}); f.palette = literal_palette(); return pcx_bytes(f); },
     pcx_read_failed, -5, ""},
    // The block is requested but the pages behind the tiny body are never touched.
    {"32767 x 32767 claimed, tiny body",
     [] { auto f = lines_fixture(32767, 32767, {run(63), 1}); return pcx_bytes(f); },
     pcx_read_failed, -5, ""},
};
// clang-format on

class pcx_load_failure : public testing::TestWithParam<failure_case> {};

// Heights are ymax - ymin + 1 in 16 bits, so 9 - 10 + 1 and 65535 - 0 + 1 both give 0. With the
// palette one byte short, the place 769 bytes from the end holds the last pixel, 8, instead of the
// marker 12. The cases 2000 pixels wide have no data of their own, so the decoder finds just the
// marker and 768 palette bytes, 769 in all, before the file ends.
TEST_P(pcx_load_failure, gives_result_status_and_messages) {
    const failure_case& c = GetParam();
    temp_dir dir;
    const std::optional<bytes> file = c.file();
    // For the missing file nothing is written, and the load looks for TEST.PCX in an empty
    // directory.
    if (file) write_file("TEST.PCX", *file);
    const load_outcome out = load("TEST.PCX");
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.output, c.output);
    expect_untouched_on_failure(out);
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "127 bytes"
// becomes "127_bytes". Names within one table must still differ after this replacement, since
// duplicates are refused.
std::string case_name(const char* name) {
    std::string id;
    for (const char* p = name; *p != '\0'; ++p)
        id += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return id;
}

// The case names make tests selectable one by one, as in
// table/pcx_load_failure.gives_result_status_and_messages/127_bytes.
INSTANTIATE_TEST_SUITE_P(table, pcx_load_failure, testing::ValuesIn(failure_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// Files of 128..768 bytes: the trailer's marker would lie before the start of the file.
TEST(pcx_load, rejects_files_too_short_for_a_trailer) {
    // 768 is the largest size that must fail this way: 769 bytes back from its end is one byte
    // before the file starts.
    for (const size_t size : {size_t{128}, size_t{129}, size_t{300}, size_t{767}, size_t{768}}) {
        SCOPED_TRACE(size);
        pcx_fixture f = lines_fixture(1, 1, {});
        f.trailer = false;
        // The header alone, exactly 128 bytes, so the resize below only appends and leaves the
        // header whole.
        bytes file = pcx_bytes(f);
        file.resize(size, 12); // every byte the probe could land on is a 12
        temp_dir dir;
        write_file("TEST.PCX", file);
        const load_outcome out = load("TEST.PCX");
        EXPECT_EQ(out.result, pcx_bad_header);
        EXPECT_EQ(out.status, 2);
        expect_untouched_on_failure(out);
    }
}

// ---------------------------------------------------------------------------------------------
// Memory: both blocks requested, pcx_image first; the messages when either is refused.

struct allocation_log {
    // Sizes in the order of the calls, refused ones included.
    std::vector<size_t> requests;
    bool refuse_image = false;
    bool refuse_fbuf = false;
};
// A global, because pcx_allocate is a plain function pointer and can carry no state of its own.
allocation_log allocations;

// Logs every request and refuses those the flags say; the request for 4096 bytes is fbuf
// (the test images are of other sizes).
void* refusing_allocate(size_t size) {
    // Logged before the decision, so a refused request still appears in the list.
    allocations.requests.push_back(size);
    if (size == 4096 ? allocations.refuse_fbuf : allocations.refuse_image) return nullptr;
    // Has to come from malloc, since release() gives the pixels back with free.
    return std::malloc(size);
}

// Lets a test swap the reader's allocator and undoes it afterwards. A test sets pcx_allocate
// itself, after SetUp has cleared the log and the flags.
class pcx_load_memory : public testing::Test {
  protected:
    void SetUp() override { allocations = allocation_log{}; }
    void TearDown() override { pcx_allocate = saved; }
    // Initialised when the fixture object is constructed, before the test body replaces the
    // pointer. TearDown runs even after a failed ASSERT, so later tests get the real allocator
    // back.
    void* (*saved)(size_t) = pcx_allocate;
};

TEST_F(pcx_load_memory, requests_the_image_then_fbuf) {
    pcx_allocate = refusing_allocate;
    load_outcome out = load(image_fixture(320, 2, bytes(640, 5)));
    EXPECT_EQ(out.result, pcx_ok);
    // 320 * 2 = 640 bytes for the pixels, then the 4096 of fbuf; the comparison checks order as
    // well as sizes.
    EXPECT_EQ(allocations.requests, (std::vector<size_t>{640, 4096}));
    release(out);
}

TEST_F(pcx_load_memory, requests_nothing_for_a_rejected_header) {
    pcx_allocate = refusing_allocate;
    pcx_fixture f = valid_fixture();
    // A wrong marker has to be found before any memory is requested; the empty log below proves
    // the order.
    f.marker = 0;
    const load_outcome out = load(f);
    EXPECT_EQ(out.status, 2);
    EXPECT_TRUE(allocations.requests.empty());
}

struct memory_case {
    const char* name;
    bool refuse_image;
    bool refuse_fbuf;
    // The messages come in the opposite order to the requests: fbuf is reported first, then
    // pcx_image with the size that was asked for.
    const char* output;
};
void PrintTo(const memory_case& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const memory_case memory_cases[] = {
    {"fbuf refused", false, true, "fbuf failed\n"},
    {"pcx_image refused", true, false, "pcx_image failed\nWT:320 HT:200\n"},
    {"both refused", true, true, "fbuf failed\npcx_image failed\nWT:320 HT:200\n"},
};
// clang-format on

class pcx_load_refused : public pcx_load_memory, public testing::WithParamInterface<memory_case> {};

// The reader asks for fbuf even when the image was already refused, which is why two requests are
// expected in every case. Stopping at the first refusal would lose the second entry and, with both
// refused, one of the two messages.
TEST_P(pcx_load_refused, prints_and_releases) {
    const memory_case& c = GetParam();
    // SetUp has already reset the log, so flags set here last through the load.
    allocations.refuse_image = c.refuse_image;
    allocations.refuse_fbuf = c.refuse_fbuf;
    pcx_allocate = refusing_allocate;
    const load_outcome out = load(image_fixture(320, 200, bytes(320 * 200, 9)));
    EXPECT_EQ(out.result, pcx_no_memory);
    EXPECT_EQ(out.status, -4);
    EXPECT_EQ(out.output, c.output);
    EXPECT_EQ(allocations.requests, (std::vector<size_t>{320 * 200, 4096})); // both, in this order
    expect_untouched_on_failure(out);
    // A block that was obtained is released: the leak checker of the sanitizer build sees to it.
}

INSTANTIATE_TEST_SUITE_P(table, pcx_load_refused, testing::ValuesIn(memory_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// A picture larger than the caller allows is refused from its header: nothing is requested.
TEST_F(pcx_load_memory, bounded_load_refuses_a_large_picture_before_any_request) {
    pcx_allocate = refusing_allocate;
    temp_dir dir;
    pcx_fixture f = lines_fixture(300, 1, {1, 2, 3});
    // lines_fixture left ymax at 0; 199 - 0 + 1 makes the header claim 200 rows over three bytes
    // of data.
    f.ymax = 199; // claims 300 x 200
    write_pcx("TEST.PCX", f);
    // 299 refuses by the width alone, as 200 rows would fit; 199 is below both the width and the
    // height.
    for (const uint16_t limit : {uint16_t{299}, uint16_t{199}}) {
        // Empties the list between the two limits, so that a request made under the first cannot
        // be mistaken for one under the second.
        allocations.requests.clear();
        pcx_desc desc = desc_before;
        uint8_t palette_area[768];
        pcx_status = status_before;
        EXPECT_EQ(pcx_load_bounded("TEST.PCX", &desc, palette_area, limit), pcx_too_large);
        EXPECT_EQ(pcx_status, -3);
        EXPECT_TRUE(allocations.requests.empty());
        EXPECT_EQ(desc.pixels, sentinel_block);
        // The header stays readable after the refusal, so a caller can still tell how large the
        // picture claimed to be.
        EXPECT_EQ(pcx_header_width(), 300);
        EXPECT_EQ(pcx_header_height(), 200);
    }
    // At the limit it loads as far as its data goes.
    pcx_desc desc = desc_before;
    uint8_t palette_area[768];
    // The limit is inclusive: a width of 300 passes, and the load then fails on its data. The 3 +
    // 769 bytes behind the header make at most 386 pairs of 63 pixels, 24318, far short of 300 *
    // 200 = 60000.
    EXPECT_EQ(pcx_load_bounded("TEST.PCX", &desc, palette_area, 300), pcx_read_failed);
}

// 0 * 3 gives a size of zero, which the reader treats as a refused image without calling the
// allocator. It still requests fbuf, and the message gives the width and height from the header.
TEST_F(pcx_load_memory, zero_byte_image_is_not_requested_but_fbuf_is) {
    pcx_allocate = refusing_allocate;
    const load_outcome out = load(lines_fixture(0, 3, {}));
    EXPECT_EQ(out.result, pcx_no_memory);
    EXPECT_EQ(out.output, "pcx_image failed\nWT:0 HT:3\n");
    EXPECT_EQ(allocations.requests, (std::vector<size_t>{4096}));
}

// ---------------------------------------------------------------------------------------------
// Decoding: what the pixel data expands to.

struct decode_case {
    const char* name;
    uint16_t width;
    uint16_t height;
    // Stored as it stands, without pcx_encode, so a case can hold streams the encoder would not
    // produce, such as runs of zero or runs across a line end.
    bytes data;
    bytes pixels;
};
void PrintTo(const decode_case& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const decode_case decode_cases[] = {
    {"literal bytes", 4, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"run then literal", 4, 1, {run(3), 7, 5}, {7, 7, 7, 5}},
    {"run that crosses the end of a line", 4, 2, {run(5), 7, 0x41, 1, 2, 3}, {7, 7, 7, 7, 0x41, 1, 2, 3}},
    {"run of 63 ending the line exactly", 63, 1, {run(63), 200}, bytes(63, 200)},
    {"zero-count run stores nothing", 4, 1, {1, run(0), 9, 2, 3, 4}, {1, 2, 3, 4}},
    {"zero-count run at the end of a line is left for the next", 2, 2, {1, 2, run(0), 9, 3, 4}, {1, 2, 3, 4}},
    {"values of 192 and more as runs of one", 3, 1, {run(1), 192, run(1), 255, 191}, {192, 255, 191}},
    {"lines decoded one after the other", 3, 3, {1, 2, 3, run(3), 4, 5, run(2), 6}, {1, 2, 3, 4, 4, 4, 5, 6, 6}},
};
// clang-format on

class pcx_load_decode : public testing::TestWithParam<decode_case> {};

// A run is cut at the end of its line: with width 4, run(5), 7 stores four sevens, the fifth is
// dropped, and the second line starts at 0x41. A count of zero still consumes its value byte, so
// 1, run(0), 9, 2 gives 1, 2. Once a line is full nothing more is read for it, so a zero run
// behind it is met by the next line.
TEST_P(pcx_load_decode, expands_to_pixels) {
    const decode_case& c = GetParam();
    load_outcome out = load(lines_fixture(c.width, c.height, c.data));
    // Stops here on a failed load, since the record would then not describe any pixels.
    ASSERT_EQ(out.result, pcx_ok);
    EXPECT_EQ(out.desc.width, c.width);
    EXPECT_EQ(out.desc.height, c.height);
    EXPECT_EQ(pixels_loaded(out), c.pixels);
    release(out);
}

INSTANTIATE_TEST_SUITE_P(table, pcx_load_decode, testing::ValuesIn(decode_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Geometry: width from bytes per line only, height from ymin and ymax modulo 65536.

struct geometry_case {
    const char* name;
    // In the order bytes per line, xmin, xmax, ymin, ymax; the second row of fields is what the
    // load has to report.
    uint16_t bytes_per_line, xmin, xmax, ymin, ymax;
    uint16_t width, height;
};
void PrintTo(const geometry_case& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const geometry_case geometry_cases[] = {
    {"width 320 from bytes per line 320 with xmax 318", 320, 0, 318, 0, 0, 320, 1},
    {"xmin and xmax play no part", 3, 500, 100, 0, 1, 3, 2},
    {"height from ymin to ymax", 2, 0, 1, 10, 12, 2, 3},
    {"ymax below ymin wraps", 1, 0, 0, 5, 3, 1, 65535},
};
// clang-format on

class pcx_load_geometry : public testing::TestWithParam<geometry_case> {};

// The pixels are encoded for the expected size and only then are the header fields replaced, so
// the data fits if the reader derives the size correctly. Rows from ymin 10 to ymax 12 are 12 - 10
// + 1 = 3; from 5 to 3 it is -1, which wraps to 65535.
TEST_P(pcx_load_geometry, takes_width_and_height_from_the_header) {
    const geometry_case& c = GetParam();
    const bytes pixels = pixels_of(
        c.width, c.height, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y); });
    // Sets bytes per line, xmax and ymax from the expected size; the assignments below must follow
    // it, or they would be overwritten.
    pcx_fixture f = image_fixture(c.width, c.height, pixels);
    f.bytes_per_line = c.bytes_per_line;
    f.xmin = c.xmin;
    f.xmax = c.xmax;
    f.ymin = c.ymin;
    f.ymax = c.ymax;
    load_outcome out = load(f);
    ASSERT_EQ(out.result, pcx_ok);
    EXPECT_EQ(out.desc.width, c.width);
    EXPECT_EQ(out.desc.height, c.height);
    EXPECT_EQ(pixels_loaded(out), pixels);
    release(out);
}

INSTANTIATE_TEST_SUITE_P(table, pcx_load_geometry, testing::ValuesIn(geometry_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Success: the record, the palette, pcx_status; the trailer found from the end of the file.

TEST(pcx_load, success_fills_record_and_shifted_palette_and_keeps_status) {
    pcx_fixture f = valid_fixture();
    f.palette = test_palette8(5);
    load_outcome out = load(f);
    ASSERT_EQ(out.result, pcx_ok);
    // Success does not reset pcx_status: the value from before the load is still there, so a
    // caller has to go by the result and not by the status.
    EXPECT_EQ(out.status, status_before);
    EXPECT_EQ(out.output, "");
    EXPECT_EQ(out.desc.width, 4);
    EXPECT_EQ(out.desc.height, 2);
    EXPECT_EQ(pixels_loaded(out), (bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Seed 5 differs from the fixture's default of 0, so the palette must have come from this
    // file.
    EXPECT_EQ(out.palette, shifted_palette(test_palette8(5)));
    release(out);
}

// Shifting right by 2 drops the low bits: 255 and 252 both become 63, 4 becomes 1 and 3 becomes 0.
// The first and last components are both set, which would show a palette read one byte off.
TEST(pcx_load, palette_components_become_six_bits) {
    pcx_fixture f = valid_fixture();
    f.palette = bytes(768, 0);
    f.palette[0] = 255;
    f.palette[1] = 252;
    f.palette[2] = 4;
    f.palette[767] = 3;
    load_outcome out = load(f);
    ASSERT_EQ(out.result, pcx_ok);
    EXPECT_EQ(out.palette[0], 63);
    EXPECT_EQ(out.palette[1], 63);
    EXPECT_EQ(out.palette[2], 1);
    EXPECT_EQ(out.palette[767], 0);
    release(out);
}

TEST(pcx_load, short_pixel_data_takes_trailer_bytes_as_pixels) {
    // Four rows of 4 promised, three pixels given: the marker and the first palette bytes fill
    // the rest, and the palette is still read from the end of the file.
    pcx_fixture f = lines_fixture(4, 4, {1, 2, 3});
    // All values are below 192, so each trailer byte stands for one pixel: 3 given, the marker and
    // 12 palette bytes make the 16.
    f.palette = literal_palette();
    f.palette[0] = 20;
    f.palette[1] = 21;
    load_outcome out = load(f);
    ASSERT_EQ(out.result, pcx_ok);
    EXPECT_EQ(pixels_loaded(out), (bytes{1, 2, 3, 12, 20, 21, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(out.palette, shifted_palette(f.palette));
    release(out);
}

TEST(pcx_load, ignores_bytes_between_pixel_data_and_trailer) {
    pcx_fixture f = valid_fixture();
    // Chosen to mislead a reader that looks for the trailer right behind the pixels: a count byte
    // comes first, and two bytes equal the marker. Counting back from the end of the file passes
    // over them.
    f.between = {run(5), 12, 255, 0, 12};
    load_outcome out = load(f);
    ASSERT_EQ(out.result, pcx_ok);
    EXPECT_EQ(pixels_loaded(out), (bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(out.palette, shifted_palette(f.palette));
    release(out);
}

TEST(pcx_load, reads_pixel_data_longer_than_fbuf) {
    // Pixel data and palette straddle several 4096-byte refills.
    const bytes pixels = pixels_of(
        301, 97, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 31) ^ (y * 17)); });
    // Neighbouring pixels differ, as x * 31 changes by 31 modulo 256, so there are no longer runs
    // to shrink the data. It takes at least 301 * 97 = 29197 bytes, more than seven buffers of
    // 4096.
    load_outcome out = load(image_fixture(301, 97, pixels));
    ASSERT_EQ(out.result, pcx_ok);
    EXPECT_EQ(pixels_loaded(out), pixels);
    EXPECT_EQ(out.palette, shifted_palette(test_palette8(0)));
    release(out);
}

TEST(pcx_load, second_load_into_one_palette_leaves_the_second_palette) {
    temp_dir dir;
    pcx_fixture first = valid_fixture();
    first.palette = test_palette8(1);
    pcx_fixture second = valid_fixture();
    second.palette = test_palette8(2);
    write_pcx("FIRST.PCX", first);
    write_pcx("SECOND.PCX", second);
    // One area for both loads: the second has to replace all 768 components, leaving nothing of
    // the first palette.
    bytes palette(768, untouched);
    pcx_desc a{}, b{};
    ASSERT_EQ(pcx_load("FIRST.PCX", &a, palette.data()), pcx_ok);
    ASSERT_EQ(pcx_load("SECOND.PCX", &b, palette.data()), pcx_ok);
    EXPECT_EQ(palette, shifted_palette(test_palette8(2)));
    // Each load hands over a pixel block of its own, so both are freed.
    std::free(a.pixels);
    std::free(b.pixels);
}

TEST(pcx_load, header_of_the_last_file_stays) {
    pcx_fixture f = valid_fixture();
    f.planes = 2;
    load(f);
    // Compares raw bytes, so the reader must keep the header as it was in the file and not convert
    // fields in place.
    EXPECT_EQ(std::memcmp(pcx_header, pcx_bytes(f).data(), 128), 0);
}

// ---------------------------------------------------------------------------------------------
// The steps on a stream of their own.

TEST(pcx_decode_line, stores_nothing_outside_the_line_and_stops_after_the_value_byte) {
    temp_dir dir;
    write_file("LINE", {run(5), 7, 0x41});
    pcx_stream stream;
    ASSERT_TRUE(pcx_stream_open(&stream, "LINE"));
    uint8_t fbuf[4096];
    // The stream uses this local array as its buffer, so it has to be closed before the array goes
    // out of scope.
    pcx_stream_set_buffer(&stream, fbuf, sizeof fbuf);
    bytes area(8, untouched);
    // The line lies in the middle of the area, 2 bytes in and 4 long, with 2 guard bytes on either
    // side. The run claims 5 copies; storing the fifth would change the first guard byte behind
    // the line.
    EXPECT_EQ(pcx_decode_line(&stream, area.data() + 2, 4), 1);
    EXPECT_EQ(area, (bytes{untouched, untouched, 7, 7, 7, 7, untouched, untouched}));
    // The next byte is the one after the value: both bytes of the run were consumed although one
    // copy was dropped, and nothing beyond them was read.
    EXPECT_EQ(pcx_stream_read_byte(&stream), 0x41);
    pcx_stream_close(&stream);
}

TEST(pcx_decode_line, reports_data_ending_inside_a_run) {
    temp_dir dir;
    write_file("LINE", {1, run(3)});
    pcx_stream stream;
    ASSERT_TRUE(pcx_stream_open(&stream, "LINE"));
    bytes line(4, untouched);
    // The literal 1 fills one pixel, then the count byte has no value byte behind it. The end of
    // the data gives 0, where a full line gives 1.
    EXPECT_EQ(pcx_decode_line(&stream, line.data(), 4), 0);
    pcx_stream_close(&stream);
}

TEST(pcx_check_header, returns_to_the_position_it_started_from) {
    for (const bool trailer : {false, true}) { // a file too short for a trailer, a valid file
        SCOPED_TRACE(trailer);
        temp_dir dir;
        pcx_fixture f = valid_fixture();
        // Without a trailer the file is 128 + 172 = 300 bytes, too short to hold a marker 769
        // bytes from its end; with one it is 128 + 2000 + 769.
        f.data = bytes(trailer ? 2000 : 172, 1);
        f.trailer = trailer;
        write_pcx("TEST.PCX", f);
        pcx_stream stream;
        ASSERT_TRUE(pcx_stream_open(&stream, "TEST.PCX"));
        // Leaves the stream at 128, just behind the header, which is where the pixel data starts.
        ASSERT_EQ(pcx_stream_read(&stream, pcx_header, 128, 1), 1u);
        EXPECT_EQ(pcx_check_header(&stream), trailer ? 1 : 0);
        // The check goes to the end of the file for the marker and has to come back whether it
        // accepts the file or not. The position is tested as reported and, on the next line, by
        // reading the first pixel byte, because decoding goes on from there.
        EXPECT_EQ(pcx_stream_tell(&stream), 128);
        EXPECT_EQ(pcx_stream_read_byte(&stream), 1);
        pcx_stream_close(&stream);
    }
}

// ---------------------------------------------------------------------------------------------
// Only a regular file is read: anything else is a file that cannot be opened, found at once
// (a FIFO with no writer, or one whose writer never ends, would otherwise hold the program).

struct not_regular_case {
    const char* name;
    // Returns void because the ASSERT macros in the lambdas need a function without a result. The
    // names are relative, so it must run while a temp_dir is current.
    std::function<void()> make; // makes TEST.PCX
    int result;
};
void PrintTo(const not_regular_case& c, std::ostream* os) {
    *os << c.name;
}

// Links are followed and judged by their target: one to a regular file loads, while one to
// /dev/zero, which would supply bytes without end, is refused like a missing file.
const not_regular_case not_regular_cases[] = {
    {"fifo", [] { ASSERT_EQ(mkfifo("TEST.PCX", 0644), 0); }, pcx_cannot_open},
    {"directory", [] { ASSERT_EQ(mkdir("TEST.PCX", 0755), 0); }, pcx_cannot_open},
    {"link to a device", [] { ASSERT_EQ(symlink("/dev/zero", "TEST.PCX"), 0); }, pcx_cannot_open},
    {"link to nothing", [] { ASSERT_EQ(symlink("gone.pcx", "TEST.PCX"), 0); }, pcx_cannot_open},
    {"link to a regular file",
     [] {
         write_pcx("real.pcx", valid_fixture());
         ASSERT_EQ(symlink("real.pcx", "TEST.PCX"), 0);
     },
     pcx_ok},
};

class pcx_load_not_regular : public testing::TestWithParam<not_regular_case> {};

TEST_P(pcx_load_not_regular, is_refused_without_waiting) {
    // Its cleanup removes a link itself and not what the link points to, so the cases linking to
    // /dev/zero leave the device alone.
    temp_dir dir;
    GetParam().make();
    load_outcome out = load("TEST.PCX");
    EXPECT_EQ(out.result, GetParam().result);
    // The link to a regular file succeeds and fills the record, so the checks for an untouched
    // record apply to the refused cases only.
    if (out.result == pcx_cannot_open) {
        EXPECT_EQ(out.status, -1);
        EXPECT_EQ(out.output, "");
        expect_untouched_on_failure(out);
    }
    // Frees the pixels of the case that loads and does nothing for the others.
    release(out);
}

INSTANTIATE_TEST_SUITE_P(table, pcx_load_not_regular, testing::ValuesIn(not_regular_cases),
                         [](const auto& info) { return case_name(info.param.name); });

} // namespace
