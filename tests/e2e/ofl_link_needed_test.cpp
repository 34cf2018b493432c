// The shared objects that shared inputs need: ofl-link follows libmid.so's
// DT_NEEDED entry to libbase.so (-rpath-link, -rpath, the needing object's
// run path with $ORIGIN, -L, in that order), lets it resolve libmid.so's
// references without making it needed by the output, refuses a program's
// own reference to it unless --copy-dt-needed-entries is given, warns when
// it cannot be found, and leaves it alone when --as-needed leaves libmid.so
// out. ld.lld-19 does not follow DT_NEEDED entries: its link with libbase.so
// named on the command line is the reference for the copied case. -l NAME
// inputs are found as ld.lld-19 finds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/needed/" + name; }

// The DT_NEEDED names, in order.
std::vector<std::string> needed(const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& l : text_lines(readelf_wide({"-d"}, file))) {
    size_t open = l.find("Shared library: [");
    if (open != std::string::npos)
      out.push_back(l.substr(open + 17, l.find(']', open) - open - 17));
  }
  return out;
}

// Named dynamic symbols as "name type bind defined|undefined".
std::set<std::string> dynamic_symbols(const std::string& file) {
  std::set<std::string> out;
  for (const std::string& l : text_lines(readelf_wide({"--dyn-syms"}, file))) {
    std::istringstream fields(l);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(fields >> num >> value >> size >> type >> bind >> vis >> ndx >> name) || num.back() != ':' ||
        type == "SECTION")
      continue;
    out.insert(name + " " + type + " " + bind + " " + (ndx == "UND" ? "undefined" : "defined"));
  }
  return out;
}

CommandResult ofl_link(const std::string& out, const std::vector<std::string>& args) {
  std::vector<std::string> argv{ofl_tool("ofl-link"), "--trace", "-e", "start", "-o", out};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

// libbase.so is found where the search order says, past a file of that name
// that is of another byte order; it joins the link (the trace names the file
// taken) but the program, which uses libmid.so only, needs libmid.so alone.
TEST(OflLinkNeeded, FindsTheNeededObjectInSearchOrder) {
  ScratchDir dir;
  std::string mid = fixture("mid/libmid.so");
  struct row {
    std::vector<std::string> args;
    const char* taken;  // the directory whose libbase.so joins the link
  };
  const row rows[] = {
      {{mid, "-rpath-link", fixture("base")}, "base"},
      {{mid, "-L" + fixture("base")}, "base"},
      {{mid, "-rpath", fixture("base")}, "base"},
      {{fixture("mid/libmid_origin.so")}, "mid/../base"},
      {{mid, "-rpath-link", fixture("other") + ":" + fixture("copy"), "-L", fixture("base")}, "copy"},
      {{mid, "-L", fixture("base"), "-rpath", fixture("copy")}, "copy"},
      {{mid, "-L", fixture("other"), "--library-path=" + fixture("base")}, "base"},
      {{"-rpath=" + fixture("copy"), fixture("mid/libmid_origin.so")}, "copy"},
      {{fixture("mid/libmid_origin.so"), "-L", fixture("copy")}, "mid/../base"},
      {{"--rpath-link=" + fixture("copy"), fixture("mid/libmid_origin.so")}, "copy"},
  };
  for (const row& r : rows) {
    std::string out = dir.file("program");
    std::vector<std::string> args{fixture("main.o")};
    args.insert(args.end(), r.args.begin(), r.args.end());
    CommandResult linked = ofl_link(out, args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "") << r.taken;
    EXPECT_NE(linked.out.find(fixture(std::string(r.taken) + "/libbase.so") + "\n"), std::string::npos)
        << r.taken << ":\n"
        << linked.out;
    std::string library = "libmid.so";
    for (const std::string& a : r.args)
      if (a.find("libmid_origin.so") != std::string::npos)
        library = "libmid_origin.so";
    EXPECT_EQ(needed(out), std::vector<std::string>{library}) << r.taken;
    std::set<std::string> symbols = dynamic_symbols(out);
    EXPECT_TRUE(symbols.count("mid_fn FUNC GLOBAL undefined")) << r.taken;
    for (const std::string& s : symbols) EXPECT_EQ(s.find("base_"), std::string::npos) << r.taken << ": " << s;
  }
}

// Nowhere to be found: a warning naming the object that needs it, and the
// link goes on.
TEST(OflLinkNeeded, WarnsWhenTheNeededObjectIsMissing) {
  ScratchDir dir;
  std::string out = dir.file("program");
  CommandResult linked = ofl_link(out, {fixture("main.o"), fixture("mid/libmid.so"), "-L", fixture("other")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("ofl-link: warning: libbase.so, needed by " + fixture("mid/libmid.so") +
                            ", not found (try using -rpath or -rpath-link)\n"),
            std::string::npos)
      << linked.err;
  EXPECT_EQ(needed(out), std::vector<std::string>{"libmid.so"});
}

// The program's own reference to base_fn, defined only by the object that
// libmid.so needs: an error naming both (ld.lld-19, which never reads
// libbase.so, finds base_fn undefined) unless --copy-dt-needed-entries makes
// libbase.so needed by the program too (or --add-needed, its older
// spelling); then the program reads back as ld.lld's with libbase.so named
// on the command line.
TEST(OflLinkNeeded, DirectReferencesNeedCopiedEntries) {
  ScratchDir dir;
  std::string out = dir.file("program");
  std::string user = fixture("main_direct.o");
  std::string mid = fixture("mid/libmid.so");
  CommandResult refused = ofl_link(out, {user, mid, "-L", fixture("base")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(user + ": undefined reference to symbol 'base_fn'"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("note: 'base_fn' is defined in DSO " + fixture("base/libbase.so") +
                             " so try adding it to the linker command line"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  CommandResult lld_refused = run_command({"ld.lld-19", "-e", "start", "-o", dir.file("lld"), user, mid});
  EXPECT_NE(lld_refused.err.find("undefined symbol: base_fn"), std::string::npos) << lld_refused.err;

  // --add-needed and --no-add-needed: the older spellings; the last one
  // given holds.
  CommandResult still_refused = ofl_link(out, {"--add-needed", user, mid, "-L", fixture("base"), "--no-add-needed"});
  EXPECT_EQ(still_refused.status, 1);
  EXPECT_NE(still_refused.err.find(user + ": undefined reference to symbol 'base_fn'"), std::string::npos)
      << still_refused.err;
  const struct {
    const char *search, *off, *on;
  } spellings[] = {{"-L", "--no-copy-dt-needed-entries", "--copy-dt-needed-entries"},
                   {"-rpath-link", "--no-add-needed", "--add-needed"}};
  for (const auto& [search, off, on] : spellings) {
    CommandResult copied = ofl_link(out, {off, user, mid, search, fixture("base"), on});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.err, "");
    std::string lld = dir.file("lld");
    ASSERT_EQ(run_command({"ld.lld-19", "-e", "start", "-o", lld, user, mid, fixture("base/libbase.so")}).status, 0);
    EXPECT_EQ(needed(out), (std::vector<std::string>{"libmid.so", "libbase.so"})) << search;
    EXPECT_EQ(needed(out), needed(lld));
    EXPECT_EQ(dynamic_symbols(out), dynamic_symbols(lld)) << search;
  }
}

// --as-needed: libmid.so unused leaves the link before its needs are
// looked at (no warning although libbase.so is nowhere); libbase.so named
// as-needed is needed by a direct use only, or when a shared object uses it
// without naming it (libmid_loose.so: ld.lld-19 counts only regular
// objects' uses there and leaves it out); an as-needed libbase.so left out
// still serves libmid.so's need, from the command line.
TEST(OflLinkNeeded, AsNeededDecidesWhatIsFollowed) {
  ScratchDir dir;
  std::string base = fixture("base/libbase.so");
  std::string mid = fixture("mid/libmid.so");
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> needs;
  };
  const row rows[] = {
      {{fixture("main_none.o"), "--as-needed", mid}, {}},
      {{fixture("main.o"), "--as-needed", mid, "-L", fixture("base")}, {"libmid.so"}},
      {{fixture("main.o"), mid, "--as-needed", base}, {"libmid.so"}},
      {{fixture("main_direct.o"), mid, "--as-needed", base}, {"libmid.so", "libbase.so"}},
      {{fixture("main.o"), fixture("mid/libmid_loose.so"), "--as-needed", base}, {"libmid_loose.so", "libbase.so"}},
      {{fixture("main.o"), "--as-needed", base, "--no-as-needed", mid}, {"libmid.so"}},
  };
  for (const row& r : rows) {
    std::string out = dir.file("program");
    CommandResult linked = ofl_link(out, r.args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    EXPECT_EQ(needed(out), r.needs) << linked.out;
  }
}

}  // namespace

// -l NAME against ld.lld-19 on the same command lines (run in one
// directory, so that the paths the two print are comparable): the file
// taken (as --trace prints it) and the DT_NEEDED entries agree. lib/a holds
// libx.a, lib/b libx.so (no DT_SONAME: needed as "libx.so", not by its
// path) and liby.so (DT_SONAME liby.so.1), lib/c another libx.so. Each
// directory is searched for libNAME.so then libNAME.a before the next one;
// every -L counts, also one after the -l.
TEST(OflLinkLibraries, FoundAndNeededLikeLld) {
  ScratchDir dir;
  const CommandOptions here{.cwd = dir.path()};
  for (const char* d : {"lib/a", "lib/b", "lib/c"}) std::filesystem::create_directories(dir.path() / d);
  const std::string base = fixture("base.o");
  ASSERT_EQ(run_command({"llvm-ar-19", "rc", "lib/a/libx.a", base}, here).status, 0);
  ASSERT_EQ(run_command({"ld.lld-19", "-shared", "-o", "lib/b/libx.so", base}, here).status, 0);
  ASSERT_EQ(run_command({"ld.lld-19", "-shared", "--soname=liby.so.1", "-o", "lib/b/liby.so", base}, here).status, 0);
  std::filesystem::copy_file(dir.path() / "lib/b/libx.so", dir.path() / "lib/c/libx.so");
  const std::vector<std::string> rows[] = {
      {"-Llib/b", "-Llib/c", "-lx"},
      {"-L", "lib/c", "-L", "lib/b", "-l", "x"},
      {"-Llib/a", "-Llib/b", "-lx"},
      {"-Llib/b", "-Llib/a", "-lx"},
      {"--library=x", "--library-path=lib/b"},
      {"--library", "y", "-Llib/b"},
      {"-L.", "-l:lib/b/libx.so"},
      {"-Llib/b/", "--library=:liby.so"},
      {"-Llib/a", "-l:libx.a"},
      {"-Llib/b", "--as-needed", "-ly", "--no-as-needed", "-lx"},
      {"-Llib/b", "--as-needed", "-lx", "-ly"},
  };
  for (const std::vector<std::string>& args : rows) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    std::vector<std::string> ours{ofl_tool("ofl-link"), "--trace", "-e", "start", "-o", "ours", fixture("main_base.o")};
    std::vector<std::string> lld{"ld.lld-19", "--trace", "-e", "start", "-o", "lld", fixture("main_base.o")};
    ours.insert(ours.end(), args.begin(), args.end());
    lld.insert(lld.end(), args.begin(), args.end());
    CommandResult mine = run_command(ours, here);
    CommandResult theirs = run_command(lld, here);
    ASSERT_EQ(theirs.status, 0) << shown << theirs.err;
    ASSERT_EQ(mine.status, 0) << shown << mine.err;
    EXPECT_EQ(mine.err, "") << shown;
    EXPECT_EQ(mine.out, theirs.out) << shown;
    EXPECT_EQ(needed(dir.file("ours")), needed(dir.file("lld"))) << shown;
  }
  // The rows above cover both kinds of object and both kinds of name.
  EXPECT_EQ(needed(dir.file("ours")), std::vector<std::string>{"libx.so"});
}

// A library that is nowhere: each such -l is named, as ld.lld-19 names it,
// and the link fails before it makes an output; a -l without its name is a
// usage error.
TEST(OflLinkLibraries, MissingLibraryFailsTheLink) {
  ScratchDir dir;
  std::string out = dir.file("program");
  CommandResult r = ofl_link(out, {fixture("main_base.o"), "-L", fixture("base"), "-lnone", "-l:libnone.so", "-lbase"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ofl-link: unable to find library -lnone\nofl-link: unable to find library -l:libnone.so\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  CommandResult lld = run_command({"ld.lld-19", "-e", "start", "-o", out, fixture("main_base.o"), "-L", fixture("base"),
                                   "-lnone", "-l:libnone.so"});
  EXPECT_EQ(lld.status, 1);
  EXPECT_NE(lld.err.find("error: unable to find library -lnone\n"), std::string::npos) << lld.err;
  EXPECT_NE(lld.err.find("error: unable to find library -l:libnone.so\n"), std::string::npos) << lld.err;
  EXPECT_EQ(ofl_link(out, {fixture("main_base.o"), "-l"}).status, 2);
}
