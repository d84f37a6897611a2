// The script of flyover-headless: valid lines become scheduled bytes and shots, and every
// kind of malformed line is refused with its line number.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/headless/script_reader.h"
#include "platform/pc_keys.h"

namespace {

using namespace std::string_literals;
using bytes = std::vector<uint8_t>;

// One script and the entries read_script must make of it. Expected entries stand in the order of
// the script's lines, not sorted by frame, and the test compares them one by one at the same
// index.
struct valid_case {
    const char* name;
    const char* text;
    std::vector<script_entry> expected; // frame, line, action, bytes, file
};

// Expected entry for press, release and bytes lines alike: by the time a script is read, a key
// name has already become raw keyboard bytes. The idle field is left out here, so it takes its
// default.
script_entry keys(int32_t frame, int32_t line, bytes b) {
    return {frame, line, script_keyboard_bytes, std::move(b), ""};
}
// The same entry with idle set, for lines with "idle" after the frame number. An empty byte list
// is a valid value here: it is what "idle wait" yields, a look at the keyboard that finds nothing.
script_entry waiting(int32_t frame, int32_t line, bytes b) {
    return {frame, line, script_keyboard_bytes, std::move(b), "", true};
}
// A shot carries a file name and no bytes, so the test's check of the bytes also proves that none
// slip into a shot.
script_entry shot(int32_t frame, int32_t line, const char* file) {
    return {frame, line, script_shot, {}, file};
}

TEST(script_reader, valid_lines_become_scheduled_bytes_and_shots) {
    const valid_case cases[] = {
        {"empty script", "", {}},
        {"comments and blank lines only", "# nothing\n\n   \n\t# more\n", {}},
        {"press", "at 1 press A", {keys(1, 1, {0x1E})}},
        {"release sets bit 7", "at 2 release A", {keys(2, 1, {0x9E})}},
        {"extended press", "at 3 press Up", {keys(3, 1, {0xE0, 0x48})}},
        {"extended release", "at 3 release Up", {keys(3, 1, {0xE0, 0xC8})}},
        {"raw bytes, either case, one or two digits",
         "at 4 bytes e1 1D 45 E1 9d c5 0",
         {keys(4, 1, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x00})}},
        {"shot", "at 5 shot out/frame5.png", {shot(5, 1, "out/frame5.png")}},
        {"comment after a command", "at 6 press Esc # quit", {keys(6, 1, {0x01})}},
        {"tabs, CR line ends, extra spaces", "\tat  7\tpress   Grave \r\n", {keys(7, 1, {0x29})}},
        {"lines keep file order and numbers",
         "at 9 press S\n\n# c\nat 2 shot a.png\n",
         {keys(9, 1, {0x1F}), shot(2, 4, "a.png")}},
        {"largest frame number", "at 2147483647 press D", {keys(2147483647, 1, {0x20})}},
        {"leading zeros", "at 007 press D", {keys(7, 1, {0x20})}},
        {"keyboard input for a wait", "at 3 idle bytes 1E", {waiting(3, 1, {0x1E})}},
        {"a key for a wait", "at 3 idle press Up", {waiting(3, 1, {0xE0, 0x48})}},
        {"a look at the keyboard that found nothing", "at 3 idle wait", {waiting(3, 1, {})}},
        {"last line without a line end",
         "at 1 press D\nat 2 press S",
         {keys(1, 1, {0x20}), keys(2, 2, {0x1F})}},
        {"key names in lower case", "at 1 press up", {keys(1, 1, {0xE0, 0x48})}},
        {"key names in upper case", "at 1 release KPPLUS", {keys(1, 1, {0xCE})}},
        {"key names in mixed case", "at 1 press gRaVe", {keys(1, 1, {0x29})}},
        // What the window's keyboard sends for them: keypad plus and minus (climb and sink).
        {"Q climbs as keypad plus", "at 1 press Q", {keys(1, 1, {0x4E})}},
        {"Z sinks as keypad minus",
         "at 1 press z\nat 2 release Z",
         {keys(1, 1, {0x4A}), keys(2, 2, {0xCA})}},
        {"shot name with spaces", "at 5 shot my view.png", {shot(5, 1, "my view.png")}},
        {"shot name trimmed at both ends",
         "at 5 shot \t  two  spaces .png \t\r\n",
         {shot(5, 1, "two  spaces .png")}},
        {"shot name ends at a comment", "at 5 shot a b.png # c.png", {shot(5, 1, "a b.png")}},
        {"shot name in upper case", "at 5 shot VIEW.PNG", {shot(5, 1, "VIEW.PNG")}},
    };
    // The trace adds the case's name to every failure below, since all cases share the same
    // checks. A failing ASSERT leaves the whole test, so the cases after it do not run.
    for (const valid_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<script_entry> entries;
        script_error error{};
        ASSERT_EQ(read_script(c.text, &entries, &error), 0) << error.message;
        // This has to stop the test rather than just record a failure: the loop below indexes both
        // lists by the size of the first and would read past the end of a shorter expected list.
        ASSERT_EQ(entries.size(), c.expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].frame, c.expected[i].frame);
            EXPECT_EQ(entries[i].line, c.expected[i].line);
            EXPECT_EQ(entries[i].action, c.expected[i].action);
            EXPECT_EQ(entries[i].bytes, c.expected[i].bytes);
            EXPECT_EQ(entries[i].file, c.expected[i].file);
            EXPECT_EQ(entries[i].idle, c.expected[i].idle);
        }
    }
}

// One script that may end in the middle of a line. The entry count is checked for refused scripts
// too, where it covers what was read before the bad line.
struct cut_short_case {
    const char* name;
    std::string text;
    int status;        // what read_script returns
    size_t entries;    // how many entries it reads
    int32_t cut_short; // the line left out, 0 for none
};

// A recording whose run was killed (or whose disk filled up) in the middle of a line replays up
// to its last whole line; any other script is read as it stands.
TEST(script_reader, a_recording_cut_short_replays_up_to_its_last_whole_line) {
    const std::string head = "# flyover run recorded on 2027-01-01 over the landscape in /m\n"
                             "# replay it there: flyover-headless THIS-FILE\n"
                             "at 3 bytes 48\n";
    // The missing line end decides, not whether the rest makes sense: "at 9 bytes C" would read as
    // the valid one-digit byte 0x0C, yet the recording had "C8", so replaying it would send a
    // wrong key. A bad line that does have its line end was not cut, and is refused even in a
    // recording.
    const cut_short_case cases[] = {
        {"a whole recording", head + "at 9 bytes C8 01\n", 0, 2, 0},
        {"cut inside a word", head + "at 9 by", 0, 1, 4},
        {"cut where the rest still reads", head + "at 9 bytes C", 0, 1, 4},
        {"cut after the header",
         "# flyover run recorded on 2027-01-01 over the landscape in /m\n# rep", 0, 0, 2},
        {"a bad line inside a recording is refused", head + "at 9 fly\nat 10 bytes 01\n", 1, 1, 0},
        {"a hand-written script without a last line end is read whole",
         "at 1 press D\nat 2 press S", 0, 2, 0},
        {"a hand-written script's bad last line is refused", "at 1 press D\nat 2 press", 1, 1, 0},
    };
    for (const cut_short_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<script_entry> entries;
        script_error error{};
        // Starts at a value that no case expects, so a successful read that forgets to set it to 0
        // fails the comparison.
        int32_t cut_short = -1;
        EXPECT_EQ(read_script(c.text, &entries, &error, &cut_short), c.status) << error.message;
        EXPECT_EQ(entries.size(), c.entries);
        // On a refused script the value is not compared, so this test promises nothing about it
        // there.
        if (c.status == 0) {
            EXPECT_EQ(cut_short, c.cut_short);
        }
    }
}

// The text is a std::string so that it can hold NUL bytes; a plain literal would end at the first
// one. Only a part of the message is compared, which leaves its remaining wording free to change.
struct malformed_case {
    const char* name;
    std::string text;
    int32_t line;
    const char* message_part;
};

TEST(script_reader, malformed_lines_are_refused_with_their_number) {
    // The frame limits meet the valid cases: 2147483647 is accepted there and 2147483648 refused
    // here, as are 0 and any sign. The NUL cases need the s suffix on their literals: without it
    // "\n\n\0" would shrink to two blank lines, a valid script. A NUL is refused even inside a
    // comment, whose text is otherwise ignored.
    const malformed_case cases[] = {
        {"unknown command", "at 1 press A\nat 2 fly A", 2, "unknown command \"fly\""},
        {"line without at", "press A", 1, "unknown command \"press\""},
        {"unknown key", "# keys\nat 1 press Nokey", 2, "unknown key \"Nokey\""},
        {"unknown key points to the list", "at 1 press Upp", 1, "--help lists the key names"},
        {"key missing", "at 1 release", 1, "missing key name"},
        {"two keys", "at 1 press A S", 1, "unexpected \"S\""},
        {"a shot for a wait", "at 1 idle shot a.png", 1, "keyboard input only"},
        {"nothing after idle", "at 1 idle", 1, "missing command after \"idle\""},
        {"more after wait", "at 1 idle wait 5", 1, "unexpected \"5\" after \"wait\""},
        {"frame missing", "at", 1, "missing frame number"},
        {"command missing", "at 4", 1, "missing command"},
        {"frame 0", "at 0 press A", 1, "bad frame number \"0\""},
        {"negative frame", "at -1 press A", 1, "bad frame number \"-1\""},
        {"frame not a number", "at one press A", 1, "bad frame number \"one\""},
        {"frame beyond the count", "at 2147483648 press A", 1, "bad frame number"},
        {"frame with a sign", "at +3 press A", 1, "bad frame number"},
        {"bytes missing", "at 1 bytes", 1, "missing bytes"},
        {"byte not hexadecimal", "at 1 bytes 1G", 1, "bad byte \"1G\""},
        {"byte of three digits", "at 1 bytes 100", 1, "bad byte \"100\""},
        {"byte with a prefix", "at 1 bytes 0x1E", 1, "bad byte \"0x1E\""},
        {"file name missing", "\n\n\nat 1 shot", 4, "missing file name"},
        {"file name missing before a comment", "at 1 shot # a.png", 1, "missing file name"},
        {"shot as JPEG", "at 1 shot x.jpg", 1, "the shot \"x.jpg\" does not end in \".png\""},
        {"shot without a suffix", "at 1 press A\nat 2 shot view", 2, "\"view\" does not end"},
        {"shot with .png inside only", "at 1 shot a.png.gz", 1, "does not end in \".png\""},
        {"shot named by its suffix alone", "at 1 shot png", 1, "does not end in \".png\""},
        {"control bytes shown escaped", "at 1 press A\x01\x7F", 1, "unknown key \"A\\x01\\x7f\""},
        {"first bad line counts", "at 1 fly\nat 0 press A", 1, "unknown command"},
        {"NUL byte in a shot name", "at 1 shot nul\0tail.png"s, 1, "NUL byte"},
        {"NUL byte in a comment", "at 1 press A\n# a\0b"s, 2, "NUL byte"},
        {"NUL byte alone", "\n\n\0"s, 3, "NUL byte"},
    };
    for (const malformed_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<script_entry> entries;
        script_error error{};
        ASSERT_EQ(read_script(c.text, &entries, &error), 1);
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.message.find(c.message_part), std::string::npos) << error.message;
    }
}

// Looks names up directly, without going through a script line. The results differ for Q and Z:
// here they give their own codes, 0x10 and 0x2C, while "press Q" in a script yields 0x4E, the code
// of KpPlus, and "press Z" yields 0x4A, that of KpMinus. The extended flag tells apart keys that
// share a code, such as Kp8 and Up, both 0x48.
TEST(script_reader, every_key_name_has_its_set_1_code) {
    struct key_case {
        const char* name;
        uint8_t code;
        bool extended;
    };
    // clang-format off
    const key_case cases[] = {
        {"Esc", 0x01, false},        {"1", 0x02, false},         {"9", 0x0A, false},
        {"0", 0x0B, false},          {"Minus", 0x0C, false},     {"Equals", 0x0D, false},
        {"Backspace", 0x0E, false},  {"Tab", 0x0F, false},       {"Q", 0x10, false},
        {"P", 0x19, false},          {"LeftBracket", 0x1A, false}, {"RightBracket", 0x1B, false},
        {"Enter", 0x1C, false},      {"Ctrl", 0x1D, false},      {"A", 0x1E, false},
        {"L", 0x26, false},          {"Semicolon", 0x27, false}, {"Apostrophe", 0x28, false},
        {"Grave", 0x29, false},      {"LShift", 0x2A, false},    {"Backslash", 0x2B, false},
        {"Z", 0x2C, false},          {"M", 0x32, false},         {"Comma", 0x33, false},
        {"Period", 0x34, false},     {"Slash", 0x35, false},     {"RShift", 0x36, false},
        {"KpMultiply", 0x37, false}, {"Alt", 0x38, false},       {"Space", 0x39, false},
        {"CapsLock", 0x3A, false},   {"F1", 0x3B, false},        {"F10", 0x44, false},
        {"NumLock", 0x45, false},    {"ScrollLock", 0x46, false}, {"Kp7", 0x47, false},
        {"Kp8", 0x48, false},        {"Kp9", 0x49, false},       {"KpMinus", 0x4A, false},
        {"Kp4", 0x4B, false},        {"Kp5", 0x4C, false},       {"Kp6", 0x4D, false},
        {"KpPlus", 0x4E, false},     {"Kp1", 0x4F, false},       {"Kp2", 0x50, false},
        {"Kp3", 0x51, false},        {"Kp0", 0x52, false},       {"KpPeriod", 0x53, false},
        {"F11", 0x57, false},        {"F12", 0x58, false},       {"Up", 0x48, true},
        {"Down", 0x50, true},        {"Left", 0x4B, true},       {"Right", 0x4D, true},
        {"Home", 0x47, true},        {"End", 0x4F, true},        {"PageUp", 0x49, true},
        {"PageDown", 0x51, true},    {"Insert", 0x52, true},     {"Delete", 0x53, true},
        {"KpEnter", 0x1C, true},     {"RCtrl", 0x1D, true},      {"KpDivide", 0x35, true},
        {"RAlt", 0x38, true},
    };
    // clang-format on
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t code = 0;
        bool extended = false;
        ASSERT_EQ(script_key_code(c.name, &code, &extended), 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(extended, c.extended);
    }
    // Every letter and digit is there, letters in keyboard order within their rows.
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM", "1234567890"};
    // Code of the first key in each row above, in the same order; the two arrays must be changed
    // together.
    const uint8_t first[] = {0x10, 0x1E, 0x2C, 0x02};
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i] != '\0'; ++i) {
            uint8_t code = 0;
            // Starts out true so that the check below fails unless the lookup itself clears it.
            bool extended = true;
            ASSERT_EQ(script_key_code(std::string(1, rows[r][i]), &code, &extended), 0);
            // Codes rise by one along a row: P is the tenth key of the first, so 0x10 + 9 = 0x19.
            // The digit row ends with 0 for the same reason, 0x02 + 9 = 0x0B.
            EXPECT_EQ(code, first[r] + i) << rows[r][i];
            EXPECT_FALSE(extended);
        }
    }
}

TEST(script_reader, every_key_name_is_found_in_any_case) {
    // Walks the key table itself, so a key added there is covered without touching this test.
    for (const pc_key& key : pc_keys) {
        SCOPED_TRACE(key.name);
        std::string lower = key.name, upper = key.name;
        // The cast to unsigned char is needed because tolower and toupper are undefined for
        // negative values, which a plain char may hold.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& name : {lower, upper}) {
            uint8_t code = 0;
            bool extended = false;
            ASSERT_EQ(script_key_code(name, &code, &extended), 0) << name;
            EXPECT_EQ(code, key.code) << name;
            // In the table the grey keys are the ones that take the 0xE0 prefix; any other kind
            // must come back as not extended.
            EXPECT_EQ(extended, key.kind == pc_key_grey) << name;
        }
        // No other key has the same name in another case.
        for (const pc_key& other : pc_keys) {
            // Compares addresses, so an entry skips only itself and a second entry with the same
            // name is still caught. Two names differing only in case would make a lookup that
            // ignores case ambiguous.
            if (&other != &key) {
                EXPECT_STRCASENE(other.name, key.name);
            }
        }
    }
}

TEST(script_reader, names_in_messages_are_printable) {
    struct quoted_case {
        const char* name;
        std::string text;
        const char* shown;
    };
    // Line ends, tab, quote and backslash get short escapes, and other control bytes two
    // lower-case hex digits, so 0x1F shows as \x1f. Bytes from 0x80 up pass through unchanged,
    // which keeps UTF-8 names readable. The expected strings include the surrounding quote marks,
    // so an empty name still shows as a pair of them.
    const quoted_case cases[] = {
        {"plain", "view 1.png", "\"view 1.png\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line ends and tab", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"NUL and other control bytes", "a\0b\x01\x1F\x7F"s, "\"a\\x00b\\x01\\x1f\\x7f\""},
        {"UTF-8 kept", "h\xC3\xB6he.png", "\"h\xC3\xB6he.png\""},
    };
    for (const quoted_case& c : cases) {
        EXPECT_EQ(script_quoted(c.text), c.shown) << c.name;
    }
}

} // namespace
