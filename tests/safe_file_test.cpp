// Files written whole or not at all: what each kind of target gets, what a failed write and a
// signal leave behind, and a set of files committed as one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/safe_file.h"
#include "pcx_fixture.h"

namespace {

// Every name in the current folder with what it is and holds, sorted.
std::vector<std::string> folder_state() {
    std::vector<std::string> state;
    DIR* dir = opendir(".");
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        lstat(name.c_str(), &st);
        std::string line = name;
        line.append(" ").append(std::to_string(st.st_mode)).append(" ");
        if (S_ISREG(st.st_mode)) {
            const bytes content = read_file(name.c_str());
            line.append(content.begin(), content.end());
        } else if (S_ISLNK(st.st_mode)) {
            char target[256] = {};
            const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
            line.append("-> ").append(target, length > 0 ? static_cast<size_t>(length) : 0);
        }
        state.push_back(line);
    }
    closedir(dir);
    std::sort(state.begin(), state.end());
    return state;
}

bytes text(const char* s) {
    return bytes(s, s + std::strlen(s));
}

// Writes `content` to `name` the safe way; returns the failure code.
int write_safely(const char* name, const bytes& content) {
    safe_file file;
    const int opened = safe_file_open(&file, name);
    if (opened != 0) return opened;
    // As the writers do: a write that fails gives its own reason, and the file is given up.
    errno = 0;
    if (std::fwrite(content.data(), 1, content.size(), file.stream) != content.size()) {
        const int code = errno;
        safe_file_abandon(&file);
        return code;
    }
    return safe_file_commit(&file);
}

struct target_case {
    const char* name;
    std::function<void()> make; // the folder before the write
    const char* target;
    int code;              // 0: written
    const char* landed_in; // the file that holds the new content (written cases)
};
void PrintTo(const target_case& c, std::ostream* os) {
    *os << c.name;
}

// Names at and near the longest a folder entry may be: the temporary name beside them must
// still fit (it is cut short when the suffix would not).
const std::string longest_name = std::string(NAME_MAX - 4, 'n') + ".png";
const std::string suffix_too_long = std::string(NAME_MAX - 11 - 4, 's') + ".png";
const std::string suffix_just_fits = std::string(NAME_MAX - 12 - 4, 'f') + ".png";
const std::string too_long = std::string(NAME_MAX + 1 - 4, 't') + ".png";

const target_case target_cases[] = {
    {"new file", [] {}, "new.png", 0, "new.png"},
    {"regular file replaced", [] { write_file("old.png", text("old")); }, "old.png", 0, "old.png"},
    {"link followed, link kept",
     [] {
         write_file("real.png", text("old"));
         symlink("real.png", "link.png");
     },
     "link.png", 0, "real.png"},
    {"link to nothing", [] { symlink("gone.png", "link.png"); }, "link.png", ENOENT, nullptr},
    {"directory", [] { mkdir("d.png", 0755); }, "d.png", EISDIR, nullptr},
    {"fifo", [] { mkfifo("f.png", 0644); }, "f.png", safe_file_not_regular, nullptr},
    {"link to a device", [] { symlink("/dev/null", "dev.png"); }, "dev.png", safe_file_not_regular,
     nullptr},
    {"missing folder", [] {}, "no/such/a.png", ENOENT, nullptr},
    {"new file of the longest name", [] {}, longest_name.c_str(), 0, longest_name.c_str()},
    {"longest name replaced", [] { write_file(longest_name.c_str(), text("old")); },
     longest_name.c_str(), 0, longest_name.c_str()},
    {"name 11 bytes short of the longest", [] {}, suffix_too_long.c_str(), 0,
     suffix_too_long.c_str()},
    {"name 12 bytes short of the longest", [] {}, suffix_just_fits.c_str(), 0,
     suffix_just_fits.c_str()},
    {"name one byte too long", [] {}, too_long.c_str(), ENAMETOOLONG, nullptr},
};

class safe_file_target : public testing::TestWithParam<target_case> {};

TEST_P(safe_file_target, is_written_or_refused_leaving_the_rest_as_it_was) {
    const target_case& c = GetParam();
    temp_dir dir;
    c.make();
    std::vector<std::string> before = folder_state();
    EXPECT_EQ(safe_file_check_target(c.target), c.code);
    EXPECT_EQ(write_safely(c.target, text("new")), c.code);
    std::vector<std::string> after = folder_state();
    if (c.landed_in != nullptr) {
        EXPECT_EQ(read_file(c.landed_in), text("new"));
        const std::string prefix = std::string(c.landed_in) + " ";
        auto drop = [&](std::vector<std::string>* state) {
            std::erase_if(*state, [&](const std::string& s) { return s.starts_with(prefix); });
        };
        drop(&before);
        drop(&after);
    }
    EXPECT_EQ(after, before); // nothing else touched, no temporary file left
}

INSTANTIATE_TEST_SUITE_P(table, safe_file_target, testing::ValuesIn(target_cases),
                         [](const auto& info) {
                             std::string id;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 id += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return id;
                         });

TEST(safe_file, keeps_the_permissions_of_the_file_it_replaces) {
    temp_dir dir;
    write_file("old.png", text("old"));
    chmod("old.png", 0640);
    ASSERT_EQ(write_safely("old.png", text("new")), 0);
    struct stat st;
    ASSERT_EQ(stat("old.png", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(safe_file, abandoned_file_leaves_the_old_one) {
    temp_dir dir;
    write_file("old.png", text("old"));
    const std::vector<std::string> before = folder_state();
    safe_file file;
    ASSERT_EQ(safe_file_open(&file, "old.png"), 0);
    std::fputs("half", file.stream);
    safe_file_abandon(&file);
    EXPECT_EQ(folder_state(), before);
}

// In a child: writes past a file size limit of 1000 bytes; exits 0 when the commit reported
// EFBIG and the folder is as it was.
void write_past_the_size_limit() {
    std::signal(SIGXFSZ, SIG_IGN);
    write_file("old.png", text("old"));
    const std::vector<std::string> before = folder_state();
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int code = write_safely("old.png", bytes(50000, 7));
    std::exit(code == EFBIG && folder_state() == before ? 0 : 1);
}

TEST(safe_file, failed_write_leaves_the_old_file) {
    temp_dir dir;
    EXPECT_EXIT(write_past_the_size_limit(), testing::ExitedWithCode(0), "");
}

// In a child: a signal while a file is half written ends the process by that signal, and the
// clean-up removes the temporary file.
void signal_while_writing(int sig) {
    signal_cleanup_install();
    safe_file file;
    if (safe_file_open(&file, "old.png") != 0) std::exit(1);
    std::fputs("half", file.stream);
    std::fflush(file.stream);
    std::raise(sig);
    std::exit(2); // not reached
}

TEST(safe_file, signal_while_writing_leaves_no_partial_file) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        temp_dir dir;
        write_file("old.png", text("old"));
        const std::vector<std::string> before = folder_state();
        EXPECT_EXIT(signal_while_writing(sig), testing::KilledBySignal(sig), "") << sig;
        EXPECT_EQ(folder_state(), before) << sig;
    }
}

// A set of three where the last target turns into a directory after the files were opened:
// nothing of the set goes in.
TEST(safe_file, set_is_committed_whole_or_not_at_all) {
    temp_dir dir;
    write_file("A.PCX", text("old a"));
    write_file("B.PCX", text("old b"));
    const char* const names[3] = {"A.PCX", "B.PCX", "C.PCX"};
    safe_file files[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(safe_file_open(&files[i], names[i]), 0);
        std::fputs("new", files[i].stream);
    }
    mkdir("C.PCX", 0755);
    const std::vector<std::string> before = folder_state();
    int failed = -1;
    EXPECT_EQ(safe_file_commit_all(files, 3, &failed), EISDIR);
    EXPECT_EQ(failed, 2);
    std::vector<std::string> after = folder_state();
    // The temporary files were there before the commit; afterwards only they are gone.
    std::vector<std::string> expected;
    for (const std::string& s : before)
        if (s.find(".part ") == std::string::npos) expected.push_back(s);
    EXPECT_EQ(after, expected);

    rmdir("C.PCX");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(safe_file_open(&files[i], names[i]), 0);
        std::fputs("new", files[i].stream);
    }
    EXPECT_EQ(safe_file_commit_all(files, 3, &failed), 0);
    for (const char* name : names) EXPECT_EQ(read_file(name), text("new")) << name;
    EXPECT_EQ(folder_state().size(), 3u); // no temporary or kept file
}

} // namespace
