#include "files/safe_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// --- The clean-up list. Changed only with the signals held, so the handler never sees an
// entry half made; the handler itself only reads it and calls unlink and rmdir.
constexpr int cleanup_capacity = 64;
struct cleanup_entry {
    char* path; // null: free
    bool directory;
};
cleanup_entry cleanup_list[cleanup_capacity];

const int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : handled_signals) sigaddset(&set, sig);
    return set;
}

// Removes what the list holds: files, then directories as far as they are empty.
void remove_listed() {
    for (const cleanup_entry& e : cleanup_list) {
        if (e.path != nullptr && !e.directory) unlink(e.path);
    }
    // Directories inside listed directories go first: repeat while some rmdir succeeds.
    for (bool removed = true; removed;) {
        removed = false;
        for (cleanup_entry& e : cleanup_list) {
            if (e.path != nullptr && e.directory && rmdir(e.path) == 0) {
                e.directory = false; // gone: the next passes try it as a file, harmlessly
                removed = true;
            }
        }
    }
}

void on_signal(int sig) {
    const int saved = errno;
    remove_listed();
    errno = saved;
    // The handler was reset to the default on entry: the signal, delivered again once this
    // handler returns, ends the process the way it would have ended.
    raise(sig);
}

// --- Signals taken on a thread of their own (signal_cleanup_install_thread): held in every
// thread, waited for by one, which removes the listed files only while no thread holds them
// (signal_hold), so that it never cuts a commit in two.
bool taken_on_a_thread = false;
sigset_t taken_set;
pthread_mutex_t hold_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t hold_ended = PTHREAD_COND_INITIALIZER;
int holders = 0; // threads between signal_hold and signal_release

void* take_signals(void*) {
    int sig = 0;
    while (sigwait(&taken_set, &sig) != 0) {
    }
    // Never unlocked: the process ends here, and no thread holds the signals again.
    pthread_mutex_lock(&hold_lock);
    while (holders > 0) pthread_cond_wait(&hold_ended, &hold_lock);
    remove_listed();
    // Ended by the signal, as it would have ended without us: its default action, and the
    // signal let through on this thread.
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + sig);
}

// --- Names.

char* copy_of(const char* text) {
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// The longest name the folder of `target` takes for one entry.
size_t longest_entry_name(const char* target) {
    const char* const slash = std::strrchr(target, '/');
    long longest = -1;
    if (slash == nullptr) {
        longest = pathconf(".", _PC_NAME_MAX);
    } else {
        const size_t length = static_cast<size_t>(slash - target);
        char* const folder = static_cast<char*>(std::malloc(length + 2));
        if (folder != nullptr) {
            std::memcpy(folder, target, length == 0 ? 1 : length);
            folder[length == 0 ? 1 : length] = '\0';
            longest = pathconf(folder, _PC_NAME_MAX);
            std::free(folder);
        }
    }
    return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

// "NAME.XXXXXX.part" with six letters or digits that differ from call to call. When NAME is so
// long that the suffix would take the entry past the longest name its folder allows, NAME is
// cut short in the temporary name (the file still gets NAME in the end).
char* temp_name_for(const char* target) {
    static uint64_t counter = 0;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr size_t suffix = 12; // ".XXXXXX.part"
    uint64_t mix = (static_cast<uint64_t>(getpid()) << 32) ^
                   static_cast<uint64_t>(std::time(nullptr)) ^ (++counter * 0x9E3779B97F4A7C15ull);
    size_t length = std::strlen(target);
    const char* const slash = std::strrchr(target, '/');
    const size_t base = slash == nullptr ? 0 : static_cast<size_t>(slash - target) + 1;
    const size_t longest = longest_entry_name(target);
    if (length - base + suffix > longest && longest > suffix) length = base + longest - suffix;
    auto* name = static_cast<char*>(std::malloc(length + suffix + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, target, length);
    name[length] = '.';
    for (int i = 0; i < 6; ++i) {
        mix ^= mix >> 29;
        mix *= 0xBF58476D1CE4E5B9ull;
        mix ^= mix >> 32;
        name[length + 1 + i] = letters[mix % (sizeof letters - 1)];
    }
    std::memcpy(name + length + 7, ".part", 6);
    return name;
}

// The name a write to `name` replaces: `name` itself, or the file a symbolic link leads to.
// Returns 0 with a heap copy in `*target`, or a failure code.
int resolve_target(const char* name, char** target, struct stat* st, bool* exists) {
    *target = nullptr;
    *exists = false;
    if (lstat(name, st) != 0) {
        if (errno != ENOENT) return errno;
        *target = copy_of(name);
        if (*target == nullptr) return ENOMEM;
        // A new file: its folder must be there, and writable.
        char* const slash = std::strrchr(*target, '/');
        int code = 0;
        if (slash != nullptr) *slash = '\0';
        const char* const folder = slash == nullptr ? "." : slash == *target ? "/" : *target;
        struct stat folder_st;
        if (stat(folder, &folder_st) != 0) {
            code = errno;
        } else if (!S_ISDIR(folder_st.st_mode)) {
            code = ENOTDIR;
        } else if (access(folder, W_OK) != 0) {
            code = errno;
        }
        if (slash != nullptr) *slash = '/';
        if (code != 0) {
            std::free(*target);
            *target = nullptr;
        }
        return code;
    }
    if (S_ISLNK(st->st_mode)) {
        char* const resolved = realpath(name, nullptr);
        if (resolved == nullptr) return errno; // a link to nothing, or a loop
        if (stat(resolved, st) != 0) {
            const int error = errno;
            std::free(resolved);
            return error;
        }
        *target = resolved;
    } else {
        *target = copy_of(name);
        if (*target == nullptr) return ENOMEM;
    }
    *exists = true;
    int code = 0;
    if (S_ISDIR(st->st_mode)) {
        code = EISDIR;
    } else if (!S_ISREG(st->st_mode)) {
        code = safe_file_not_regular;
    } else if (access(*target, W_OK) != 0) {
        code = errno;
    }
    if (code != 0) {
        std::free(*target);
        *target = nullptr;
    }
    return code;
}

void clear(safe_file* file) {
    std::free(file->temp_name);
    std::free(file->target_name);
    *file = safe_file{nullptr, nullptr, nullptr, -1};
}

// Closes the stream, checking what it recorded. Returns 0 or the failure code.
int close_stream(safe_file* file) {
    if (file->stream == nullptr) return 0;
    int code = 0;
    if (std::fflush(file->stream) != 0) code = errno != 0 ? errno : EIO;
    if (code == 0 && std::ferror(file->stream)) code = EIO;
    if (std::fclose(file->stream) != 0 && code == 0) code = errno != 0 ? errno : EIO;
    file->stream = nullptr;
    return code;
}

// Removes the temporary file and takes it off the clean-up list.
void remove_temp(safe_file* file) {
    signal_hold();
    if (file->temp_name != nullptr) unlink(file->temp_name);
    signal_cleanup_drop(file->cleanup_slot);
    signal_release();
}

// Just before a rename: the target may have changed since the open.
int recheck_target(const safe_file* file, bool* exists) {
    struct stat st;
    *exists = false;
    if (lstat(file->target_name, &st) != 0) return errno == ENOENT ? 0 : errno;
    *exists = true;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : safe_file_not_regular;
}

} // namespace

const char* safe_file_reason(int code) {
    if (code == safe_file_not_regular) return "not a regular file";
    return std::strerror(code);
}

int safe_file_check_target(const char* name) {
    char* target = nullptr;
    struct stat st;
    bool exists = false;
    const int code = resolve_target(name, &target, &st, &exists);
    std::free(target);
    return code;
}

int safe_file_open(safe_file* file, const char* name) {
    *file = safe_file{nullptr, nullptr, nullptr, -1};
    struct stat st;
    bool exists = false;
    int code = resolve_target(name, &file->target_name, &st, &exists);
    if (code != 0) return code;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        std::free(file->temp_name);
        file->temp_name = temp_name_for(file->target_name);
        if (file->temp_name == nullptr) {
            clear(file);
            return ENOMEM;
        }
        // Listed before it exists, with the signals held, so no signal finds it unlisted.
        signal_hold();
        file->cleanup_slot = signal_cleanup_add(file->temp_name, false);
        if (file->cleanup_slot < 0) {
            signal_release();
            clear(file);
            return ENOMEM;
        }
        fd = open(file->temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        code = fd < 0 ? errno : 0;
        if (fd < 0) {
            signal_cleanup_drop(file->cleanup_slot);
            file->cleanup_slot = -1;
        }
        signal_release();
        if (fd < 0 && code != EEXIST) {
            clear(file);
            return code;
        }
    }
    if (fd < 0) {
        clear(file);
        return EEXIST;
    }
    // The new file keeps the permissions of the one it replaces (never its set-user-ID bits).
    if (exists) fchmod(fd, st.st_mode & 0777);
    file->stream = fdopen(fd, "wb");
    if (file->stream == nullptr) {
        code = errno;
        close(fd);
        remove_temp(file);
        clear(file);
        return code;
    }
    return 0;
}

void safe_file_abandon(safe_file* file) {
    if (file->stream != nullptr) std::fclose(file->stream);
    file->stream = nullptr;
    remove_temp(file);
    clear(file);
}

char* safe_file_keep_partial(safe_file* file) {
    if (file->stream != nullptr) std::fclose(file->stream);
    file->stream = nullptr;
    signal_cleanup_drop(file->cleanup_slot);
    char* const kept = file->temp_name;
    file->temp_name = nullptr;
    clear(file);
    return kept;
}

namespace {
// `name` as an absolute path: resolved whole when it exists, else its folder resolved and the
// last part appended. Empty when even the folder cannot be resolved.
std::string resolved_path(const char* name) {
    if (char* const whole = realpath(name, nullptr)) {
        std::string path = whole;
        std::free(whole);
        return path;
    }
    const std::string given = name;
    const size_t slash = given.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : given.substr(0, slash);
    const std::string last = slash == std::string::npos ? given : given.substr(slash + 1);
    char* const resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string path = resolved;
    std::free(resolved);
    if (path.back() != '/') path += '/';
    return path + last;
}
} // namespace

bool safe_file_same(const char* a, const char* b) {
    struct stat sa;
    struct stat sb;
    const bool a_exists = stat(a, &sa) == 0;
    const bool b_exists = stat(b, &sb) == 0;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (a_exists != b_exists) return false;
    const std::string pa = resolved_path(a);
    return !pa.empty() && pa == resolved_path(b);
}

int safe_file_commit(safe_file* file) {
    int failed = 0;
    return safe_file_commit_all(file, 1, &failed);
}

int safe_file_commit_all(safe_file* files, int count, int* failed) {
    *failed = 0;
    int code = 0;
    for (int i = 0; i < count && code == 0; ++i) {
        code = close_stream(&files[i]);
        if (code != 0) *failed = i;
    }
    bool existed[64] = {};
    if (count > 64) code = EINVAL;
    for (int i = 0; i < count && code == 0; ++i) {
        code = recheck_target(&files[i], &existed[i]);
        if (code != 0) *failed = i;
    }
    if (code != 0) {
        for (int i = 0; i < count; ++i) safe_file_abandon(&files[i]);
        return code;
    }

    // From here to the end no signal cuts in: the set is replaced whole or restored whole.
    signal_hold();
    // Each old file is kept under a second name until the new set is in place: a hard link
    // where the file system has them, else the old file is moved aside.
    char* kept[64] = {};
    bool moved[64] = {};
    for (int i = 0; i < count && code == 0; ++i) {
        if (!existed[i]) continue;
        kept[i] = copy_of(files[i].temp_name);
        if (kept[i] == nullptr) {
            code = ENOMEM;
        } else {
            std::memcpy(kept[i] + std::strlen(kept[i]) - 4, "kept", 4);
            if (link(files[i].target_name, kept[i]) != 0) {
                if (rename(files[i].target_name, kept[i]) == 0) {
                    moved[i] = true;
                } else {
                    code = errno;
                    std::free(kept[i]);
                    kept[i] = nullptr;
                }
            }
        }
        if (code != 0) *failed = i;
    }
    int renamed = 0;
    for (; code == 0 && renamed < count; ++renamed) {
        if (rename(files[renamed].temp_name, files[renamed].target_name) != 0) {
            code = errno;
            *failed = renamed;
            break;
        }
    }
    // Whether a kept file still has to go: not when it went back to its name, nor when it
    // could not be put back (then it is the only copy of the old file).
    bool drop_kept[64] = {};
    for (int i = 0; i < count; ++i) drop_kept[i] = kept[i] != nullptr;
    if (code != 0) {
        // Back to the old set: the new files that went in make way for the kept ones.
        for (int i = 0; i < count; ++i) {
            if (i >= renamed) unlink(files[i].temp_name);
            if (i < renamed && kept[i] == nullptr) unlink(files[i].target_name);
            if (kept[i] != nullptr && (i < renamed || moved[i])) {
                rename(kept[i], files[i].target_name);
                drop_kept[i] = false;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        if (drop_kept[i]) unlink(kept[i]);
        std::free(kept[i]);
        signal_cleanup_drop(files[i].cleanup_slot);
        files[i].cleanup_slot = -1;
    }
    signal_release();
    for (int i = 0; i < count; ++i) clear(&files[i]);
    return code;
}

void signal_cleanup_install() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_mask = handled_set();
    action.sa_flags = SA_RESETHAND;
    for (int sig : handled_signals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue; // started to ignore it: keep ignoring it
        sigaction(sig, &action, nullptr);
    }
}

int signal_cleanup_install_thread() {
    sigemptyset(&taken_set);
    for (int sig : handled_signals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaddset(&taken_set, sig);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &taken_set, &before);
    pthread_attr_t attributes;
    pthread_t taker;
    const bool started = pthread_attr_init(&attributes) == 0 &&
                         pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                         pthread_attr_setstacksize(&attributes, 1 << 16) == 0 &&
                         pthread_create(&taker, &attributes, take_signals, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        taken_on_a_thread = true;
        return 0;
    }
    // No thread to be had (a process limit): then no library starts one either, and the
    // handlers in this one thread do.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    signal_cleanup_install();
    return 1;
}

int signal_cleanup_add(const char* path, bool directory) {
    char* const copy = copy_of(path);
    if (copy == nullptr) return -1;
    signal_hold();
    int slot = -1;
    for (int i = 0; i < cleanup_capacity && slot < 0; ++i) {
        if (cleanup_list[i].path == nullptr) slot = i;
    }
    if (slot >= 0) {
        cleanup_list[slot].directory = directory;
        cleanup_list[slot].path = copy;
    }
    signal_release();
    if (slot < 0) std::free(copy);
    return slot;
}

void signal_cleanup_drop(int slot) {
    if (slot < 0 || slot >= cleanup_capacity) return;
    signal_hold();
    char* const path = cleanup_list[slot].path;
    cleanup_list[slot].path = nullptr;
    signal_release();
    std::free(path);
}

namespace {
// Holds nest: only the outermost release lets the signals through again.
thread_local int hold_depth = 0;
thread_local sigset_t held_before;
} // namespace

void signal_hold() {
    if (hold_depth++ == 0) {
        const sigset_t set = handled_set();
        pthread_sigmask(SIG_BLOCK, &set, &held_before);
        if (taken_on_a_thread) {
            pthread_mutex_lock(&hold_lock);
            ++holders;
            pthread_mutex_unlock(&hold_lock);
        }
    }
}

void signal_release() {
    if (hold_depth > 0 && --hold_depth == 0) {
        if (taken_on_a_thread) {
            pthread_mutex_lock(&hold_lock);
            if (--holders == 0) pthread_cond_broadcast(&hold_ended);
            pthread_mutex_unlock(&hold_lock);
        }
        pthread_sigmask(SIG_SETMASK, &held_before, nullptr);
    }
}
