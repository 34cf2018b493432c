// File-name and file routines used by the object-file library.
#pragma once

// Just after the last '/' of the path; the whole path when it holds none;
// the terminator when the path ends in '/'.
const char* file_name_tail(const char* path);
inline char* file_name_tail(char* path) { return const_cast<char*>(file_name_tail(static_cast<const char*>(path))); }

// A malloc'ed copy of the canonical absolute path (links, "." and ".."
// resolved); a copy of the path unchanged when the host cannot resolve it.
// Null only when the copy cannot be allocated.
char* canonical_path_copy(const char* path);

// Removes the path when it names a regular file or a symbolic link (never
// the link's target): answers unlink's result (0, or -1 with errno set).
// Answers 1 and removes nothing when the path is missing or is anything else.
int remove_plain_file(const char* path);
