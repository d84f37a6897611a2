/*
 * Writes one landscape folder as a single replacement of whatever set it held. The two shorter
 * entry points forward to landscape_write_with, which makes the folders, checks the targets, fills
 * one safe_file per path and commits them together. One index runs through the path and stream
 * arrays: PCX files come first, then the full-precision files, then the side files. Each failure
 * once the folder step has begun goes the same way out: abandon what was opened, remove the
 * folders this call made, and report through fail.
 */
#include "landscape_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "assets/pcx_writer.h"
#include "files/safe_file.h"
#include "precise_files.h"

namespace {

constexpr int pcx_count = 3;
constexpr int most_files = pcx_count + precise_file_count;
// The position is the meaning: entries 0 to 2 match the `pictures` array in landscape_write_with,
// and entry pcx_count + k is the file precise_file_write is asked for as number k. Reordering one
// side alone puts content under the wrong name.
const char* const file_names[most_files] = {"SKY.PCX",
                                            "ALTITUDE.PCX",
                                            "COLOR.PCX",
                                            precise_file_names[0],
                                            precise_file_names[1],
                                            precise_file_names[2]};

// The folders one call made, outermost first, each listed for removal on a signal.
struct made_folders {
    std::vector<std::string> paths;
    // slots[i] belongs to paths[i]. Both grow together, and only after a mkdir that succeeded, so
    // a folder that was there before never gets in.
    std::vector<int> slots;
};

// Removes the folders again (innermost first), as far as they are empty.
void unmake(made_folders* made) {
    // Backwards because rmdir refuses a folder that still has another in it. The test comes before
    // the decrement, so the unsigned index stops at 0 without wrapping.
    for (size_t i = made->paths.size(); i-- > 0;) {
        rmdir(made->paths[i].c_str());
        signal_cleanup_drop(made->slots[i]);
    }
    made->paths.clear();
    made->slots.clear();
}

// Keeps the folders: they hold the landscape now.
void keep(made_folders* made) {
    for (const int slot : made->slots) signal_cleanup_drop(slot);
    made->paths.clear();
    made->slots.clear();
}

// mkdir -p, noting what it made. Returns 0 or the errno value, with the part that failed.
int make_folders(const std::string& dir, made_folders* made, std::string* failed) {
    // The end of the string counts as a separator: "maps/alpine" gives "maps" at i = 4 and
    // "maps/alpine" at i = 11. Starting at 1 keeps the leading slash of an absolute path from
    // giving an empty part.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i != dir.size() && dir[i] != '/') continue;
        const std::string part = dir.substr(0, i);
        // A doubled or trailing slash gives a part already handled: "maps//a" comes by here as
        // "maps/" after "maps".
        if (part.back() == '/') continue;
        // Listed first, so that a signal right after the mkdir still finds it.
        const int slot = signal_cleanup_add(part.c_str(), true);
        if (slot < 0) {
            *failed = part;
            return ENOMEM;
        }
        if (mkdir(part.c_str(), 0777) == 0) {
            made->paths.push_back(part);
            made->slots.push_back(slot);
            continue;
        }
        // Saved before the next call can change errno.
        const int error = errno;
        // This call did not make the folder, so it must not stay listed for removal.
        signal_cleanup_drop(slot);
        // EEXIST also comes back for a plain file of that name. In mid-path the next mkdir then
        // fails; at the end of the path the stat below catches it.
        if (error != EEXIST) {
            *failed = part;
            return error;
        }
    }
    struct stat st;
    // stat follows symbolic links, so a link to a directory is accepted as the output folder.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *failed = dir;
        return ENOTDIR;
    }
    return 0;
}

int fail(landscape_failure* failure, int code, int reason, const std::string& path) {
    if (failure != nullptr) *failure = landscape_failure{code, reason, path};
    return code;
}

} // namespace

int landscape_write(const char* dir, const landscape_picture& sky,
                    const landscape_picture& altitude, const landscape_picture& color,
                    const uint8_t* palette_rgb8, landscape_failure* failure) {
    return landscape_write_set(dir, sky, altitude, color, palette_rgb8, nullptr, failure);
}

int landscape_write_set(const char* dir, const landscape_picture& sky,
                        const landscape_picture& altitude, const landscape_picture& color,
                        const uint8_t* palette_rgb8, const landscape_precise* precise,
                        landscape_failure* failure) {
    return landscape_write_with(dir, sky, altitude, color, palette_rgb8, precise, nullptr, 0,
                                failure);
}

int landscape_write_with(const char* dir, const landscape_picture& sky,
                         const landscape_picture& altitude, const landscape_picture& color,
                         const uint8_t* palette_rgb8, const landscape_precise* precise,
                         const landscape_side_file* sides, int side_count,
                         landscape_failure* failure) {
    const landscape_picture* const pictures[pcx_count] = {&sky, &altitude, &color};
    // From here on an index below picture_count and at or above pcx_count implies that `precise`
    // is not null, which the write loop relies on when it dereferences it.
    const int picture_count =
        precise != nullptr && precise_files_available() ? most_files : pcx_count;
    // After the pictures, the side files given; those not given go with the commit.
    const landscape_side_file* given[landscape_side_count] = {};
    int file_count = picture_count;
    std::vector<std::string> stale;
    for (const char* side : landscape_side_names) {
        const landscape_side_file* found = nullptr;
        // If a name is given twice the last entry wins. A name outside landscape_side_names
        // matches nothing and is not written.
        for (int k = 0; k < side_count; ++k)
            if (std::strcmp(sides[k].name, side) == 0) found = &sides[k];
        // With three pictures the first side file found lands in given[0] and file_count becomes
        // 4, so file i has its side entry at given[i - picture_count].
        if (found)
            given[file_count++ - picture_count] = found;
        else
            stale.push_back(std::string(dir != nullptr ? dir : "") + "/" + side);
    }
    const std::string folder = dir != nullptr ? dir : "";
    // Returning here also means that the paths collected in `stale` without a folder in front are
    // never used.
    if (folder.empty()) return fail(failure, landscape_no_directory, ENOENT, folder);

    made_folders made;
    std::string failed_folder;
    const int made_code = make_folders(folder, &made, &failed_folder);
    if (made_code != 0) {
        unmake(&made);
        return fail(failure, landscape_no_directory, made_code, failed_folder);
    }
    std::string paths[most_files + landscape_side_count];
    for (int i = 0; i < file_count; ++i)
        paths[i] =
            folder + "/" + (i < picture_count ? file_names[i] : given[i - picture_count]->name);

    // Every target is looked at before anything is written.
    for (int i = 0; i < file_count; ++i) {
        const int code = safe_file_check_target(paths[i].c_str());
        if (code != 0) {
            unmake(&made);
            return fail(failure, landscape_write_failed, code, paths[i]);
        }
    }
    safe_file files[most_files + landscape_side_count];
    // Entries past file_count are set too, because the failure paths hand the whole array to
    // safe_file_abandon, opened or not.
    for (safe_file& file : files) file = safe_file{nullptr, nullptr, nullptr, -1};
    for (int i = 0; i < file_count; ++i) {
        int code = safe_file_open(&files[i], paths[i].c_str());
        if (code == 0 && i < pcx_count) {
            code = pcx_write_stream(files[i].stream, pictures[i]->width, pictures[i]->height,
                                    pictures[i]->pixels, palette_rgb8);
        } else if (code == 0 && i < picture_count) {
            code = precise_file_write(files[i].stream, i - pcx_count, *precise);
        } else if (code == 0) {
            const landscape_side_file& side = *given[i - picture_count];
            // An empty side file skips fwrite, which returns 0 for a size of 0 and would look like
            // a failure. When a real write fails without setting errno, EIO stands in, so that the
            // code is not 0.
            if (side.size > 0 && std::fwrite(side.text, side.size, 1, files[i].stream) != 1)
                code = errno != 0 ? errno : EIO;
        }
        if (code != 0) {
            for (safe_file& file : files) safe_file_abandon(&file);
            unmake(&made);
            return fail(failure, landscape_write_failed, code, paths[i]);
        }
    }
    // A set of the PCX files alone takes full-precision files of an older set away first: left
    // beside new maps they would show another landscape. Should the commit fail after this, the
    // folder holds the old PCX files alone, which fly as they are.
    if (picture_count == pcx_count) {
        for (int i = pcx_count; i < most_files; ++i) {
            // This is one path; it hides the outer list of side files of the same name within the
            // loop.
            const std::string stale = folder + "/" + file_names[i];
            if (unlink(stale.c_str()) != 0 && errno != ENOENT) {
                // Kept first, since abandoning files and removing folders can both overwrite
                // errno.
                const int error = errno;
                for (safe_file& file : files) safe_file_abandon(&file);
                unmake(&made);
                return fail(failure, landscape_write_failed, error, stale);
            }
        }
    }
    int failed = 0;
    // Stale side files go with the commit: no signal comes between.
    signal_hold();
    // On failure `failed` is used as an index into `paths`, which has the same order as `files`,
    // to name the file in the report.
    const int code = safe_file_commit_all(files, file_count, &failed);
    // Only after a good commit, so a failed one leaves the old side files beside the old pictures.
    // The unlink results are not looked at: a side file that was not there is no error.
    if (code == 0)
        for (const std::string& path : stale) unlink(path.c_str());
    signal_release();
    if (code != 0) {
        unmake(&made);
        return fail(failure, landscape_write_failed, code, paths[failed]);
    }
    keep(&made);
    return landscape_written;
}

std::string landscape_failure_message(const landscape_failure& failure) {
    const std::string what =
        failure.code == landscape_no_directory ? "cannot make the directory \"" : "cannot write \"";
    return what + failure.path + "\": " + safe_file_reason(failure.reason);
}
