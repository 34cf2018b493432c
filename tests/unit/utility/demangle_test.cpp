// The demangling entry, its styles and options, the V3 demangler against a
// corpus of real names (expected texts from llvm-cxxfilt-19, kept in
// data/demangle_corpus.txt), and the defences against hostile names.
#include "utility/demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace {

// Deleter for texts the demangler returns: they are released with free, as the raw pointer in
// HostileNamesFailCleanly is, so unique_ptr's default delete would not match. unique_ptr skips the
// deleter when it holds null, so failed calls need no special case.
struct freer {
    void operator()(char* p) const { std::free(p); }
};
using text_ptr = std::unique_ptr<char, freer>;

// The demangled text, or "(null)".
std::string demangle(const std::string& name, int options) {
    // Ownership is taken at once and the text copied, so the C buffer is freed on return. Turning
    // null into a fixed string lets the tables below list failures as ordinary expected outputs
    // and spares each comparison a null check.
    text_ptr text(demangle_symbol_name(name.c_str(), options));
    return text ? std::string(text.get()) : std::string("(null)");
}

// Restores the process-wide style after a test changes it.
struct style_guard {
    // The initializer reads the global when the guard is constructed, so a guard has to be
    // declared before the test's first change of style. The destructor then puts the value back
    // even when an ASSERT leaves the test early.
    int saved = current_demangle_style;
    ~style_guard() { current_demangle_style = saved; }
};

// Rewrites our printed forms into llvm-cxxfilt's where the two differ only
// in spelling:
//   {lambda(P)#N}     'lambda[N-2]'(P)       (#1 prints as 'lambda')
//   {unnamed type#N}  'unnamed[N-2]'
//   "> >"             ">>"                   (a blank between closing brackets)
//   operator<< <      operator<<<            (a blank before a template's '<')
//   [clone .x]        (.x)
//   decltype(nullptr) std::nullptr_t
//   TLS init/wrapper function for   thread-local initialization/wrapper routine for
std::string numbered(const std::string& digits) {
    // llvm leaves the first entity without a number and counts on from 0 after it: "1" gives an
    // empty string, "2" gives "0" and "3" gives "1". An empty digit string reads as 0 and also
    // gives an empty result.
    long n = std::strtol(digits.c_str(), nullptr, 10);
    return n <= 1 ? std::string() : std::to_string(n - 2);
}

// The search resumes after the inserted text, so a replacement is never scanned again and the loop
// ends even if it contains the searched text. The price is that matches formed across the seam
// stay: one pass turns "> > >" into ">> >".
void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Works on its own copy of the text and is applied to our output only, never to llvm's. Each loop
// that meets an unterminated form stops and leaves the rest of that form as it is, so an odd text
// shows up as a mismatch in the comparison.
std::string llvm_spelling(std::string s) {
    for (std::size_t at = s.find("{lambda("); at != std::string::npos; at = s.find("{lambda(", at)) {
        // The parameter list ends at the ")#<digits>}" that closes it.
        std::size_t close = s.find(")#", at);
        // A missing ")#" is passed on as npos, so the one test below covers both a missing number
        // and a missing closing brace.
        std::size_t end = close == std::string::npos ? close : s.find('}', close);
        if (end == std::string::npos)
            break;
        // The opening "{lambda(" is 8 characters long and ")#" is 2. For "{lambda(int)#2}" at
        // position 0, close is 11 and end is 14, so the parameters are "int", the digits are "2"
        // and the result is 'lambda0'(int).
        std::string params = s.substr(at + 8, close - at - 8);
        std::string digits = s.substr(close + 2, end - close - 2);
        std::string repl = "'lambda" + numbered(digits) + "'(" + params + ")";
        s.replace(at, end + 1 - at, repl);
        // Skipping the whole replacement keeps the loop moving forward through the text.
        at += repl.size();
    }
    for (std::size_t at = s.find("{unnamed type#"); at != std::string::npos; at = s.find("{unnamed type#", at)) {
        std::size_t end = s.find('}', at);
        if (end == std::string::npos)
            break;
        // The 14 skipped characters are "{unnamed type#", and what remains up to the brace is the
        // number: #1 becomes 'unnamed' and #2 becomes 'unnamed0'.
        std::string repl = "'unnamed" + numbered(s.substr(at + 14, end - at - 14)) + "'";
        s.replace(at, end + 1 - at, repl);
        at += repl.size();
    }
    // A single pass is not enough for three or more closing brackets: "> > >" becomes ">> >" and
    // only then ">>>". Each pass removes at least one blank, so the loop ends.
    while (s.find("> >") != std::string::npos)
        replace_all(s, "> >", ">>");
    for (std::size_t at = s.find(" [clone "); at != std::string::npos; at = s.find(" [clone ", at)) {
        std::size_t end = s.find(']', at);
        if (end == std::string::npos)
            break;
        // The opening " [clone " is 8 characters long including its leading blank, which the
        // replacement writes again: "f() [clone .isra.0]" becomes "f() (.isra.0)".
        std::string repl = " (" + s.substr(at + 8, end - at - 8) + ")";
        s.replace(at, end + 1 - at, repl);
        at += repl.size();
    }
    replace_all(s, "decltype(nullptr)", "std::nullptr_t");
    replace_all(s, "TLS init function for", "thread-local initialization routine for");
    replace_all(s, "TLS wrapper function for", "thread-local wrapper routine for");
    replace_all(s, "operator<< <", "operator<<<");
    replace_all(s, "operator< <", "operator<<");
    return s;
}

// Splits at every tab and keeps empty fields, so the column numbers hold: a line without a tab
// gives one part, and a trailing tab gives an empty last part. The result therefore has at least
// one element.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = line.find('\t', start)) != std::string::npos; start = at + 1)
        parts.push_back(line.substr(start, at - start));
    parts.push_back(line.substr(start));
    return parts;
}

// Both readers of the corpus take the path from here, so the designed texts used for the build's
// objects come from the same file that AgreesWithLlvmCxxfilt checks.
std::string corpus_path() { return std::string(ARMSIM_SOURCE_DIR) + "/tests/unit/utility/data/demangle_corpus.txt"; }

// The corpus names whose texts differ from llvm-cxxfilt's by design, with
// our texts.
std::map<std::string, std::string> designed_texts() {
    // Maps a mangled name to the third column of its line. If the file cannot be opened the map
    // stays empty and nothing is reported here; the caller then compares all its names with llvm's
    // text. For a name listed twice the later line wins.
    std::map<std::string, std::string> texts;
    std::ifstream in(corpus_path());
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> parts = split_tabs(line);
        // Lines with two columns have no designed difference and stay out of the map, as do empty
        // lines.
        if (parts.size() >= 3)
            texts[parts[0]] = parts[2];
    }
    return texts;
}

} // namespace

// Every line: mangled name, llvm-cxxfilt's text, and, where this demangler
// prints the name differently by design, its own text. The designed
// differences: expressions print in the demangler's own notation
// ({parm#1}, operands in parentheses, "decltype (", "new" without "::"),
// template parameters resolve where they are printed (llvm resolves some
// at parse time and differs inside local names and default template
// arguments), transaction clones (GTt) decode, and some names that
// llvm-cxxfilt leaves alone decode.
TEST(DemangleCorpus, AgreesWithLlvmCxxfilt) {
    // No style bit is passed and none is set here, so the names go through whatever the
    // process-wide style is. Tests that change it must restore it, or the result here would depend
    // on the order of the tests.
    std::ifstream in(corpus_path());
    ASSERT_TRUE(in.good());
    std::string line;
    std::size_t count = 0, designed = 0, failures = 0;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> parts = split_tabs(line);
        // Guards the reads of the second column below, so a damaged line stops the test with its
        // text instead of indexing past the end.
        ASSERT_GE(parts.size(), 2u) << line;
        ++count;
        std::string ours = demangle(parts[0], demangle_params | demangle_ansi);
        // llvm-cxxfilt echoes a name it cannot decode, so a null answer from us is treated as the
        // name itself. Where both refuse a name, the two texts then agree.
        if (ours == "(null)")
            ours = parts[0];
        bool ok;
        // A third column replaces llvm's text as the expectation and is compared as printed,
        // without respelling. The share of such lines is limited at the end: 20 times their number
        // must stay below the total, so 4000 names allow at most 199.
        if (parts.size() >= 3) {
            ++designed;
            ok = ours == parts[2];
        } else {
            ok = llvm_spelling(ours) == parts[1];
        }
        // The counter moves only on a mismatch, since && stops at the first false operand. Details
        // are printed for the first 20, so a broad break does not flood the log, while the check
        // after the loop still sees the full number.
        if (!ok && ++failures <= 20)
            ADD_FAILURE() << parts[0] << "\n  ours: " << ours << "\n  llvm: " << parts[1];
    }
    EXPECT_EQ(failures, 0u);
    // Without a lower bound an empty or truncated corpus would pass with no failures.
    EXPECT_GT(count, 3000u);
    // The designed differences stay a small part of the corpus.
    EXPECT_LT(designed * 20, count);
}

// The C++ objects of the test build (tests/programs/demangle): every
// mangled name against llvm-cxxfilt-19's text made by the build.
TEST(DemangleCorpus, NamesOfTheBuildsObjects) {
    // Loaded once for both objects. A name found here is held to our own text, any other to the
    // text the build recorded.
    const std::map<std::string, std::string> designed = designed_texts();
    for (const char* object : {"corpus_arm.o", "comdat_arm.o"}) {
        std::string base = std::string(ARM_PROGRAM_DIR) + "/demangle/" + object;
        // The two files run in parallel: line n of the .cxxfilt file is the text for line n of the
        // .names file. A name missing from one of them would shift each later comparison.
        std::ifstream names(base + ".names"), texts(base + ".cxxfilt");
        ASSERT_TRUE(names.good() && texts.good()) << base;
        std::string name, text;
        std::size_t count = 0;
        // Reading stops at the end of the shorter file. Unlike in the corpus test, a null answer
        // is not replaced by the name, so a name that llvm merely echoes fails here unless its
        // designed text says otherwise.
        while (std::getline(names, name) && std::getline(texts, text)) {
            ++count;
            std::string ours = demangle(name, demangle_params | demangle_ansi);
            auto own = designed.find(name);
            if (own != designed.end())
                EXPECT_EQ(ours, own->second) << name;
            else
                EXPECT_EQ(llvm_spelling(ours), text) << name;
        }
        // Checked for each object, so that a build step that wrote empty lists cannot pass
        // unnoticed.
        EXPECT_GT(count, 4u) << base;
    }
}

// Pairs of rows show what one option changes: "_Z1fv" gives "f()" with demangle_params and "f"
// without, and "Pi" decodes only with demangle_types. Return types appear where the encoding
// carries them, which is for template functions: "_Z1fIiEvT_" starts with void, while "_Z1fv" has
// no return type to print.
TEST(DemangleV3, PrintingTable) {
    struct row {
        const char* input;
        int options;
        const char* output;
    };
    // Back-references count the components seen so far. In "_ZN1a1b1fERS0_S1_" S_ is a, S0_ is
    // a::b and S1_ is a::b&, so both parameters print as a::b&. In "_Z1fRN1a1bES2_" the same three
    // entries exist and S2_ would be a fourth, so the name is refused. Negative literals are
    // written with n, hence "Lin4E" prints as -4.
    const row rows[] = {
        {"_Z1fv", demangle_params, "f()"},
        {"_Z1fv", 0, "f"},
        {"_ZN1A1fEv", demangle_params, "A::f()"},
        {"_ZNK1A1fEv", demangle_params, "A::f() const"},
        {"_Z1fIiEvT_", demangle_params, "void f<int>(int)"},
        {"_ZSt4cout", 0, "std::cout"},
        {"_ZNSsC1Ev", demangle_params,
         "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
        {"_ZTV1A", 0, "vtable for A"},
        {"_ZGVZ1fvE1x", 0, "guard variable for f()::x"},
        {"_Z1fPFicE", demangle_params, "f(int (*)(char))"},
        {"_GLOBAL__I_foo", 0, "global constructors keyed to foo"},
        {"_GLOBAL__D_foo", 0, "global destructors keyed to foo"},
        {"_Z1fT_", demangle_params, "(null)"},
        {"Pi", demangle_types, "int*"},
        {"Pi", 0, "(null)"},
        // Declarators.
        {"_Z1fM1AKFvvE", demangle_params, "f(void (A::*)() const)"},
        {"_Z1fPA5_i", demangle_params, "f(int (*) [5])"},
        {"_Z1fA2_A3_i", demangle_params, "f(int [2][3])"},
        {"_Z1fRA5_Kc", demangle_params, "f(char const (&) [5])"},
        {"_Z1fIiEPFvvEv", demangle_params, "void (*f<int>())()"},
        {"_Z1fPKc", demangle_params, "f(char const*)"},
        {"_ZNKR1A1fEv", demangle_params, "A::f() const &"},
        {"_Z1fPDoFvvE", demangle_params, "f(void (*)() noexcept)"},
        {"_Z1fIRiEvOT_", demangle_params, "void f<int&>(int&)"},
        // Substitutions and special names.
        {"_ZN1a1b1fERS0_S1_", demangle_params, "a::b::f(a::b&, a::b&)"},
        {"_Z1fRN1a1bES2_", demangle_params, "(null)"},
        {"_ZTC1A8_1B", 0, "construction vtable for B-in-A"},
        {"_ZThn8_N1A1fEv", demangle_params, "non-virtual thunk to A::f()"},
        {"_ZTv0_n12_N1A1fEv", demangle_params, "virtual thunk to A::f()"},
        {"_ZTIN1A1BE", 0, "typeinfo for A::B"},
        {"_ZTSi", 0, "typeinfo name for int"},
        {"_ZN12_GLOBAL__N_11fEv", demangle_params, "(anonymous namespace)::f()"},
        {"_ZNSo5writeEPKcl", demangle_params, "std::ostream::write(char const*, long)"},
        {"_ZNSoC1Ev", demangle_params | demangle_verbose,
         "std::basic_ostream<char, std::char_traits<char> >::basic_ostream()"},
        {"_Z1fSs", demangle_params | demangle_verbose,
         "f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)"},
        // Lambdas, closures, unnamed types, ABI tags, packs, literals.
        {"_ZZ1fvENKUlvE_clEv", demangle_params, "f()::{lambda()#1}::operator()() const"},
        {"_ZZ1fvENKUliE0_clEi", demangle_params, "f()::{lambda(int)#2}::operator()(int) const"},
        {"_ZZ1fvENUt_3getEv", demangle_params, "f()::{unnamed type#1}::get()"},
        {"_ZN1A1xMUlvE_E", 0, "A::x::{lambda()#1}"},
        {"_ZZ1fvENKUlT_E_clIiEEDaT_", demangle_params, "auto f()::{lambda(auto:1)#1}::operator()<int>(int) const"},
        {"_Z4makeB5cxx11v", demangle_params, "make[abi:cxx11]()"},
        {"_Z1fIJicEEvDpT_", demangle_params, "void f<int, char>(int, char)"},
        {"_Z1fIJEEvDpT_", demangle_params, "void f<>()"},
        {"_Z1fILi5ELj3ELb1ELc97ELl2ELin4EEvv", demangle_params, "void f<5, 3u, true, (char)97, 2l, -4>()"},
        {"_Z1fIiEDTplfp_fp_ET_", demangle_params, "decltype ({parm#1}+{parm#1}) f<int>(int)"},
        {"_Z1fIiEvPAplT_Li1E_i", demangle_params, "void f<int>(int (*) [(int)+(1)])"},
        {"_Z1fDv4_f", demangle_params, "f(float vector[4])"},
        {"_Z1fDF16_", demangle_params, "f(_Float16)"},
        {"_Z1fDFi3s", demangle_params, "f(_Sat _Fract)"},
        {"_Z1fDF1s3", demangle_params, "f(short _Accum)"},
        {"_Z1fu3foo", demangle_params, "f(foo)"},
        {"_Z1fv.isra.0", demangle_params, "f() [clone .isra.0]"},
        {"_ZTHN1A1xE", 0, "TLS init function for A::x"},
        {"_ZN1AcviEv", demangle_params, "A::operator int()"},
        {"_ZN1AplERKS_", demangle_params, "A::operator+(A const&)"},
        {"_ZN1AnwEm", demangle_params, "A::operator new(unsigned long)"},
        {"_ZltI1AEbRKT_S3_", demangle_params, "bool operator< <A>(A const&, A const&)"},
        // Options: the return type after the parameters.
        {"_Z1fIiEvT_", demangle_params | demangle_ret_postfix, "f<int>(int)void"},
        // A valid name with extra characters: the bare name only without
        // parameters.
        {"_Z1fvX", demangle_params, "(null)"},
        {"_Z1fvX", 0, "f"},
        // Premature ends and bad references.
        {"_Z", demangle_params, "(null)"},
        {"_Z3fo", demangle_params, "(null)"},
        {"_Z1fS_", demangle_params, "(null)"},
    };
    // Must come before the assignment, since it saves the style it finds.
    style_guard guard;
    current_demangle_style = demangle_auto;
    // The V3 bit is added to each row, so refused names stay refused and are not tried as another
    // scheme, which the "(null)" rows rely on.
    for (const row& r : rows)
        EXPECT_EQ(demangle(r.input, r.options | demangle_v3), r.output) << r.input;
}

TEST(DemangleV3, JavaMode) {
    // Java spelling joins names with dots, drops the pointer mark of class types and renames the
    // built-in types: in the second name b, w and x print as boolean, char and long, where C++
    // would say bool, wchar_t and long long.
    text_ptr text(v3_demangle_java("_ZN4java4lang6String6lengthEv"));
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "java.lang.String.length()");
    // reset frees the first text after the new one has been made.
    text.reset(v3_demangle_java("_ZN3Foo3barEPN4java4lang6StringEbwx"));
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "Foo.bar(java.lang.String, boolean, char, long)");
}

TEST(DemangleV3, ConstructorAndDestructorKinds) {
    // The answer for constructors follows the digit in the name: C1, C2 and C3 give 1, 2 and 3.
    // Zero means the name is not a constructor, whether it is an ordinary function or, for the
    // destructor query, a constructor or no mangled name at all.
    EXPECT_EQ(v3_constructor_kind("_ZN1AC1Ev"), 1);
    EXPECT_EQ(v3_constructor_kind("_ZN1AC2Ei"), 2);
    EXPECT_EQ(v3_constructor_kind("_ZN1AC3Ev"), 3);
    EXPECT_EQ(v3_constructor_kind("_ZN1A1fEv"), 0);
    // Template arguments between the class name and C1 must not hide the constructor.
    EXPECT_EQ(v3_constructor_kind("_ZN1AIiEC1Ev"), 1);
    // Destructor digits start at D0, so the answer is one more than the digit: D0 gives 1, D1
    // gives 2 and D2 gives 3. That keeps 0 free for "not a destructor".
    EXPECT_EQ(v3_destructor_kind("_ZN1AD0Ev"), 1);
    EXPECT_EQ(v3_destructor_kind("_ZN1AD1Ev"), 2);
    EXPECT_EQ(v3_destructor_kind("_ZN1AD2Ev"), 3);
    EXPECT_EQ(v3_destructor_kind("_ZN1AC1Ev"), 0);
    EXPECT_EQ(v3_destructor_kind("garbage"), 0);
}

TEST(DemangleV3, StringAndCallbackEntries) {
    // A starting value that neither outcome leaves in place as a valid answer for failure: the
    // refused name below has to set it to 0 itself.
    std::size_t size = 99;
    text_ptr text(v3_demangle_to_string("_ZN1A1fEv", demangle_params, &size));
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "A::f()");
    // Six characters and the terminator make 7. The bound is a minimum because the reported size
    // may be that of a larger buffer.
    EXPECT_GE(size, 7u);
    text.reset(v3_demangle_to_string("nonsense", demangle_params, &size));
    EXPECT_FALSE(text);
    EXPECT_EQ(size, 0u);

    // Long texts arrive in pieces of at most 255 characters.
    std::string name = "_Z1f";
    // The whole text has 2 + 40 * 13 + 39 * 2 + 1 = 601 characters, more than two pieces of 255
    // can hold, so the callback has to be called at least three times.
    std::string expect = "f(";
    for (int i = 0; i < 40; ++i) {
        name += "13long_name_abc";
        expect += i ? ", long_name_abc" : "long_name_abc";
    }
    expect += ")";
    struct collected {
        std::string text;
        std::size_t largest = 0;
    } got;
    // A lambda without captures converts to a plain function pointer, so its state travels through
    // the opaque argument. The piece is appended by its length and needs no terminator.
    auto cb = [](const char* piece, std::size_t length, void* opaque) {
        auto* c = static_cast<collected*>(opaque);
        c->text.append(piece, length);
        c->largest = std::max(c->largest, length);
    };
    // Every parameter after the first is a back-reference S_.
    std::string compact = "_Z1f13long_name_abc";
    // Starts at 1 because the first parameter is spelled out in full. The 39 references print the
    // same class name, which makes the text equal to expect.
    for (int i = 1; i < 40; ++i)
        compact += "S_";
    EXPECT_EQ(v3_demangle_callback(compact.c_str(), demangle_params, cb, &got), 1);
    EXPECT_EQ(got.text, expect);
    EXPECT_LE(got.largest, 255u);
    // A refused name is told by the return value 0; what the callback may have received is not
    // examined.
    EXPECT_EQ(v3_demangle_callback("_Z1fS_", demangle_params, cb, &got), 0);
}

TEST(DemangleV3, FillOperations) {
    // Zeroed raw storage of 256 bytes stands for the node, which the test touches only through the
    // fill and print functions.
    v3_node* node = static_cast<v3_node*>(std::calloc(4, 64));
    ASSERT_NE(node, nullptr);
    // The first call succeeds and the next three are refused for an empty length, a null node and
    // a null name. The refusals must leave the node as it was, since it is printed as "abc"
    // afterwards.
    EXPECT_EQ(v3_fill_name(node, "abc", 3), 1);
    EXPECT_EQ(v3_fill_name(node, "abc", 0), 0);
    EXPECT_EQ(v3_fill_name(nullptr, "abc", 3), 0);
    EXPECT_EQ(v3_fill_name(node, nullptr, 3), 0);
    std::size_t size = 0;
    // The third argument, 10, is the estimated length. The size that comes back is neither the
    // text's 3 nor that estimate but 16, the next power of two, so it describes the buffer and not
    // the text.
    text_ptr text(v3_print_tree_to_string(0, node, 10, &size));
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "abc");
    EXPECT_EQ(size, 16u);
    // Kinds outside the accepted range are refused: 0 lies below the first constructor kind and 4
    // above the destructor kinds 1 to 3. An operator cannot have a negative number of arguments
    // either.
    EXPECT_EQ(v3_fill_constructor(node, 0, node), 0);
    EXPECT_EQ(v3_fill_destructor(node, 4, node), 0);
    EXPECT_EQ(v3_fill_extended_operator(node, -1, node), 0);
    std::free(node);
}

// Names anyone can write into a file: each must end in a clean answer
// (null or a text) without exhausting the stack or memory; a hang shows as
// the test's timeout.
TEST(DemangleV3, HostileNamesFailCleanly) {
    std::vector<std::string> names;
    // Deep nesting of every recursive form.
    names.push_back("_Z1f" + std::string(200000, 'P') + "i");
    names.push_back("_Z1f" + std::string(200000, 'K') + "i");
    names.push_back("_Z1f" + std::string(100000, 'A') + "i");
    {
        std::string deep = "_Z1f";
        // Each "1aI" opens a template argument list whose first argument is the next a, and the
        // 50000 letters E added below close them all, so the nesting is complete rather than cut
        // off.
        for (int i = 0; i < 50000; ++i)
            deep += "1aI";
        deep += "i" + std::string(50000, 'E');
        names.push_back(deep);
    }
    {
        std::string deep = "_Z1f";
        // F opens a function type, Pv is its return type void*, and the next F is its first
        // parameter. No E follows, so the parser goes 50000 levels down before it can find the
        // name incomplete.
        for (int i = 0; i < 50000; ++i)
            deep += "FPv";
        names.push_back(deep);
    }
    // "pp" is the increment operator, so the 100000 letters are 50000 nested expressions around
    // the parameter fp_.
    names.push_back("_Z1fDT" + std::string(100000, 'p') + "fp_");
    names.push_back("_Z" + std::string(100000, 'Z') + "1fv");
    names.push_back("_ZN" + std::string(100000, 'N') + "1aE");
    // Huge counts and lengths.
    names.push_back("_Z999999999999999999999999abc");
    // The largest 32-bit signed length, followed by only three characters: a sum of position and
    // length must not wrap or be trusted before it is compared with what is left.
    names.push_back("_Z2147483647abc");
    names.push_back("_Z1fSZZZZZZZZZZZZZZZZZZZZZZZ_");
    names.push_back("_Z1fT99999999999999999999999_");
    names.push_back("_Z1fILi99999999999999999999999999EEvv");
    // Substitutions that double the text at each step: S_ is A, S0_ is
    // A<int, int>, and each new A<Sn_, Sn_> is the next entry.
    {
        std::string blow = "_Z1f1AIiiE";
        // The first step appends "S_IS0_S0_E", that is A<A<int, int>, A<int, int> >. After 60
        // steps the name has only 658 characters, while the full text would have doubled 60 times.
        for (int i = 0; i < 60; ++i) {
            const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
            // Sequence ids are in base 36 with capital letters: step 35 writes "Z", step 36 writes
            // "10" and the last step, 59, writes "1N".
            std::string id = i < 36 ? std::string(1, digits[i]) : std::string(1, digits[i / 36]) + digits[i % 36];
            blow += "S_IS" + id + "_S" + id + "_E";
        }
        names.push_back(blow);
    }
    // Template parameters that refer to themselves.
    names.push_back("_Z1fIT_EvT_");
    names.push_back("_Z1fIJT_EEvDpT_");
    names.push_back("_Z1fIIT_EEvDpT_");
    // A 1 MB name and a name just under the limit.
    names.push_back("_Z1f" + std::string(1 << 20, 'i'));
    // The length 524288 matches the run of letters exactly, so unlike the huge lengths above this
    // name is well formed and is large only in size.
    names.push_back("_Z" + std::to_string((1 << 19)) + std::string(1 << 19, 'a') + "v");
    for (const std::string& n : names) {
        // Every name runs under five option sets, one of them with the recursion limit lifted, so
        // the other bounds have to hold without it. Writing int{...} gives the list elements one
        // type, which the loop needs to deduce the list.
        for (int options : {0, int{demangle_params}, demangle_params | demangle_types,
                            demangle_params | demangle_no_recurse_limit, demangle_params | demangle_java}) {
            char* text = demangle_symbol_name(n.c_str(), options | demangle_v3);
            // free accepts null, so either answer is fine. Nothing is compared; the test is that
            // the call returns.
            std::free(text);
        }
    }
}

TEST(DemangleV3, RecursionLimitAndItsOption) {
    // 3000 pointers nest deeper than the default limit; the option lifts it.
    std::string deep = "_Z1f" + std::string(3000, 'P') + "i";
    // 3000 levels are refused and the 200 below are accepted, so the default limit lies between
    // the two. Both sides are needed: the null alone could also come from a fault in parsing
    // pointers.
    EXPECT_EQ(demangle(deep, demangle_params | demangle_v3), "(null)");
    std::string lifted = demangle(deep, demangle_params | demangle_v3 | demangle_no_recurse_limit);
    EXPECT_EQ(lifted, "f(int" + std::string(3000, '*') + ")");
    std::string shallow = "_Z1f" + std::string(200, 'P') + "i";
    EXPECT_EQ(demangle(shallow, demangle_params | demangle_v3), "f(int" + std::string(200, '*') + ")");
}

TEST(DemangleEntry, Styles) {
    // The test below sets the style through the setter and by direct assignment, and ends with Ada
    // selected, so the guard is what keeps later tests on the earlier style.
    style_guard guard;
    EXPECT_EQ(set_demangle_style(demangle_java), demangle_java);
    EXPECT_EQ(current_demangle_style, demangle_java);
    // A value that is no style returns 0 and must not disturb the current one, which the next line
    // confirms. The accepted values, including -1 for none, are returned as given.
    EXPECT_EQ(set_demangle_style(0x3), 0);
    EXPECT_EQ(current_demangle_style, demangle_java);
    EXPECT_EQ(set_demangle_style(-1), -1);
    EXPECT_EQ(demangle_style_by_name("none"), -1);
    EXPECT_EQ(demangle_style_by_name("qirn-v3"), demangle_v3);
    EXPECT_EQ(demangle_style_by_name("dravo"), demangle_ada);
    // Unknown names and null both give 0, which cannot be confused with style none, as that is -1.
    EXPECT_EQ(demangle_style_by_name("nosuch"), 0);
    EXPECT_EQ(demangle_style_by_name(nullptr), 0);
    int rows = 0;
    // The table has no separate length: a row with a null name ends it and is not counted among
    // the 10.
    for (const demangle_style_row* row = demangle_styles; row->name; ++row)
        ++rows;
    EXPECT_EQ(rows, 10);

    // Style none: an identical copy of anything.
    current_demangle_style = -1;
    // Even a valid V3 name comes back undecoded, and a plain word gives a copy rather than null,
    // so callers own a text in both cases.
    EXPECT_EQ(demangle("_Z1fv", demangle_params), "_Z1fv");
    EXPECT_EQ(demangle("not mangled", 0), "not mangled");

    current_demangle_style = demangle_auto;
    EXPECT_EQ(demangle("_Z1fv", demangle_params), "f()");
    // The explicit V3 style never falls back.
    EXPECT_EQ(demangle("f__Fv", demangle_params | demangle_v3), "(null)");
    // Ada: undecodable names in angle brackets.
    EXPECT_EQ(demangle("Pkg__proc", demangle_ada), "<Pkg__proc>");
    // The two names differ in one letter: the capital P makes the first one undecodable as Ada.
    EXPECT_EQ(demangle("pkg__proc", demangle_ada), "pkg.proc");
    current_demangle_style = demangle_ada;
    // With no style bit in the options the style set just above decides.
    EXPECT_EQ(demangle("pkg__proc", 0), "pkg.proc");
}

TEST(DemangleAda, Table) {
    struct row {
        const char* input;
        const char* output;
    };
    // Double underscores become dots while single ones stay, operators print in quotes, and
    // overload numbers such as "__2" and "__2_1" are dropped. Names that do not fit come back in
    // angle brackets: "pkg__objS" has an unknown suffix. A name already in brackets is not wrapped
    // again, and the empty name gives "<>".
    const row rows[] = {
        {"_ada_main", "main"},
        {"pkg__proc", "pkg.proc"},
        {"pkg__Oadd", "pkg.\"+\""},
        {"pkg__Oexpon", "pkg.\"**\""},
        {"pkg__Oand__2", "pkg.\"and\""},
        {"pkg__proc__2", "pkg.proc"},
        {"pkg__proc__2_1", "pkg.proc"},
        {"pkg__task___elabb", "pkg.task'Elab_Body"},
        {"pkg__task___elabs", "pkg.task'Elab_Spec"},
        {"pkg__task___elabx", "<pkg__task___elabx>"},
        {"Pkg__proc", "<Pkg__proc>"},
        {"<x>", "<x>"},
        {"a_b__c_d", "a_b.c_d"},
        {"pkg__proc_E12s", "pkg.proc"},
        {"pkg__proc_X", "<pkg__proc_X>"},
        {"pkg__objTKB", "pkg.obj"},
        {"pkg__objTK__x", "pkg.obj.x"},
        {"pkg__objN", "pkg.obj"},
        {"pkg__objP", "pkg.obj"},
        {"pkg__objX", "pkg.obj"},
        {"pkg__objXb.12", "pkg.obj"},
        {"pkg__obj.5", "pkg.obj"},
        {"pkg__objS", "<pkg__objS>"},
        {"pkg__Onothing", "<pkg__Onothing>"},
        {"", "<>"},
    };
    for (const row& r : rows) {
        text_ptr text(demangle_ada_name(r.input));
        // Even undecodable input yields a text here, so null is a failure in every row.
        ASSERT_TRUE(text) << r.input;
        EXPECT_STREQ(text.get(), r.output) << r.input;
    }
}

TEST(OflDemangle, NamesAndFilter) {
    using namespace armsim_test;
    // Each argument prints one line in order. "plain" is no mangled name and is echoed, and the
    // exit status is still 0.
    CommandResult r = run_command({ofl_tool("ofl-demangle"), "_ZN1A1fEv", "plain", "_Z1fIiEvT_"});
    expect_result(r, {"A::f()\nplain\nvoid f<int>(int)\n", "", 0});
    r = run_command({ofl_tool("ofl-demangle"), "--no-params", "_ZN1A1fEv"});
    expect_result(r, {"A::f\n", "", 0});
    // "PKc" is a bare type and not a symbol, so it decodes only because --types is given.
    r = run_command({ofl_tool("ofl-demangle"), "--types", "PKc"});
    expect_result(r, {"char const*\n", "", 0});
    r = run_command({ofl_tool("ofl-demangle"), "--style=dravo", "pkg__proc"});
    expect_result(r, {"pkg.proc\n", "", 0});
    r = run_command({ofl_tool("ofl-demangle"), "--style=none", "_Z1fv"});
    expect_result(r, {"_Z1fv\n", "", 0});
    // Without name arguments the tool filters standard input. The empty line is kept, undecodable
    // words pass through, and the last line gets a newline although the input has none.
    r = run_command({ofl_tool("ofl-demangle")}, {.stdin_text = "_Z1fv\n\n_ZTV1A\nx"});
    expect_result(r, {"f()\n\nvtable for A\nx\n", "", 0});
    // An unknown style stops the tool before any name is printed: the message goes to standard
    // error, standard output stays empty and the status is 1.
    r = run_command({ofl_tool("ofl-demangle"), "--style=bogus", "_Z1fv"});
    expect_result(r, {"", "ofl-demangle: unknown demangling style `bogus'\n", 1});
    r = run_command({ofl_tool("ofl-demangle"), "--bogus"});
    // Only the status and the empty output are fixed for an unknown option; the wording of the
    // message is left open.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

// The old schemes have no peer to compare with: a table of the forms.
TEST(DemangleClassic, Table) {
    // Options are complete in each row: the loop adds no style bit, unlike PrintingTable, because
    // the rows select different schemes for names that look alike.
    struct row {
        const char* input;
        int options;
        const char* output;
    };
    // Common options of most rows. Rows that leave out demangle_ansi show its effect: "foo__C3Bar"
    // then loses its trailing const.
    const int p = demangle_params | demangle_ansi | demangle_qirn;
    const row rows[] = {
        {"foo__Fi", p, "foo(int)"},
        {"foo__Fv", p, "foo(void)"},
        {"foo__3Bar", p, "Bar::foo(void)"},
        {"__3Bar", p, "Bar::Bar(void)"},
        {"_$_3Bar", p, "Bar::~Bar(void)"},
        {"_._3Bar", p, "Bar::~Bar(void)"},
        {"foo__C3Bar", p, "Bar::foo(void) const"},
        {"foo__C3Bar", demangle_params | demangle_qirn, "Bar::foo(void)"},
        {"foo__C3Bar", demangle_qirn, "Bar::foo"},
        {"__ls__FR7ostreamPCc", p, "operator<<(ostream &, char const *)"},
        {"__ls__FR7ostreamPCc", demangle_params | demangle_qirn, "operator<<(ostream &, char *)"},
        {"_vt$3Bar", p, "Bar virtual table"},
        {"_vt$3Foo$3Bar", p, "Foo::Bar virtual table"},
        {"_3Bar$x", p, "Bar::x"},
        {"_GLOBAL_$I$foo", p, "global constructors keyed to foo"},
        {"_GLOBAL_$D$foo", p, "global destructors keyed to foo"},
        {"foo__Q23Foo3Bari", p, "Foo::Bar::foo(int)"},
        {"foo__t3Foo1Zii", p, "Foo<int>::foo(int)"},
        {"foo__t3Foo1i5i", p, "Foo<5>::foo(int)"},
        {"f__FPFi_v", p, "f(void (*)(int))"},
        {"f__FM3FooFi_v", p, "f(void (Foo::*)(int))"},
        {"f__FRA10_i", p, "f(int (&)[10])"},
        {"f__FiN20", p, "f(int, int, int)"},
        {"f__FiT0", p, "f(int, int)"},
        {"f__FiT1", p, "(null)"},
        {"f__Fie", p, "f(int,...)"},
        {"f__FUiUlScJd", p, "f(unsigned int, unsigned long, signed char, __complex double)"},
        {"noseparator", p, "(null)"},
        {"__thunk_8_foo__Fi", p, "virtual function thunk (delta:-8) for foo(int)"},
        {"__tf3Bar", p, "Bar type_info function"},
        {"__ti3Bar", p, "Bar type_info node"},
        {"_imp__foo__Fi", p, "import stub for foo(int)"},
        {"__opi__3Foo", p, "Foo::operator int(void)"},
        {"op$assign_pl__3FooRC3Foo", p, "Foo::operator+=(Foo const &)"},
        {"my__var__Fi", p, "my__var(int)"},
        {"foo__Fi", demangle_params | demangle_auto, "foo(int)"},
        {"__ct__3FooFi", demangle_params | demangle_arm, "Foo::Foo(int)"},
        {"__dt__3FooFv", demangle_params | demangle_arm, "Foo::~Foo(void)"},
        {"__vtbl__3Foo__3Bar", demangle_arm, "Foo::Bar virtual table"},
        {"__sti__foo", demangle_edg, "global constructors keyed to foo"},
        // Template functions, template parameters, sized integers,
        // numbered slots, pointer arguments.
        {"max__H1Zi_X01X01_X01", p, "int max<int>(int, int)"},
        {"foo__3BarH1Zi_X01_v", p, "void Bar::foo<int>(int)"},
        {"foo__FI20", p, "foo(int32_t)"},
        {"foo__FI_100_", p, "foo(int256_t)"},
        {"foo__3BarB0", p, "Bar::foo(Bar)"},
        {"f__FB0", p, "(null)"},
        {"f__Ft3Foo1PCc3abc", p, "f(Foo<&abc>)"},
        {"f__Ft3Foo1PCc0", p, "f(Foo<0>)"},
        {"f__Ft3Foo1Zt3Bar1Zi", p, "f(Foo<Bar<int> >)"},
        {"f__Ft3Foo1b1", p, "f(Foo<true>)"},
        {"f__Ft3Foo1c97", p, "f(Foo<'a'>)"},
        {"f__Ft3Foo1im5", p, "f(Foo<-5>)"},
        {"f__Ft3Foo1iE1pl2mi3W", p, "f(Foo<(1 + 2 - 3)>)"},
        {"f__Ft3Foo1iEE1pl2Wmi3W", p, "f(Foo<((1 + 2) - 3)>)"},
        {"f__Ft3Foo1iE1pl", p, "(null)"},
        // The other compilers' template class names.
        {"f__F12Foo__pt__2_i", demangle_params | demangle_arm, "f(Foo<int>)"},
        {"f__F15Foo__pt__5_XiL5", demangle_params | demangle_arm, "f(Foo<(int)5>)"},
        {"__ct__12Foo__pt__2_iFi", demangle_params | demangle_arm, "Foo<int>::Foo(int)"},
        {"f__F12Foo__tm__2_i", demangle_params | demangle_edg, "f(Foo<int>)"},
        // HP template arguments after an 'X': types, addresses, signed and
        // unsigned values, the most negative int; to '_' or the end.
        {"f__F3FooXTi_", demangle_params | demangle_hp, "f(Foo<int>)"},
        {"f__F3FooXTiSP5SN7UP3SM_", demangle_params | demangle_hp, "f(Foo<int,5,-7,3U,-2147483648>)"},
        {"f__F3FooXA3abc_", demangle_params | demangle_hp, "f(Foo<&abc>)"},
        {"f__F3FooXT3BarXTi__", demangle_params | demangle_hp, "f(Foo<Bar<int>>)"},
        {"f__F3FooXTiUM_i", demangle_params | demangle_hp, "f(Foo<int,-2147483648>, int)"},
        {"maxXTi__Fii", demangle_params | demangle_hp, "max<int>(int, int)"},
        {"getX__3FooFv", demangle_params | demangle_hp, "Foo::getX(void)"},
        {"f__F3FooX_", demangle_params | demangle_hp, "(null)"},
        {"f__F3FooXSQ_", demangle_params | demangle_hp, "(null)"},
        {"f__F3FooXTi_", demangle_params | demangle_arm, "(null)"},
        // Template template parameters, and templates named by one.
        {"f__H1z1Z4Cont_tzX001Zi_v", p, "void f<template <class> class Cont>(Cont<int>)"},
        {"f__Ft3Foo1z2ZZ4Cont", p, "f(Foo<template <class, class> class Cont>)"},
        {"f__Ft3Foo1z1z1Z1T1U", p, "f(Foo<template <template <class> class T> class U>)"},
        {"f__Ft3Foo1z1i1N", p, "f(Foo<template <int> class N>)"},
        {"f__Ft3Foo1z1Z9Cont", p, "(null)"},
        {"f__FtzX001Zi", p, "f(T0<int>)"},
        // Hostile forms answer null.
        {"f__F99999999999i", p, "(null)"},
        {"f__FN9_", p, "(null)"},
        {"f__Q9", p, "(null)"},
    };
    for (const row& r : rows)
        EXPECT_EQ(demangle(r.input, r.options), r.output) << r.input;
    // Repeat counts never multiply into huge texts; deep nesting ends.
    std::string repeats = "f__F" + std::string(40, 'i');
    // Each "N9d" asks for nine more copies of parameter d, so the 2000 groups ask for 18000
    // parameters. The 40 leading ints make the indices 0 to 9 valid. The result is dropped, as
    // only the return of the call matters.
    for (int i = 0; i < 2000; ++i)
        repeats += "N9" + std::to_string(i % 10);
    demangle(repeats, p);
    demangle("f__F" + std::string(100000, 'P') + "i", p);
    demangle("f__F" + std::string(100000, 'Q') + "1a", p);
    // Names inside names (thunk targets) nest under the same bounds.
    std::string thunks;
    // Each prefix makes the rest of the name a thunk target, so the decoder would enter itself
    // 100000 times.
    for (int i = 0; i < 100000; ++i)
        thunks += "__thunk_1_";
    // Null is expected with and without the option, so lifting the recursion limit does not lift
    // the bound on this kind of nesting. The two-level name below decodes, which shows that depth
    // is what is refused.
    EXPECT_EQ(demangle(thunks + "foo__Fi", p), "(null)");
    EXPECT_EQ(demangle(thunks + "foo__Fi", p | demangle_no_recurse_limit), "(null)");
    EXPECT_EQ(demangle("__thunk_1___thunk_2_foo__Fi", p),
              "virtual function thunk (delta:-1) for virtual function thunk (delta:-2) for foo(int)");
}

TEST(DemangleClassic, OperatorTables) {
    char buffer[32];
    // Returns 1 and fills the buffer on success, 0 for an unknown code. "operator<<" needs 11
    // bytes with its terminator, so the call with a size of 4 is refused too.
    EXPECT_EQ(classic_operator_text("ls", buffer, sizeof buffer, 0), 1);
    EXPECT_STREQ(buffer, "operator<<");
    EXPECT_EQ(classic_operator_text("nosuch", buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(classic_operator_text("ls", buffer, 4, 0), 0);
    // The reverse lookup has two spellings for the same operator: the short code with
    // demangle_ansi and the long name without it. An operator missing from the table gives null.
    EXPECT_STREQ(classic_mangle_operator("<<", demangle_ansi), "ls");
    EXPECT_STREQ(classic_mangle_operator("<<", 0), "alshift");
    EXPECT_EQ(classic_mangle_operator("<=>", 0), nullptr);
}

TEST(DemangleV3, LaterForms) {
    style_guard guard;
    current_demangle_style = demangle_auto;
    // The constraint on the template parameter (Tk and the concept's name) is read but not
    // printed; only the argument int shows.
    EXPECT_EQ(demangle("_Z5twiceITkSt8integraliET_S0_", demangle_params), "int twice<int>(int)");
    EXPECT_EQ(demangle("_ZTAXtl1PLi3EEE", 0), "template parameter object for P{3}");
    // The requires clause follows the parameter list, and its T_ resolves to int through the
    // class's template argument.
    EXPECT_EQ(demangle("_ZN1AIiEC2EvQ1xIT_E", demangle_params), "A<int>::A() requires x<int>");
    EXPECT_EQ(demangle("_ZGTtNSt9exceptionD1Ev", demangle_params),
              "transaction clone for std::exception::~exception()");
}
