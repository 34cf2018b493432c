/*
 * Cuts, resolves and removes file paths through POSIX calls; the functions share no state.
 */
#include "utility/files.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

const char* file_name_tail(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

char* canonical_path_copy(const char* path) {
    char resolved[4096];
    const char* text = realpath(path, resolved) ? resolved : path;
    return strdup(text);
}

int remove_plain_file(const char* path) {
    struct stat status;
    // lstat looks at a link itself, so one that dangles or names a directory is still removed.
    if (lstat(path, &status) != 0)
        return 1;
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return 1;
    return unlink(path);
}
