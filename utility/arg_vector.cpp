/*
 * Splits a text into words, copies, writes and frees null-terminated word arrays, and expands
 * "@file" arguments. Splitting alternates between skipping white space and scanning one word into
 * a scratch buffer, whose content then gets its own allocation. Expansion reads a file whole,
 * splits it with the same code and splices the words in where the argument stood. Splitting and
 * copying answer null when memory runs out, while expansion ends the program. An array under
 * construction is kept null-terminated wherever arg_vector_free may see it, because that is how
 * its end is found.
 */
#include "utility/arg_vector.h"

#include "utility/alloc.h"
#include "utility/char_tables.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* skip_white_space(const char* p) {
    while (char_is_white_space(*p))
        ++p;
    return p;
}

// Builds one word from p into scratch; answers where the word ended.
const char* scan_word(const char* p, char* scratch, std::size_t* length) {
    // The backslash is tested before the quote states, so it also escapes inside both kinds of
    // quotes. Quotes are dropped without ending the word: a'b c'd gives the one word "ab cd".
    bool escaped = false, in_single = false, in_double = false;
    std::size_t n = 0;
    for (; *p; ++p) {
        char c = *p;
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
            continue;
        } else if (in_single) {
            if (c == '\'') {
                in_single = false;
                continue;
            }
        } else if (in_double) {
            if (c == '"') {
                in_double = false;
                continue;
            }
        } else if (char_is_white_space(c)) {
            break;
        } else if (c == '\'' || c == '"') {
            (c == '\'' ? in_single : in_double) = true;
            continue;
        }
        // Each pass stores at most one character, so a scratch buffer as long as the text has
        // room. No terminator is stored; the caller goes by the length.
        scratch[n++] = c;
    }
    *length = n;
    return p;
}

char* copy_bytes(const char* bytes, std::size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, bytes, length);
        copy[length] = '\0';
    }
    return copy;
}

std::size_t word_count(const char* const* vector) {
    std::size_t count = 0;
    while (vector[count])
        ++count;
    return count;
}

bool only_white_space(const char* text) { return *skip_white_space(text) == '\0'; }

[[noreturn]] void out_of_memory() {
    std::fputs("\nout of memory\n", stderr);
    exit_with_cleanup(1);
}

// The file's text, or null when it cannot be opened, sized or read.
char* read_response_file(const char* name) {
    std::FILE* file = std::fopen(name, "r");
    if (!file)
        return nullptr;
    char* text = nullptr;
    long length;
    // A directory opens and seeks, but its "length" is no size to read.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && !S_ISDIR(status.st_mode) && std::fseek(file, 0, SEEK_END) == 0 &&
        (length = std::ftell(file)) >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
        std::size_t size = static_cast<std::size_t>(length);
        text = static_cast<char*>(malloc_or_exit(size + 1));
        std::size_t got = std::fread(text, 1, size, file);
        // A short count without a stream error is accepted, and the text then ends at what was
        // really read.
        if (got < size && std::ferror(file)) {
            std::free(text);
            text = nullptr;
        } else {
            text[got] = '\0';
        }
    }
    std::fclose(file);
    return text;
}

} // namespace

arg_vector arg_vector_split(const char* text) {
    if (!text)
        return nullptr;
    char* scratch = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (!scratch)
        return nullptr;
    arg_vector vector = nullptr;
    std::size_t slots = 0, words = 0;
    const char* p = skip_white_space(text);
    // The body runs before the test, which is how a blank text still yields one empty word.
    do {
        // One slot stays reserved for the terminator: the first 8 slots hold 7 words, and the
        // eighth word doubles the array to 16.
        if (slots == 0 || words == slots - 1) {
            std::size_t grown = slots == 0 ? 8 : slots * 2;
            auto bigger = static_cast<arg_vector>(std::realloc(vector, grown * sizeof *vector));
            if (!bigger)
                goto failed;
            vector = bigger;
            slots = grown;
            // Without this null, a failure before the first word is stored would let
            // arg_vector_free walk uninitialized slots.
            vector[words] = nullptr;
        }
        std::size_t length;
        p = scan_word(p, scratch, &length);
        if (!(vector[words] = copy_bytes(scratch, length)))
            goto failed;
        vector[++words] = nullptr;
        p = skip_white_space(p);
    } while (*p);
    std::free(scratch);
    return vector;

failed:
    std::free(scratch);
    arg_vector_free(vector);
    return nullptr;
}

arg_vector arg_vector_copy(const char* const* vector) {
    if (!vector)
        return nullptr;
    std::size_t count = word_count(vector);
    auto copy = static_cast<arg_vector>(std::malloc((count + 1) * sizeof(char*)));
    if (!copy)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        // On failure the null just stored in copy[i] ends the partial array, so arg_vector_free
        // releases exactly the words copied so far.
        if (!(copy[i] = copy_bytes(vector[i], std::strlen(vector[i])))) {
            arg_vector_free(copy);
            return nullptr;
        }
    }
    copy[count] = nullptr;
    return copy;
}

void arg_vector_free(arg_vector vector) {
    if (!vector)
        return;
    for (char** word = vector; *word; ++word)
        std::free(*word);
    std::free(vector);
}

int arg_vector_write(const char* const* vector, std::FILE* stream) {
    if (!stream)
        return 1;
    for (; *vector; ++vector) {
        for (const char* p = *vector; *p; ++p) {
            char c = *p;
            bool special = char_is_white_space(c) || c == '\\' || c == '"' || c == '\'';
            if ((special && std::fputc('\\', stream) == EOF) || std::fputc(c, stream) == EOF)
                return 1;
        }
        if (std::fputc('\n', stream) == EOF)
            return 1;
    }
    return 0;
}

void arg_vector_expand_files(int* count, arg_vector* vector) {
    // Ends of the runs of words that response files put in, innermost last:
    // the depth of the argument at i is the number of runs that contain i.
    std::size_t run_end[arg_vector_max_file_depth];
    int depth = 0;
    bool copied = false;
    for (int i = 1; i < *count;) {
        // Leaves each run that ends at or before i, so that a later argument is not charged with
        // the depth of a file already passed.
        while (depth > 0 && static_cast<std::size_t>(i) >= run_end[depth - 1])
            --depth;
        const char* argument = (*vector)[i];
        if (argument[0] != '@' || depth == arg_vector_max_file_depth) {
            ++i;
            continue;
        }
        char* text = read_response_file(argument + 1);
        if (!text) {
            ++i;
            continue;
        }
        arg_vector file_words = nullptr;
        std::size_t added = 0;
        if (!only_white_space(text)) {
            if (!(file_words = arg_vector_split(text)))
                out_of_memory();
            added = word_count(file_words);
        }
        std::free(text);
        // Keeps the new count within int; an argument whose file holds too many words stays
        // unexpanded.
        if (added > static_cast<std::size_t>(INT_MAX - *count)) {
            arg_vector_free(file_words);
            ++i;
            continue;
        }
        if (!copied) {
            if (!(*vector = arg_vector_copy(*vector)))
                out_of_memory();
            copied = true;
        }
        arg_vector v = *vector;
        std::size_t n = static_cast<std::size_t>(*count);
        std::size_t at = static_cast<std::size_t>(i);
        // With n = 3, at = 1 and added = 2 the array grows to 6 slots, and the move below shifts
        // the last argument and the terminator from slots 2 and 3 to 3 and 4. The count becomes 4.
        v = static_cast<arg_vector>(realloc_or_exit(v, (n + added + 1) * sizeof *v));
        std::free(v[at]);
        // The arguments after the expanded one, terminator included.
        std::memmove(v + at + added, v + at + 1, (n - at) * sizeof *v);
        if (added)
            std::memcpy(v + at, file_words, added * sizeof *v);
        // Only the array goes; its words now belong to the expanded vector.
        std::free(file_words);
        *vector = v;
        *count += static_cast<int>(added) - 1;
        // The enclosing runs grow by the words added less the argument replaced. The index i does
        // not advance, so the first inserted word is itself examined next, one level deeper.
        for (int d = 0; d < depth; ++d)
            run_end[d] = run_end[d] + added - 1;
        run_end[depth++] = at + added;
    }
}
