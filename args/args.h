#pragma once
// One reader of command lines for every program and machine: options written "--name value" or
// "--name=value" (the same thing), "--" ending the options where a program takes other
// arguments (a folder, a script), whole numbers read one way, and a failure passed back as one
// line in an args_error. The ground floor: the standard library only.
//
//     args_reader r = args_start(argc, argv, 1, args_dash_dash_refused);
//     args_item item;
//     while (args_next(&r, options, option_count, &item)) {
//         switch (item.kind) { case args_option_found: ... item.which, item.value ...
#include <cstddef>
#include <cstdint>

// An option a program takes, with its dashes ("--seed", "-h"), and whether a value follows it.
struct args_option {
    const char* name;
    bool takes_value;
};

// What "--" means: the end of the options, for a program that also takes other arguments (after
// it every argument is one of those, even one that starts with "-"), or nothing special, for one
// that has always refused it (there "--" is an unknown argument, as any other).
enum args_dash_dash : int32_t { args_dash_dash_refused, args_dash_dash_ends_options };

struct args_reader {
    int argc;
    const char* const* argv;
    int next;                 // the argument to read next
    args_dash_dash dash_dash; // what "--" means
    bool options_ended;       // a "--" has been read
};

enum args_kind : int32_t {
    args_option_found,   // one of the options: `which`, and `value` where it takes one
    args_operand,        // an argument that is no option ("-" is one, and every one after "--")
    args_unknown,        // starts with "-" and is none of the options (`value`: for
                         // "--name=value", the text after the first "=", else null)
    args_no_value,       // an option that takes a value, last on the line without one
    args_unwanted_value, // "--name=value" for an option that takes none
};

struct args_item {
    args_kind kind;
    int which;         // the option's index in the table, or -1
    const char* arg;   // the argument as written
    const char* value; // the option's value ("" after "--name="), the operand, or null
};

args_reader args_start(int argc, const char* const* argv, int first, args_dash_dash dash_dash);

// Reads the next argument (and an option's value after it, for "--name value") into `item`;
// false, with `item` untouched, when the line is read to its end.
bool args_next(args_reader* reader, const args_option* options, int option_count, args_item* item);

// For an option whose value may be left out: takes the argument after the option just read as
// its value when there is one and `fits` says it is one (returns it), else takes nothing and
// returns null.
const char* args_value_if(args_reader* reader, bool (*fits)(const char* text));

// Reads `text` as a whole number from `low` to `high`: decimal digits only (no sign, no space,
// not empty). Returns true with `value` set, or false with `value` unchanged.
bool args_whole_number(const char* text, uint64_t low, uint64_t high, uint64_t* value);
// The same for a 32-bit range.
bool args_whole_number(const char* text, int32_t low, int32_t high, int32_t* value);

// Where a failure to read a command line goes: one line, no newline, into the caller's buffer of
// `size` bytes (a longer one is cut at its end), so that each program keeps the length its
// messages have always had.
struct args_error {
    char* text;
    size_t size;
};
// Sets `error` to the printf-style message; returns 1, the failure every reader returns.
int args_fail(args_error* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The message the tools give for an unknown argument, a missing value or an unwanted one
// (`item` of that kind, read with `options`): "unknown argument "--x" (see --help)", "option
// --seed needs a value". Returns 1.
int args_fail_item(args_error* error, const args_item& item, const args_option* options);
