/*
 * Checks three path helpers against literal expectations and a scratch directory tree. One returns
 * a pointer into the string it was given, one returns a heap copy that the caller frees, and one
 * removes an entry and reports the outcome as 0, 1 or -1. The file system cases build their
 * entries first, call the helper, then look at the disk again.
 */
#include "support/run_command.h"
#include "utility/files.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(FileNameTail, PointsIntoTheSameString) {
    struct row {
        const char* path;
        std::size_t offset;
    };
    // A trailing slash gives an empty tail: "dir/sub/" has eight characters, so offset 8 is its
    // terminating null.
    for (row r : {row{"/a/b", 3}, row{"abc", 0}, row{"dir/sub/", 8}, row{"/", 1}, row{"", 0}}) {
        // Both sides are char pointers, so this compares addresses; a copy with the same text
        // would fail.
        EXPECT_EQ(file_name_tail(r.path), r.path + r.offset) << r.path;
    }
    char path[] = "x/y";
    char* tail = file_name_tail(path);
    EXPECT_EQ(tail, path + 2);
}

TEST(CanonicalPathCopy, ResolvesLinksDotsAndKeepsUnresolvable) {
    armsim_test::ScratchDir dir;
    fs::create_directory(dir.file("real"));
    dir.write("real/file", "x");
    fs::create_directory_symlink(dir.file("real"), dir.file("link"));
    std::string expected = fs::canonical(dir.file("real/file")).string();

    for (std::string path : {dir.file("link/file"), dir.file("real/./../link/file")}) {
        char* copy = canonical_path_copy(path.c_str());
        EXPECT_EQ(std::string(copy), expected) << path;
        std::free(copy);
    }
    for (std::string path : {dir.file("missing/../x"), std::string("no-such-file-here")}) {
        char* copy = canonical_path_copy(path.c_str());
        EXPECT_EQ(std::string(copy), path);
        // Even an unresolvable path must come back as a new block, because the caller frees the
        // result either way.
        EXPECT_NE(copy, path.c_str());
        std::free(copy);
    }
}

TEST(RemovePlainFile, RemovesFilesAndLinksOnly) {
    armsim_test::ScratchDir dir;
    std::string target = dir.write("target", "keep me");
    dir.write("file", "x");
    fs::create_symlink(target, dir.file("link"));
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    fs::create_directory(dir.file("dir"));
    fs::create_directory_symlink(dir.file("dir"), dir.file("dirlink"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);

    struct row {
        const char* name;
        int result;
        bool remains;
    };
    for (row r : {row{"file", 0, false}, row{"link", 0, false}, row{"dangling", 0, false}, row{"dirlink", 0, false},
                  row{"dir", 1, true}, row{"fifo", 1, true}, row{"missing", 1, false}}) {
        std::string path = dir.file(r.name);
        EXPECT_EQ(remove_plain_file(path.c_str()), r.result) << r.name;
        // symlink_status does not follow links. A plain exists(path) would report "dangling" as
        // gone even if the link were still there.
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), r.remains) << r.name;
    }
    // Links go; what they point at stays.
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_TRUE(fs::is_directory(dir.file("dir")));
}

TEST(RemovePlainFile, FailedUnlinkAnswersMinusOne) {
    // A regular file that nobody, root included, may unlink.
    errno = 0;
    EXPECT_EQ(remove_plain_file("/proc/version"), -1);
    // errno was zeroed beforehand, so a nonzero value here comes from the failed call.
    EXPECT_NE(errno, 0);
}

} // namespace
