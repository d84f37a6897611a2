#pragma once
// Writing a file whole or not at all, for every program and tool that writes one (shots,
// videos, landscapes).
//
// A file is written under a new temporary name in its target's folder ("NAME.XXXXXX.part",
// NAME cut short there when the whole would be longer than the folder allows) and renamed over NAME
// only once every byte was written and the file closed without an error. On any failure the
// temporary file is removed and NAME is left as it was. A target that exists must be a regular file
// the process may write: a device, FIFO, directory or read-only file is refused before anything is
// created, so nothing ever opens it, blocks on it or replaces it. A symbolic link is followed: the
// file it names is replaced, the link stays.
//
// While a file is under way its temporary name is listed for removal on SIGINT, SIGTERM and
// SIGHUP (once signal_cleanup_install has run), so a signal leaves no partial file.
#include <cstdio>

struct safe_file {
    std::FILE* stream =
        nullptr;               // the temporary file, open for writing; null when none is under way
    char* temp_name = nullptr; // its name (heap)
    char* target_name = nullptr; // the name it gets: the name given, or what a symbolic link names
    int cleanup_slot = -1;       // its entry in the signal clean-up list
};

// Failure codes: an errno value (ENOENT, EACCES, ENOSPC, EISDIR, EPIPE, ...), or this one.
enum : int { safe_file_not_regular = -1 }; // the target exists and is a device, FIFO or socket

// The reason for a failure code, as a short phrase ("No space left on device").
const char* safe_file_reason(int code);

// 0 when `name` does not exist or is a regular file this process may replace (following a
// symbolic link); otherwise the failure code. Creates nothing.
int safe_file_check_target(const char* name);

// Starts writing `name`: checks the target, creates the temporary file (mode 0666 less the
// umask, or the mode of the file it replaces). Returns 0, or a failure code with `file` empty.
// A writer may write the temporary file through `stream`, or open `temp_name` itself (and
// close it again before the commit).
int safe_file_open(safe_file* file, const char* name);

// Closes the temporary file and renames it over the target. Returns 0, or the failure code of
// the first failed step (a write error the stream recorded counts); on failure the temporary
// file is removed and the target is untouched. `file` is empty afterwards either way.
int safe_file_commit(safe_file* file);

// Gives up: closes and removes the temporary file. Safe on an empty record.
void safe_file_abandon(safe_file* file);

// Closes the temporary file and leaves it under its temporary name, for a writer whose partial
// output is still worth having (a recording cut short by a full disk). Returns that name (on the
// heap: the caller frees it), or nullptr when there is none. The target is untouched and `file`
// is empty afterwards.
char* safe_file_keep_partial(safe_file* file);

// Whether the names `a` and `b` lead to one file: the same device and inode when both exist,
// else the same path once the folders (and a symbolic link as the last part) are resolved.
// A writer checks its target against what the run reads, so nothing overwrites its own input.
bool safe_file_same(const char* a, const char* b);

// Commits `count` files as one: either every target gets its new file, or (after a failure at
// any step) every target keeps what it had, old files restored and new ones removed. Returns 0,
// or the failure code with the index of the file that failed in `failed`. Every record is empty
// afterwards.
int safe_file_commit_all(safe_file* files, int count, int* failed);

// --- Clean-up on signals ----------------------------------------------------------------------

// Installs handlers for SIGINT, SIGTERM and SIGHUP (each unless it is ignored) that remove every
// listed file, then every listed directory that is empty, and then end the process by the same
// signal, as it would have ended without them.
void signal_cleanup_install();

// The same for a program whose libraries start threads of their own (OpenMP's, ...), where a
// handler could run on any of them, beside a commit under way on another: called first in main,
// before any thread starts, it holds the signals in this thread and so in every thread started
// after it, and takes them on one thread of its own, which waits until no thread holds them
// (signal_hold), removes the listed files and ends the process by the signal. Returns 0, or 1
// when that thread could not be started: then the handlers of signal_cleanup_install are
// installed instead (no other thread can be started either).
int signal_cleanup_install_thread();

// Lists a path for removal on a signal (`directory` false: unlink; true: rmdir). Returns the
// entry's slot, or -1 when the list is full or memory ran out.
int signal_cleanup_add(const char* path, bool directory);
// Takes an entry off the list (a slot of -1 is ignored).
void signal_cleanup_drop(int slot);

// Holds SIGINT, SIGTERM and SIGHUP back in the calling thread until released, for steps that a
// signal must not cut in two (renames that belong together).
void signal_hold();
void signal_release();
