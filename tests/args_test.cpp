// The one command-line reader (args/args.h): what each argument is read as, with and without
// "--" ending the options, and whole numbers at the edges of their ranges.
#include "args/args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Runs argument lists through the reader and compares the result with tables of expected outcomes.
// The parsing tests go through read_line, which starts a reader, pulls items until none are left
// and renders each one as a string, so that a whole command line compares as one vector. The
// option table below is shared by those tests and by the error test; an item refers to its entry
// by index. The number and error tests call their functions directly and check what is left in the
// caller's variable or buffer as well as the return value.
const args_option options[] = {{"--help", false}, {"-h", false}, {"--seed", true}, {"--out", true}};
// Passed beside the table as its length, so it has to change whenever an entry is added or
// removed.
constexpr int option_count = 4;

// Every item of a line, one per string: "option NAME=VALUE", "option NAME", "operand X",
// "unknown X" (with " value=V" for an unknown "--name=V"), "no value NAME", "unwanted value X".
// After the option named `optional` (one whose value may be left out), the next argument is
// taken as its value when it starts with a digit.
bool starts_with_digit(const char* text) {
    // An empty argument is refused too: its first character is the terminator, which is below '0'.
    return text[0] >= '0' && text[0] <= '9';
}

// Takes `args` by value because it inserts a program name in front; the caller's table row stays
// as it was.
std::vector<std::string> read_line(std::vector<const char*> args, args_dash_dash dash_dash,
                                   const char* optional = "") {
    args.insert(args.begin(), "program");
    // Reading starts at index 1, past the inserted program name, so an empty row makes argc 1 and
    // yields no items.
    args_reader r = args_start(static_cast<int>(args.size()), args.data(), 1, dash_dash);
    std::vector<std::string> items;
    args_item item;
    // A "--" that ends the options produces no item of its own: "--", "--help", "--" gives just
    // two operands.
    while (args_next(&r, options, option_count, &item)) {
        switch (item.kind) {
        case args_option_found:
            // This has to happen before the next args_next. A value taken here is consumed, so
            // "--help", "640x480" is one item; a refused one stays in line, so "maps" comes back
            // as an operand.
            if (std::string(options[item.which].name) == optional)
                item.value = args_value_if(&r, starts_with_digit);
            // Null and empty values differ: "--out=" has an empty value and renders as "option
            // --out=", while "--help" has none and gets no equals sign.
            items.push_back(std::string("option ") + options[item.which].name +
                            (item.value != nullptr ? std::string("=") + item.value : ""));
            break;
        case args_operand:
            items.push_back(std::string("operand ") + item.value);
            break;
        // `arg` is the whole argument and `value` what follows its first equals sign, so
        // "--colour=red=blue" shows "red=blue". For "-h=1" the value is null.
        case args_unknown:
            items.push_back(std::string("unknown ") + item.arg +
                            (item.value != nullptr ? std::string(" value=") + item.value : ""));
            break;
        case args_no_value:
            items.push_back(std::string("no value ") + options[item.which].name);
            break;
        case args_unwanted_value:
            items.push_back(std::string("unwanted value ") + item.arg);
            break;
        }
    }
    return items;
}

TEST(args_reader, reads_each_argument_as_what_it_is) {
    struct row {
        const char* name;
        std::vector<const char*> args;
        args_dash_dash dash_dash;
        std::vector<std::string> items;
    };
    const row rows[] = {
        {"nothing", {}, args_dash_dash_ends_options, {}},
        {"value after the name", {"--seed", "5"}, args_dash_dash_ends_options, {"option --seed=5"}},
        {"value after an equals sign",
         {"--seed=5"},
         args_dash_dash_ends_options,
         {"option --seed=5"}},
        {"empty value after an equals sign",
         {"--out="},
         args_dash_dash_ends_options,
         {"option --out="}},
        {"value that looks like an option",
         {"--out", "--help"},
         args_dash_dash_ends_options,
         {"option --out=--help"}},
        {"equals sign inside the value",
         {"--out=a=b"},
         args_dash_dash_ends_options,
         {"option --out=a=b"}},
        {"option without a value", {"--help"}, args_dash_dash_ends_options, {"option --help"}},
        {"short option", {"-h"}, args_dash_dash_ends_options, {"option -h"}},
        {"short option with an equals sign",
         {"-h=1"},
         args_dash_dash_ends_options,
         {"unknown -h=1"}},
        {"value given to an option without one",
         {"--help=yes"},
         args_dash_dash_ends_options,
         {"unwanted value --help=yes"}},
        {"value missing at the end",
         {"--help", "--seed"},
         args_dash_dash_ends_options,
         {"option --help", "no value --seed"}},
        {"longer name than an option",
         {"--seeds", "5"},
         args_dash_dash_ends_options,
         {"unknown --seeds", "operand 5"}},
        {"unknown option", {"--colour"}, args_dash_dash_ends_options, {"unknown --colour"}},
        {"unknown option with a value",
         {"--colour=red=blue"},
         args_dash_dash_ends_options,
         {"unknown --colour=red=blue value=red=blue"}},
        {"equals sign after two dashes",
         {"--=x"},
         args_dash_dash_ends_options,
         {"unknown --=x value=x"}},
        {"operand",
         {"maps", "--help"},
         args_dash_dash_ends_options,
         {"operand maps", "option --help"}},
        {"a dash alone is an operand", {"-"}, args_dash_dash_ends_options, {"operand -"}},
        {"after -- every argument is an operand",
         {"--", "--help", "--"},
         args_dash_dash_ends_options,
         {"operand --help", "operand --"}},
        {"-- is unknown where nothing else is taken",
         {"--", "--help"},
         args_dash_dash_refused,
         {"unknown --", "option --help"}},
        {"-- as an option's value",
         {"--out", "--"},
         args_dash_dash_ends_options,
         {"option --out=--"}},
    };
    for (const row& t : rows) EXPECT_EQ(read_line(t.args, t.dash_dash), t.items) << t.name;
}

TEST(args_reader, an_optional_value_is_taken_only_when_it_fits) {
    struct row {
        const char* name;
        std::vector<const char*> args;
        std::vector<std::string> items;
    };
    // Refused arguments keep their usual meaning: in "--help", "--help", "7" the first option
    // leaves the second alone, and the second takes 7.
    const row rows[] = {
        {"alone", {"--help"}, {"option --help"}},
        {"value that fits", {"--help", "640x480"}, {"option --help=640x480"}},
        {"value that does not fit", {"--help", "maps"}, {"option --help", "operand maps"}},
        {"option after it", {"--help", "--seed", "5"}, {"option --help", "option --seed=5"}},
        {"twice", {"--help", "--help", "7"}, {"option --help", "option --help=7"}},
        {"-- after it still ends the options",
         {"--help", "--", "5"},
         {"option --help", "operand 5"}},
        {"equals sign", {"--help=5"}, {"unwanted value --help=5"}},
        {"other options untouched", {"-h", "5"}, {"option -h", "operand 5"}},
    };
    for (const row& t : rows)
        EXPECT_EQ(read_line(t.args, args_dash_dash_ends_options, "--help"), t.items) << t.name;
}

TEST(args_numbers, whole_numbers_are_digits_within_the_range) {
    struct row {
        const char* name;
        const char* text;
        // Both ends are inclusive: with 1..1000, 1 and 1000 are read while 0 and 1001 are refused.
        uint64_t low, high;
        bool read;
        uint64_t value;
    };
    const row rows[] = {
        {"smallest", "1", 1, 1000, true, 1},
        {"largest", "1000", 1, 1000, true, 1000},
        {"leading zeros", "007", 1, 1000, true, 7},
        {"below the range", "0", 1, 1000, false, 0},
        {"above the range", "1001", 1, 1000, false, 0},
        {"empty", "", 0, 1000, false, 0},
        {"sign", "+5", 0, 1000, false, 0},
        {"minus", "-5", 0, 1000, false, 0},
        {"space", " 5", 0, 1000, false, 0},
        {"letter after", "5x", 0, 1000, false, 0},
        {"largest 64-bit number", "18446744073709551615", 0, UINT64_MAX, true, UINT64_MAX},
        {"one past it", "18446744073709551616", 0, UINT64_MAX, false, 0},
        {"far past it", "99999999999999999999999", 0, UINT64_MAX, false, 0},
        {"a digit above a one-digit range", "5", 0, 3, false, 0},
    };
    for (const row& t : rows) {
        // No row expects 12345, so finding it afterwards proves that a refused text left the
        // output alone, and a successful read must have replaced it.
        uint64_t value = 12345;
        EXPECT_EQ(args_whole_number(t.text, t.low, t.high, &value), t.read) << t.name;
        EXPECT_EQ(value, t.read ? t.value : 12345) << t.name;
    }
    // Starts outside 1..1000, so the 70 below can come only from the call.
    int32_t small = -1;
    EXPECT_TRUE(args_whole_number("70", int32_t{1}, int32_t{1000}, &small));
    EXPECT_EQ(small, 70);
    // One more than INT32_MAX: it must be refused, not wrapped to a negative number, and `small`
    // must keep the 70 read before.
    EXPECT_FALSE(args_whole_number("2147483648", int32_t{0}, INT32_MAX, &small));
    EXPECT_EQ(small, 70);
}

TEST(args_error, messages_are_one_line_cut_to_the_callers_buffer) {
    char text[64] = "";
    // `e` refers to `text`, so both failures below write to the same 64 bytes, the second
    // replacing the first message.
    args_error e{text, sizeof text};
    EXPECT_EQ(args_fail(&e, "--size needs a whole number %d..%d", 16, 8192), 1);
    EXPECT_STREQ(text, "--size needs a whole number 16..8192");
    // Has to outlive the reader and the item, since argv points into its storage.
    const std::string long_value(1000, 'x');
    const char* argv[] = {"program", long_value.c_str()};
    args_reader r = args_start(2, argv, 1, args_dash_dash_refused);
    args_item item;
    // An assertion that stops the test, because `item` is meaningful below only if args_next
    // filled it.
    ASSERT_TRUE(args_next(&r, options, option_count, &item));
    EXPECT_EQ(args_fail_item(&e, item, options), 1);
    // The 1000-character argument cannot fit, so the message fills 63 characters and leaves the
    // last byte for the terminator.
    EXPECT_EQ(std::string(text).size(), sizeof text - 1);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(std::string(text).rfind("unknown argument \"xxx", 0), 0u);
}

} // namespace
