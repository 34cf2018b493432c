// Shared objects made by ofl-link, read back with llvm-readelf-19 beside
// ld.lld-19's from the same position-independent objects and version
// scripts: the same named dynamic symbols with the same versions, the same
// dynamic tags and version definitions, hash tables that find every defined
// dynamic symbol, and ld.lld-19 links a program against them. No dynamic
// loader runs here, so the checks are structural.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/dynamic/" + name; }
std::string source(const std::string& name) {
  return std::string(ARMSIM_SOURCE_DIR) + "/tests/programs/dynamic/" + name;
}

std::vector<std::string> lines(const std::string& text) { return text_lines(text); }

std::string readelf(const std::vector<std::string>& args, const std::string& file) { return readelf_wide(args, file); }

// Symbol lines of llvm-readelf: "Num: Value Size Type Bind Vis Ndx Name".
struct symbol_line {
  std::string name, type, bind, size, ndx;
};
std::vector<symbol_line> symbol_lines(const std::string& text) {
  std::vector<symbol_line> out;
  for (const std::string& l : lines(text)) {
    std::istringstream fields(l);
    std::string num, value;
    symbol_line s;
    if (!(fields >> num >> value >> s.size >> s.type >> s.bind) || num.size() < 2 || num.back() != ':' ||
        !std::isdigit(static_cast<unsigned char>(num[0])))
      continue;
    std::string vis;
    fields >> vis >> s.ndx >> s.name;
    out.push_back(s);
  }
  return out;
}

// Named dynamic symbols as "name@version type bind size defined".
std::set<std::string> dynamic_symbols(const std::string& file) {
  std::set<std::string> out;
  for (const symbol_line& s : symbol_lines(readelf({"--dyn-syms"}, file)))
    if (!s.name.empty() && s.type != "SECTION")
      out.insert(s.name + " " + s.type + " " + s.bind + " " + s.size + " " +
                 (s.ndx == "UND" ? "undefined" : "defined"));
  return out;
}

// The names the hash tables lead to: "--hash-symbols" lists the symbols of
// .hash's chains, then those of .gnu.hash's.
std::set<std::string> hashed_names(const std::string& file, const std::string& table) {
  std::set<std::string> out;
  bool inside = false;
  for (const std::string& l : lines(readelf({"--hash-symbols"}, file))) {
    if (l.find("Symbol table of ") != std::string::npos) {
      inside = l.find("of " + table + " ") != std::string::npos;
      continue;
    }
    if (!inside)
      continue;
    std::istringstream fields(l);
    std::string num, bucket, value, size, type, bind, vis, ndx, name;
    if (fields >> num >> bucket >> value >> size >> type >> bind >> vis >> ndx >> name &&
        std::isdigit(static_cast<unsigned char>(num[0])))
      out.insert(name);
  }
  return out;
}

std::set<std::string> tag_names(const std::string& file) {
  std::set<std::string> out;
  for (const std::string& l : lines(readelf({"-d"}, file))) {
    size_t open = l.find('(');
    size_t close = l.find(')', open);
    if (l.find("0x") == std::string::npos || open == std::string::npos || close == std::string::npos)
      continue;
    std::string tag = l.substr(open + 1, close - open - 1);
    if (tag != "NULL")
      out.insert(tag);
  }
  return out;
}

// Dynamic tags with their values as llvm-readelf prints them ("0x8000",
// "56 (bytes)", "Library soname: [x]"); the last of a repeated tag.
std::map<std::string, std::string> tag_values(const std::string& file) {
  std::map<std::string, std::string> out;
  for (const std::string& l : lines(readelf({"-d"}, file))) {
    size_t open = l.find('(');
    size_t close = l.find(')', open);
    if (l.find("0x") == std::string::npos || open == std::string::npos || close == std::string::npos)
      continue;
    size_t value = l.find_first_not_of(' ', close + 1);
    out[l.substr(open + 1, close - open - 1)] = value == std::string::npos ? "" : l.substr(value);
  }
  return out;
}

uint32_t number(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 0)); }

// Allocated sections as name -> {address, size}.
std::map<std::string, std::pair<uint32_t, uint32_t>> section_spans(const std::string& file) {
  std::map<std::string, std::pair<uint32_t, uint32_t>> out;
  for (const std::string& l : lines(readelf({"-S"}, file))) {
    size_t close = l.find(']');
    if (l.find('[') == std::string::npos || close == std::string::npos)
      continue;
    std::istringstream fields(l.substr(close + 1));
    std::string name, type, address, offset, size;
    if (fields >> name >> type >> address >> offset >> size && address.size() == 8)
      out[name] = {number("0x" + address), number("0x" + size)};
  }
  return out;
}

// Version definitions as "index name".
std::vector<std::string> version_definitions(const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& l : lines(readelf({"-V"}, file))) {
    size_t index = l.find("Index: ");
    size_t name = l.find("Name: ");
    if (index != std::string::npos && name != std::string::npos)
      out.push_back(l.substr(index + 7, l.find(' ', index + 7) - index - 7) + " " + l.substr(name + 6));
  }
  return out;
}

struct shared_case {
  const char* object;   // the position-independent input
  const char* script;   // its version script
  const char* soname;
  const char* lld;      // ld.lld-19's shared object of it
};

class OflLinkShared : public ::testing::TestWithParam<std::pair<shared_case, const char*>> {};

TEST_P(OflLinkShared, ReadsBackLikeLldsSharedObject) {
  const shared_case& c = GetParam().first;
  std::string order = GetParam().second;
  ScratchDir dir;
  std::string out = dir.file("lib.so");
  std::string lld = fixture(std::string(c.lld) + "_" + order + ".so");
  CommandResult linked = run_command({ofl_tool("ofl-link"), "-shared", std::string("--soname=") + c.soname,
                                      "--version-script", source(c.script), "--hash-style=both", "-o", out,
                                      fixture(std::string(c.object) + "_" + order + ".o")});
  ASSERT_EQ(linked.status, 0) << linked.err;

  // The same named dynamic symbols and versions; ours add one absolute
  // symbol per version node, named as the version.
  std::set<std::string> ours = dynamic_symbols(out);
  std::set<std::string> theirs = dynamic_symbols(lld);
  for (const std::string& s : theirs) EXPECT_TRUE(ours.count(s)) << "missing: " << s;
  for (const std::string& s : ours)
    if (!theirs.count(s))
      EXPECT_NE(s.find(" OBJECT GLOBAL 0 defined"), std::string::npos) << "extra: " << s;
  EXPECT_FALSE(ours.empty());

  EXPECT_EQ(tag_names(out), tag_names(lld));
  EXPECT_EQ(version_definitions(out), version_definitions(lld));

  // Both hash tables lead to every defined dynamic symbol.
  std::set<std::string> defined;
  for (const std::string& s : ours)
    if (s.find(" defined") != std::string::npos)
      defined.insert(s.substr(0, s.find(' ')));
  EXPECT_EQ(hashed_names(out, ".hash"), defined);
  EXPECT_EQ(hashed_names(out, ".gnu.hash"), defined);

  // ld.lld-19 takes it as an input.
  std::string program = dir.file("program");
  CommandResult used = run_command({"ld.lld-19", "-e", "start", "-o", program, fixture("user_" + order + ".o"), out});
  ASSERT_EQ(used.status, 0) << used.err;
  std::set<std::string> needed = dynamic_symbols(program);
  EXPECT_TRUE(needed.count(std::string("add1") + (std::string(c.script) == "lib.map" ? "@V1" : "") +
                           " FUNC GLOBAL 0 undefined"))
      << "the program's reference takes the library's version";
  EXPECT_NE(readelf({"-d"}, program).find("[" + std::string(c.soname) + "]"), std::string::npos);
}

const shared_case versions{"lib", "lib.map", "libdyn.so", "lld_versions"};
const shared_case plain{"plain", "plain.map", "libplain.so", "lld_plain"};

INSTANTIATE_TEST_SUITE_P(Cases, OflLinkShared,
                         ::testing::Values(std::make_pair(versions, "le"), std::make_pair(versions, "be"),
                                           std::make_pair(plain, "le")),
                         [](const auto& info) { return std::string(info.param.first.lld) + "_" + info.param.second; });

// One hash style alone: only its section and tag.
TEST(OflLinkShared, HashStyleChoosesTheTables) {
  ScratchDir dir;
  for (const char* style : {"sysv", "gnu"}) {
    std::string out = dir.file(std::string(style) + ".so");
    CommandResult linked = run_command(
        {ofl_tool("ofl-link"), "-shared", std::string("--hash-style=") + style, "-o", out, fixture("plain_le.o")});
    ASSERT_EQ(linked.status, 0) << linked.err;
    std::set<std::string> tags = tag_names(out);
    bool sysv = std::string(style) == "sysv";
    EXPECT_EQ(tags.count("HASH"), sysv ? 1u : 0u) << style;
    EXPECT_EQ(tags.count("GNU_HASH"), sysv ? 0u : 1u) << style;
    std::set<std::string> found = hashed_names(out, sysv ? ".hash" : ".gnu.hash");
    for (const char* name : {"add1", "twice", "helper", "table", "counter"})
      EXPECT_TRUE(found.count(name)) << style << ": " << name;
  }
}

// Refusals: no output, a message, status 1.
TEST(OflLinkShared, RefusesWhatItCannotMake) {
  ScratchDir dir;
  std::string bad_script = dir.file("bad.map");
  {
    std::ofstream(bad_script) << "V1 { global: add1 local: *; };\n";
  }
  struct refusal {
    std::vector<std::string> args;
    const char* text;
  };
  const refusal cases[] = {
      {{"-shared", "-r"}, "-shared and -r"},
      {{"-pie"}, "-pie"},
      {{"-shared", "--version-script", bad_script}, "missing ';'"},
      {{"-shared", "--version-script", dir.file("missing.map")}, "cannot read the version script"},
  };
  for (const refusal& c : cases) {
    std::string out = dir.file("out.so");
    std::vector<std::string> argv{ofl_tool("ofl-link"), "-o", out};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(fixture("plain_le.o"));
    CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.text;
  }
}

// A library that leaves references for its users (functions through the
// PLT, data through the GOT, __tls_get_addr), beside ld.lld-19's from the
// same objects: the link succeeds, the same dynamic symbols and tags, both
// hash tables find every definition although undefined symbols sit between
// the hashed ones, DT_REL/DT_RELSZ span exactly the relocations before the
// PLT's (DT_JMPREL), and DT_PLTGOT leads to the GOT's reserved words.
// --no-undefined and -z defs refuse the references.
TEST(OflLinkShared, LeavesTheLibrarysReferencesOpenLikeLld) {
  ScratchDir dir;
  std::string objects = std::string(ARM_PROGRAM_DIR) + "/link/dso_armv5te_";
  std::string out = dir.file("libdso.so");
  std::string lld = objects + "lib.lld.so";
  CommandResult linked = run_command(
      {ofl_tool("ofl-link"), "-shared", "--soname=libdso.so", "-o", out, objects + "lib.o", objects + "thumb.o"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.err, "");

  std::set<std::string> ours = dynamic_symbols(out);
  EXPECT_EQ(ours, dynamic_symbols(lld));
  EXPECT_TRUE(ours.count("host_value NOTYPE GLOBAL 0 undefined"));
  EXPECT_EQ(tag_names(out), tag_names(lld));
  // .hash chains every dynamic symbol, .gnu.hash only the definitions.
  std::set<std::string> named, defined;
  for (const std::string& sym : ours) {
    named.insert(sym.substr(0, sym.find(' ')));
    if (sym.find(" defined") != std::string::npos)
      defined.insert(sym.substr(0, sym.find(' ')));
  }
  EXPECT_EQ(hashed_names(out, ".hash"), named);
  EXPECT_EQ(hashed_names(out, ".gnu.hash"), defined);

  std::map<std::string, std::string> tags = tag_values(out);
  std::map<std::string, std::pair<uint32_t, uint32_t>> sections = section_spans(out);
  ASSERT_TRUE(sections.count(".rel.dyn") && sections.count(".rel.plt") && sections.count(".got"));
  EXPECT_EQ(number(tags["REL"]), sections[".rel.dyn"].first);
  EXPECT_EQ(number(tags["RELSZ"]), sections[".rel.dyn"].second);
  EXPECT_EQ(number(tags["RELSZ"]), number(tag_values(lld)["RELSZ"]));
  EXPECT_EQ(number(tags["JMPREL"]), sections[".rel.plt"].first);
  EXPECT_LE(number(tags["REL"]) + number(tags["RELSZ"]), number(tags["JMPREL"]));
  EXPECT_EQ(tags["RELCOUNT"], tag_values(lld)["RELCOUNT"]);
  EXPECT_EQ(number(tags["PLTGOT"]), sections[".got"].first);
  CommandResult got = run_command({"llvm-objdump-19", "-s", "-j", ".got", out});
  char first_word[32];
  uint32_t dynamic = sections[".dynamic"].first;
  std::snprintf(first_word, sizeof first_word, " %02x%02x%02x%02x ", dynamic & 0xff, (dynamic >> 8) & 0xff,
                (dynamic >> 16) & 0xff, dynamic >> 24);
  EXPECT_NE(got.out.find(first_word), std::string::npos) << "reserved word 0 is .dynamic's address:\n" << got.out;

  for (const char* refusal : {"--no-undefined", "-zdefs"}) {
    std::string refused = dir.file("refused.so");
    CommandResult r =
        run_command({ofl_tool("ofl-link"), "-shared", refusal, "-o", refused, objects + "lib.o", objects + "thumb.o"});
    EXPECT_EQ(r.status, 1) << refusal;
    EXPECT_NE(r.err.find("undefined reference to `host_value'"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(refused)) << refusal;
  }
}

}  // namespace

namespace {

// An executable linked against ld.lld-19's shared object, beside ld.lld's
// own link of the same inputs: the same dynamic symbols with their versions,
// the same tags, the same version needs.
TEST(OflLinkSharedInputs, ProgramLinksLikeLlds) {
  ScratchDir dir;
  for (const char* order : {"le", "be"}) {
    std::string library = fixture(std::string("lld_versions_") + order + ".so");
    std::string user = fixture(std::string("user_") + order + ".o");
    std::string ours = dir.file(std::string("ofl_") + order);
    std::string theirs = dir.file(std::string("lld_") + order);
    CommandResult linked = run_command({ofl_tool("ofl-link"), "-e", "start", "-o", ours, user, library, library});
    ASSERT_EQ(linked.status, 0) << linked.err;
    ASSERT_EQ(run_command({"ld.lld-19", "-e", "start", "-o", theirs, user, library}).status, 0);
    EXPECT_EQ(dynamic_symbols(ours), dynamic_symbols(theirs)) << order;
    EXPECT_EQ(tag_names(ours), tag_names(theirs)) << order;
    std::string needs = readelf({"-V"}, ours);
    for (const char* text : {"File: libdyn.so", "Name: V1", "Name: V2"})
      EXPECT_NE(needs.find(text), std::string::npos) << order << ": " << text;
    std::string tags = readelf({"-d"}, ours);
    EXPECT_EQ(tags.find("NEEDED"), tags.rfind("NEEDED")) << "a shared object named twice is needed once";
  }
}

// --as-needed: a shared object whose definitions nobody uses gets no
// DT_NEEDED entry; without it every shared input is needed.
TEST(OflLinkSharedInputs, AsNeededLeavesUnusedObjectsOut) {
  ScratchDir dir;
  std::string user = fixture("user_le.o");
  std::string used = fixture("lld_versions_le.so");
  std::string unused = fixture("lld_plain_le.so");
  struct row {
    std::vector<std::string> args;
    bool plain_needed;
  };
  const row rows[] = {
      {{user, used, unused}, true},
      {{user, used, "--as-needed", unused}, false},
      {{user, "--as-needed", used, unused, "--no-as-needed"}, false},
  };
  for (const row& r : rows) {
    std::string out = dir.file("program");
    std::vector<std::string> argv{ofl_tool("ofl-link"), "-e", "start", "-o", out};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    CommandResult linked = run_command(argv);
    ASSERT_EQ(linked.status, 0) << linked.err;
    std::string tags = readelf({"-d"}, out);
    EXPECT_NE(tags.find("[libdyn.so]"), std::string::npos);
    EXPECT_EQ(tags.find("[libplain.so]") != std::string::npos, r.plain_needed) << tags;
  }
}

// A shared object's version entry naming a version it does not define is
// refused with the input's name; nothing is written.
TEST(OflLinkSharedInputs, RefusesVersionsTheObjectLacks) {
  ScratchDir dir;
  std::string library = fixture("lld_versions_le.so");
  std::string headers = readelf({"-S"}, library);
  size_t line = headers.find(".gnu.version ");
  ASSERT_NE(line, std::string::npos);
  std::istringstream fields(headers.substr(line));
  std::string name, type, address, offset;
  fields >> name >> type >> address >> offset;
  std::string damaged = dir.file("libdamaged.so");
  std::filesystem::copy_file(library, damaged);
  {
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(std::stoul(offset, nullptr, 16) + 2));  // entry 1
    const char bad[2] = {9, 0};  // version 9 of 3
    f.write(bad, 2);
  }
  std::string out = dir.file("program");
  CommandResult r = run_command({ofl_tool("ofl-link"), "-e", "start", "-o", out, fixture("user_le.o"), damaged});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("invalid version 9 (max 3)"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace

namespace {

// The PT_GNU_STACK flags llvm-readelf-19 -l prints ("RW", "RWE"), "" when
// there is no such segment.
std::string stack_flags(const std::string& file) {
  for (const std::string& l : lines(readelf({"-l"}, file))) {
    std::istringstream fields(l);
    std::string type, offset, address, physical, file_size, memory_size, flags;
    if (fields >> type >> offset >> address >> physical >> file_size >> memory_size >> flags && type == "GNU_STACK")
      return flags;
  }
  return "";
}

struct z_outcome {
  std::string flags, flags_1, stack;
  bool operator==(const z_outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const z_outcome& o) {
  return os << "FLAGS [" << o.flags << "] FLAGS_1 [" << o.flags_1 << "] GNU_STACK [" << o.stack << "]";
}

// -z keywords beside ld.lld-19's: DT_FLAGS, DT_FLAGS_1 and PT_GNU_STACK of a
// shared object and of a program using one, from the same inputs.
TEST(OflLinkZKeywords, FlagsAndStackLikeLld) {
  using outcome = z_outcome;
  struct row {
    std::vector<std::string> z;
    bool shared;
    outcome ours;
    std::optional<outcome> lld;  // where ld.lld differs
  };
  // "-": no such tag; "": the tag with no flag set.
  const row rows[] = {
      {{}, true, {"-", "-", "RW"}, {}},
      {{"now"}, true, {"BIND_NOW", "NOW", "RW"}, {}},
      {{"now", "lazy"}, true, {"-", "-", "RW"}, {}},
      {{"origin"}, true, {"ORIGIN", "ORIGIN", "RW"}, {}},
      {{"nodelete"}, true, {"-", "NODELETE", "RW"}, {}},
      {{"nodlopen"}, true, {"-", "NOOPEN", "RW"}, {}},
      {{"initfirst"}, true, {"-", "INITFIRST", "RW"}, {}},
      {{"interpose"}, true, {"-", "INTERPOSE", "RW"}, {}},
      {{"nodefaultlib"}, true, {"-", "NODEFLIB", "RW"}, {}},
      {{"global"}, true, {"-", "GLOBAL", "RW"}, {}},
      {{"now", "origin", "nodelete"}, true, {"ORIGIN BIND_NOW", "NOW NODELETE ORIGIN", "RW"}, {}},
      // ld.lld knows neither: it warns and sets nothing.
      {{"nodump"}, true, {"-", "NODUMP", "RW"}, outcome{"-", "-", "RW"}},
      {{"loadfltr"}, true, {"-", "LOADFLTR", "RW"}, outcome{"-", "-", "RW"}},
      {{"execstack"}, true, {"-", "-", "RWE"}, {}},
      {{"execstack", "noexecstack"}, true, {"-", "-", "RW"}, {}},
      {{"combreloc"}, true, {"-", "-", "RW"}, {}},
      {{"now"}, false, {"BIND_NOW", "NOW", "RW"}, {}},
      {{"origin", "interpose"}, false, {"ORIGIN", "ORIGIN INTERPOSE", "RW"}, {}},
      // Not deleting, not opening and initialising first mean nothing to a
      // program: this linker clears them (an empty DT_FLAGS_1 stays when
      // nothing else was set), ld.lld keeps them.
      {{"nodelete"}, false, {"-", "", "RW"}, outcome{"-", "NODELETE", "RW"}},
      {{"nodlopen", "initfirst", "now"},
       false,
       {"BIND_NOW", "NOW", "RW"},
       outcome{"BIND_NOW", "NOW INITFIRST NOOPEN", "RW"}},
  };
  ScratchDir dir;
  auto link = [&](const std::string& tool, const row& r, const std::string& out) {
    std::vector<std::string> argv{tool, "-o", out};
    for (const std::string& z : r.z) argv.insert(argv.end(), {"-z", z});
    if (r.shared)
      argv.insert(argv.end(), {"-shared", fixture("plain_le.o")});
    else
      argv.insert(argv.end(), {"-e", "start", fixture("user_le.o"), fixture("lld_versions_le.so")});
    CommandResult linked = run_command(argv);
    EXPECT_EQ(linked.status, 0) << tool << ": " << linked.err;
    std::map<std::string, std::string> tags = tag_values(out);
    auto flags = [&](const char* tag) {
      auto found = tags.find(tag);
      return found == tags.end() ? std::string("-") : found->second.erase(found->second.find_last_not_of(' ') + 1);
    };
    return outcome{flags("FLAGS"), flags("FLAGS_1"), stack_flags(out)};
  };
  for (const row& r : rows) {
    std::string what = (r.shared ? "shared" : "program");
    for (const std::string& z : r.z) what += " -z " + z;
    EXPECT_EQ(link(ofl_tool("ofl-link"), r, dir.file("ours")), r.ours) << what;
    EXPECT_EQ(link("ld.lld-19", r, dir.file("theirs")), r.lld.value_or(r.ours)) << what;
  }
}

}  // namespace

namespace {

// Filter and audit entries of ".dynamic" in order, as "TAG name":
// llvm-readelf-19 names FILTER and AUXILIARY with their library; AUDIT and
// DEPAUDIT (which it does not name) are found in the ".dynstr" dump.
std::vector<std::string> filter_entries(const std::string& file) {
  std::map<uint32_t, std::string> strings;
  for (const std::string& l : lines(readelf({"-p", ".dynstr"}, file))) {
    size_t open = l.find('['), close = l.find(']');
    if (open != std::string::npos && close != std::string::npos && close + 2 < l.size())
      strings[number("0x" + l.substr(l.find_first_not_of(' ', open + 1), close - open - 1))] = l.substr(close + 2);
  }
  std::vector<std::string> out;
  for (const std::string& l : lines(readelf({"-d"}, file))) {
    std::istringstream fields(l);
    std::string tag, kind, value;
    if (!(fields >> tag >> kind))
      continue;
    if (kind == "(FILTER)" || kind == "(AUXILIARY)")
      out.push_back(kind.substr(1, kind.size() - 2) + " " + l.substr(l.find('[') + 1, l.rfind(']') - l.find('[') - 1));
    else if ((tag == "0x6ffffefc" || tag == "0x6ffffefb") && fields >> value)
      out.push_back((tag == "0x6ffffefc" ? "AUDIT " : "DEPAUDIT ") + strings[number(value)]);
  }
  return out;
}

// --filter (-F), --auxiliary (-f), --audit and --depaudit (-P): one entry
// each, auxiliary filters in command-line order, audit names joined with
// ':'; filters and auxiliary filters as ld.lld-19 writes them (which has no
// audit options), refused without -shared by both.
TEST(OflLinkFilters, FilterAndAuditEntries) {
  struct row {
    std::vector<std::string> args;
    bool shared;
    std::vector<std::string> entries;
    bool lld;  // ld.lld-19 takes the options too
  };
  const row rows[] = {
      {{"-F", "libf.so"}, true, {"FILTER libf.so"}, true},
      {{"--filter=libf.so", "-f", "liba1.so", "--auxiliary", "liba2.so"},
       true,
       {"FILTER libf.so", "AUXILIARY liba1.so", "AUXILIARY liba2.so"},
       true},
      {{"--auxiliary=liba.so"}, true, {"AUXILIARY liba.so"}, true},
      {{"--audit", "a1.so", "--audit=a2.so", "-P", "d1.so", "--depaudit", "d2.so"},
       true,
       {"AUDIT a1.so:a2.so", "DEPAUDIT d1.so:d2.so"},
       false},
      {{"--audit", "a.so"}, false, {"AUDIT a.so"}, false},
  };
  ScratchDir dir;
  for (const row& r : rows) {
    std::string what;
    for (const std::string& a : r.args) what += a + " ";
    std::vector<std::string> inputs =
        r.shared ? std::vector<std::string>{"-shared", fixture("plain_le.o")}
                 : std::vector<std::string>{"-e", "start", fixture("user_le.o"), fixture("lld_versions_le.so")};
    std::vector<std::string> tools{ofl_tool("ofl-link")};
    if (r.lld)
      tools.push_back("ld.lld-19");
    for (const std::string& tool : tools) {
      std::string out = dir.file("out");
      std::vector<std::string> argv{tool, "-o", out};
      argv.insert(argv.end(), r.args.begin(), r.args.end());
      argv.insert(argv.end(), inputs.begin(), inputs.end());
      CommandResult linked = run_command(argv);
      ASSERT_EQ(linked.status, 0) << tool << " " << what << linked.err;
      EXPECT_EQ(filter_entries(out), r.entries) << tool << " " << what;
    }
  }
  for (const char* option : {"-F", "-f"}) {
    std::string out = dir.file("program");
    for (const std::string& tool : {ofl_tool("ofl-link"), std::string("ld.lld-19")}) {
      CommandResult r = run_command(
          {tool, option, "libf.so", "-e", "start", "-o", out, fixture("user_le.o"), fixture("lld_versions_le.so")});
      EXPECT_NE(r.status, 0) << tool << " " << option;
      EXPECT_FALSE(std::filesystem::exists(out)) << tool << " " << option;
    }
  }
}

}  // namespace

namespace {

// The header words of ".gnu.hash" and ".hash" as llvm-readelf-19 prints them.
std::map<std::string, uint32_t> hash_headers(const std::string& file) {
  std::map<std::string, uint32_t> out;
  std::string table;
  for (const std::string& l : lines(readelf({"--hash-table", "--gnu-hash-table"}, file))) {
    if (l.find("HashTable {") != std::string::npos)
      table = l.find("Gnu") != std::string::npos ? "gnu " : "sysv ";
    size_t colon = l.find(':');
    if (colon == std::string::npos || l.find('[') != std::string::npos)
      continue;
    size_t name = l.find_first_not_of(' ');
    out[table + l.substr(name, colon - name)] = number(l.substr(colon + 2));
  }
  return out;
}

// Hash tables for a growing number of exported symbols (a version script
// keeps the rest local): the bucket count is the table's count at or below
// the symbols, at least two for ".gnu.hash" (one in its empty form); one
// bloom word (shift 5) for up to five hashed symbols, two (shift 6) for
// six; the hashed symbols last; and the symbols they find are ld.lld-19's.
TEST(OflLinkShared, HashTableSizesFollowTheExportedSymbols) {
  struct row {
    std::vector<std::string> exported;
    uint32_t gnu_buckets, mask_words, shift, sysv_buckets;
  };
  const row rows[] = {
      {{}, 1, 1, 0, 1},
      {{"add1"}, 2, 1, 5, 1},
      {{"add1", "twice"}, 2, 1, 5, 1},
      {{"add1", "twice", "helper", "table"}, 3, 1, 5, 3},
      {{"add1", "twice", "helper", "table", "counter", "old_scale"}, 3, 2, 6, 3},
  };
  ScratchDir dir;
  for (const row& r : rows) {
    std::string script = dir.file("exports.map");
    {
      std::ofstream map(script);
      map << "{ global: ";
      for (const std::string& name : r.exported) map << name << "; ";
      map << "local: *; };\n";
    }
    std::string ours = dir.file("ours.so"), theirs = dir.file("theirs.so");
    std::string what = std::to_string(r.exported.size()) + " exported";
    for (const std::string& tool : {ofl_tool("ofl-link"), std::string("ld.lld-19")}) {
      CommandResult linked = run_command({tool, "-shared", "--hash-style=both", "--version-script", script, "-o",
                                          tool == "ld.lld-19" ? theirs : ours, fixture("plain_le.o")});
      ASSERT_EQ(linked.status, 0) << tool << " " << what << ": " << linked.err;
    }
    std::map<std::string, uint32_t> header = hash_headers(ours);
    EXPECT_EQ(header["gnu Num Buckets"], r.gnu_buckets) << what;
    EXPECT_EQ(header["gnu Num Mask Words"], r.mask_words) << what;
    EXPECT_EQ(header["gnu Shift Count"], r.shift) << what;
    EXPECT_EQ(header["sysv Num Buckets"], r.sysv_buckets) << what;
    // Without hashed symbols the empty form's index is 1.
    EXPECT_EQ(header["gnu First Hashed Symbol Index"],
              r.exported.empty() ? 1 : header["sysv Num Chains"] - r.exported.size())
        << what;
    std::set<std::string> found = hashed_names(ours, ".gnu.hash");
    EXPECT_EQ(found, std::set<std::string>(r.exported.begin(), r.exported.end())) << what;
    EXPECT_EQ(found, hashed_names(theirs, ".gnu.hash")) << what;
  }
}

}  // namespace

namespace {

// A --defsym symbol is exported from a shared object, as ld.lld-19's is.
TEST(OflLinkShared, DefsymIsExportedLikeLld) {
  ScratchDir dir;
  std::string ours = dir.file("ours.so"), theirs = dir.file("theirs.so");
  for (const std::string& tool : {ofl_tool("ofl-link"), std::string("ld.lld-19")}) {
    CommandResult linked = run_command(
        {tool, "-shared", "--defsym", "answer=42", "-o", tool == "ld.lld-19" ? theirs : ours, fixture("plain_le.o")});
    ASSERT_EQ(linked.status, 0) << tool << ": " << linked.err;
  }
  std::set<std::string> symbols = dynamic_symbols(ours);
  EXPECT_TRUE(symbols.count("answer NOTYPE GLOBAL 0 defined"));
  EXPECT_EQ(symbols, dynamic_symbols(theirs));
}

}  // namespace
