// Argument vectors: a text split into shell-like words and back.
//
// An arg_vector is a null-terminated array of separately malloc'ed words
// that it owns; arg_vector_free releases the words and the array.
#pragma once

#include <cstdio>

using arg_vector = char**;

// Words separated by white space; quotes ('...' and "...") and backslash
// escapes as a shell has them. An empty or blank text gives one empty word.
// Null for a null text or when memory runs out.
arg_vector arg_vector_split(const char* text);
// Deep copy; null for a null vector or when memory runs out.
arg_vector arg_vector_copy(const char* const* vector);
void arg_vector_free(arg_vector vector);
// One word a line, with white space, backslashes and quotes escaped so that
// arg_vector_split reads the words back. 0 on success; 1 when the stream is
// null or a write fails.
int arg_vector_write(const char* const* vector, std::FILE* stream);
// Replaces every argument after the first that reads "@file" by the words of
// that file, recursively (response files). An argument whose file cannot be
// opened or read stays as it is. The first change makes *vector a new deep
// copy; the caller's array is never changed or freed. Ends the program when
// memory runs out.
void arg_vector_expand_files(int* count, arg_vector* vector);

// How deep response files may name further response files: arguments that
// deeper files hold stay unexpanded, so a file that names itself ends.
inline constexpr int arg_vector_max_file_depth = 16;
