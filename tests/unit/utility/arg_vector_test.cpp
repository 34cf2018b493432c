/*
 * Checks the splitting of text into a null-terminated array of words, its copying and writing, and
 * the replacement of @file arguments by the words in those files. Splitting and writing are tested
 * as a pair, since written words must split back into themselves, empty ones excepted. Expansion
 * is run through a helper that compares the result and also checks that the input array is
 * unchanged. Arrays are owned by a small guard, so a failed assertion does not leak them.
 */
#include "support/run_command.h"
#include "utility/arg_vector.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using words = std::vector<std::string>;

words words_of(const char* const* vector) {
    words result;
    // Relies on the closing null pointer and reads through the array at once, so a null array must
    // be ruled out by the caller.
    for (; *vector; ++vector)
        result.emplace_back(*vector);
    return result;
}

// Owns an arg_vector for the length of a test.
struct owned_vector {
    arg_vector vector;
    explicit owned_vector(arg_vector v) : vector(v) {}
    ~owned_vector() { arg_vector_free(vector); }
    // A copied guard would free the same array twice.
    owned_vector(const owned_vector&) = delete;
    owned_vector& operator=(const owned_vector&) = delete;
};

TEST(ArgVectorSplit, ShellLikeWords) {
    struct row {
        const char* text;
        words expected;
    };
    // Blank text gives one empty word, not an empty array. A backslash also works inside both
    // kinds of quotes, and one at the very end is dropped. An unclosed quote runs to the end of
    // the text. Quoted and bare pieces that touch form one word, so x'y z'"w"v becomes xy zwv.
    const row rows[] = {
        {"a b", {"a", "b"}},
        {" \t a \n\v\f  b \r ", {"a", "b"}},
        {"", {""}},
        {" \t\n ", {""}},
        {"a '' b", {"a", "", "b"}},
        {"\"\"", {""}},
        {"x'y z'\"w\"v", {"xy zwv"}},
        {"'a\"b' \"c'd\"", {"a\"b", "c'd"}},
        {"'a\\'b' \"c\\\"d\"", {"a'b", "c\"d"}},
        {"a\\ b c", {"a b", "c"}},
        {"\\\\x", {"\\x"}},
        {"ab\\", {"ab"}},
        {"a 'b  c", {"a", "b  c"}},
        {"\"x \t y", {"x \t y"}},
        {"\\'a", {"'a"}},
    };
    for (const row& r : rows) {
        owned_vector v(arg_vector_split(r.text));
        ASSERT_NE(v.vector, nullptr) << r.text;
        EXPECT_EQ(words_of(v.vector), r.expected) << "text: [" << r.text << "]";
    }
    EXPECT_EQ(arg_vector_split(nullptr), nullptr);
}

TEST(ArgVectorSplit, ManyWordsGrowTheArray) {
    std::string text;
    words expected;
    // Each word is followed by a space, so this also shows that a trailing space adds no empty
    // word.
    for (int i = 0; i < 100; ++i) {
        expected.push_back("w" + std::to_string(i));
        text += expected.back() + " ";
    }
    owned_vector v(arg_vector_split(text.c_str()));
    EXPECT_EQ(words_of(v.vector), expected);
    // The closing null must still be in place after the array has grown.
    EXPECT_EQ(v.vector[100], nullptr);
}

TEST(ArgVectorCopy, IsDeepAndNullSafe) {
    owned_vector original(arg_vector_split("one two ''"));
    owned_vector copy(arg_vector_copy(original.vector));
    ASSERT_NE(copy.vector, nullptr);
    EXPECT_EQ(words_of(copy.vector), words_of(original.vector));
    // Equal words at different addresses show that the strings are copied too, not just the array
    // of pointers.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(copy.vector[i], original.vector[i]);
    EXPECT_EQ(arg_vector_copy(nullptr), nullptr);
    arg_vector_free(nullptr);
}

std::string written(const char* const* vector) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    EXPECT_EQ(arg_vector_write(vector, stream), 0);
    // The memory stream's buffer and size are only settled by a flush or close, so the stream is
    // closed before they are used. The buffer then belongs to the caller and is freed here.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(ArgVectorWrite, EscapesSoThatSplitReadsTheWordsBack) {
    const char* const vector[] = {"plain", "a b", "q'\"\\", "tab\there\nline", "", "end", nullptr};
    std::string text = written(vector);
    // Each word takes one line, and white space, quotes and backslashes inside it get a backslash
    // in front. The inner line end is thus escaped, while the one after the word is bare and
    // separates.
    EXPECT_EQ(text, "plain\na\\ b\nq\\'\\\"\\\\\ntab\\\there\\\nline\n\nend\n");
    owned_vector back(arg_vector_split(text.c_str()));
    // The empty word is a line of white space only, so it is lost.
    EXPECT_EQ(words_of(back.vector), (words{"plain", "a b", "q'\"\\", "tab\there\nline", "end"}));
}

TEST(ArgVectorWrite, FailuresAnswerOne) {
    const char* const vector[] = {"word", nullptr};
    EXPECT_EQ(arg_vector_write(vector, nullptr), 1);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Without buffering each write reaches the full device at once, so the error shows inside
    // arg_vector_write and not first at the close.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(arg_vector_write(vector, full), 1);
    std::fclose(full);
}

// Runs the expansion on a vector of the given words and checks the result.
// The caller's array must come back untouched whatever happens.
words expanded(const words& arguments, int* count_out = nullptr) {
    std::vector<const char*> pointers;
    for (const std::string& a : arguments)
        pointers.push_back(a.c_str());
    pointers.push_back(nullptr);
    // The expansion gets a deep copy, so a change to the caller's strings would be seen in the
    // comparison below.
    owned_vector original(arg_vector_copy(pointers.data()));
    // A second pointer to the same array: the expansion may redirect this one to a new array while
    // original keeps the first.
    arg_vector vector = original.vector;
    int count = static_cast<int>(arguments.size());
    arg_vector_expand_files(&count, &vector);
    EXPECT_EQ(words_of(original.vector), arguments);
    words result = words_of(vector);
    EXPECT_EQ(static_cast<std::size_t>(count), result.size());
    // A new array exists only if something was expanded. Otherwise both pointers are equal and the
    // guard frees the array, so freeing it here as well would be a double free.
    if (vector != original.vector)
        arg_vector_free(vector);
    if (count_out)
        *count_out = count;
    return result;
}

TEST(ArgVectorExpandFiles, ReplacesResponseFilesByTheirWords) {
    armsim_test::ScratchDir dir;
    std::string empty = "@" + dir.write("empty", "").string();
    std::string blank = "@" + dir.write("blank", " \n\t ").string();
    std::string inner = "@" + dir.write("inner", "c 'd e'\n").string();
    std::string outer = "@" + dir.write("outer", "a " + inner + " b").string();
    std::string missing = "@" + dir.file("missing");
    std::string directory = "@" + dir.path().string();

    struct row {
        words arguments;
        words expected;
    };
    // The first word is the program name and is left alone even when it starts with @. Names that
    // cannot be read as files stay as they are. Two empty files in a row show that the place of a
    // vanished word is looked at again, or the second would be skipped.
    const row rows[] = {
        {{"prog", outer, "z"}, {"prog", "a", "c", "d e", "b", "z"}},
        {{"prog", empty, "x"}, {"prog", "x"}},
        {{"prog", blank}, {"prog"}},
        {{"prog", empty, empty, inner}, {"prog", "c", "d e"}},
        {{"prog", missing, directory, "@"}, {"prog", missing, directory, "@"}},
        {{outer, "x"}, {outer, "x"}},
        {{"prog"}, {"prog"}},
    };
    // On failure the second word is shown, or the first when there is just one, since 1 % 1 is 0.
    for (const row& r : rows)
        EXPECT_EQ(expanded(r.arguments), r.expected) << r.arguments[1 % r.arguments.size()];
}

TEST(ArgVectorExpandFiles, SelfReferenceStopsAtTheNestingLimit) {
    armsim_test::ScratchDir dir;
    // The path is taken before the file exists, because the file has to contain its own name.
    std::string self = "@" + dir.file("self");
    dir.write("self", "w " + self);
    // Two files that name each other.
    std::string ping = "@" + dir.file("ping"), pong = "@" + dir.file("pong");
    dir.write("ping", pong);
    dir.write("pong", ping + " x");

    words expected{"prog"};
    // Each level replaces the reference by one w and the reference again. With a limit of 3, for
    // example, the result is w w w, then the reference left unexpanded, then tail.
    for (int i = 0; i < arg_vector_max_file_depth; ++i)
        expected.push_back("w");
    expected.push_back(self);
    expected.push_back("tail");
    EXPECT_EQ(expanded({"prog", self, "tail"}), expected);

    words result = expanded({"prog", ping});
    ASSERT_GE(result.size(), 2u);
    // The reference left over alternates with each level: after one it is pong, after two it is
    // ping.
    EXPECT_EQ(result[1], arg_vector_max_file_depth % 2 ? pong : ping);
    // Only opening pong adds an x, which is every second level. With a limit of 4 that gives prog,
    // ping, x, x, or 2 + 4 / 2 words.
    EXPECT_EQ(result.size(), 2u + arg_vector_max_file_depth / 2);
}

} // namespace
