// ofl-link, the linker front end over the object-file library: link errors
// and which archive members a link pulls, against ld.lld-19.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

namespace {

std::string fixture(const std::string& name) { return std::string(ARM_PROGRAM_DIR) + "/link/" + name; }

std::vector<std::string> lines(const std::string& text) { return nonempty_lines(text); }

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> out = lines(text);
  std::sort(out.begin(), out.end());
  return out;
}

CommandResult link(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ofl_tool("ofl-link")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

struct link_error_case {
  const char* name;
  std::vector<std::string> inputs;
  std::vector<std::string> options;
  std::string message;  // expected on standard error, after the program name
};

void PrintTo(const link_error_case& c, std::ostream* os) { *os << c.name; }

class LinkErrors : public ::testing::TestWithParam<link_error_case> {};

TEST_P(LinkErrors, FailWithTheMessageAndNoOutput) {
  const link_error_case& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> args{"-o", dir.file("out.elf")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  for (const std::string& input : c.inputs) args.push_back(fixture(input));
  CommandResult r = link(args);
  EXPECT_EQ(r.status, 1) << r.err;
  std::string expected = "ofl-link: ";
  expected += c.message;
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.elf"));
}

// The output is written in place: a link whose output is one of its inputs
// is refused before anything is written, and the input stays as it was.
TEST(OflLink, RefusesAnOutputThatIsAnInput) {
  ScratchDir dir;
  std::string object = read_file(fixture("dup_a.o"));
  std::string input = dir.write("a.o", object).string();
  CommandResult r = link({"-o", input, input});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would overwrite the input"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(input), object);
}

INSTANTIATE_TEST_SUITE_P(
    OflLink, LinkErrors,
    ::testing::Values(
        link_error_case{
            "Undefined", {"undefined.o"}, {}, fixture("undefined.o") + ": undefined reference to `missing'"},
        link_error_case{"UndefinedInRelocatableWithNoUndefined",
                        {"undefined.o"},
                        {"-r", "--no-undefined"},
                        fixture("undefined.o") + ": undefined reference to `missing'"},
        link_error_case{"DuplicateDefinition",
                        {"dup_a.o", "dup_b.o"},
                        {},
                        fixture("dup_b.o") + ": multiple definition of `twice'; " + fixture("dup_a.o") +
                            ": first defined here"},
        link_error_case{"NotAnObject", {"hello_angel.trace"}, {}, fixture("hello_angel.trace") + ": "},
        link_error_case{"ShortBranchOutOfRange",
                        {"short_branch.o"},
                        {"--section-start=.far=0x100000"},
                        fixture("short_branch.o") +
                            "(.text.start+0x0): relocation truncated to fit: R_ARM_THM_JUMP11 against `far_target'"},
        link_error_case{"IncompatibleAttributes",
                        {"dup_a.o", "hardfloat.o"},
                        {},
                        "error: " + fixture("hardfloat.o") + " uses VFP register arguments"},
        // Read by the generic ELF vector, whose relocations nothing can apply.
        link_error_case{"RelocationsOfAnotherMachine",
                        {"../elf/other_i386.o"},
                        {},
                        fixture("../elf/other_i386.o") + ": Relocations in generic ELF (EM: 3)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The archive members a newlib program pulls (archives searched as a
// group) are those ld.lld-19 --trace lists, and nothing stays undefined.
TEST(OflLink, PullsTheArchiveMembersLdLldPulls) {
  ScratchDir dir;
  std::vector<std::string> args{"--trace", "-o", dir.file("hello.elf")};
  for (const std::string& input : lines(read_file(fixture("hello_angel.inputs")))) args.push_back(input);
  CommandResult r = link(args);
  EXPECT_EQ(r.err.find("undefined reference"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("multiple definition"), std::string::npos) << r.err;
  EXPECT_EQ(sorted_lines(r.out), sorted_lines(read_file(fixture("hello_angel.trace"))));
}

// Every program of the test build, linked again by ofl-link from the same
// inputs, takes the same archive members as its ld.lld link and runs under
// armsim exactly as its ld.lld twin: the same standard output and exit
// status. The line-lookup fixtures mostly end in an endless loop instead of
// an exit: they are compared by their debugging lines instead, llvm-addr2line's
// answers for every address of their line tables being the twin's. A
// program with a linker script of its own gets the front end's
// options that give the same layout (a program whose script ofl-link could
// not express would be left out). Programs linked with --build-id keep it.
struct script_options {
  const char* script;                // file name of the program's linker script
  std::vector<std::string> options;  // the same layout through ofl-link
};

const std::vector<script_options>& known_scripts() {
  static const std::vector<script_options> scripts = {
      {"rawzero.ld", {"--section-start=.text=0"}},
      {"workload.ld", {"-e", "start", "--section-start=.far_text=0x40000"}},
      {"kernels_image.ld", {"-e", "start"}},
      {"load_address.ld", {"--section-start=.data=0x40000", "--section-load=.data=0x30000"}},
  };
  return scripts;
}

// The ofl-link arguments of a program (its ld.lld link's inputs), or none
// when its layout cannot be given.
bool relink_arguments(const std::string& program, std::vector<std::string>* args) {
  std::vector<std::string> inputs = lines(read_file(program + ".inputs"));
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == "-T" && i + 1 < inputs.size()) {
      std::string script = std::filesystem::path(inputs[++i]).filename().string();
      auto known = std::find_if(known_scripts().begin(), known_scripts().end(),
                                [&](const script_options& s) { return script == s.script; });
      if (known == known_scripts().end())
        return false;
      args->insert(args->end(), known->options.begin(), known->options.end());
    } else {
      args->push_back(inputs[i]);
    }
  }
  return true;
}

// Full paths of the programs, without ".elf".
std::vector<std::string> relinkable_programs() {
  std::vector<std::string> programs;
  for (const std::string& root : {std::string(ARM_PROGRAM_DIR), std::string(ARMSIM_BINARY_DIR) + "/tests/programs",
                                  std::string(ARMSIM_BINARY_DIR) + "/examples"}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::string file = it->path().string();
      const std::string suffix = ".elf.inputs";
      if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      std::string program = file.substr(0, file.size() - std::string(".inputs").size());
      std::vector<std::string> args;
      if (relink_arguments(program, &args))
        programs.push_back(program.substr(0, program.size() - 4));
    }
  }
  std::sort(programs.begin(), programs.end());
  programs.erase(std::unique(programs.begin(), programs.end()), programs.end());
  return programs;
}

// A test name from a program's path: the directories below the build's
// program roots and the name, with '_' between.
std::string program_test_name(const std::string& path) {
  std::string name = path;
  for (const std::string& root : {std::string(ARM_PROGRAM_DIR) + "/", std::string(ARMSIM_BINARY_DIR) + "/"})
    if (name.rfind(root, 0) == 0) {
      name.erase(0, root.size());
      break;
    }
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

class RelinkedPrograms : public ::testing::TestWithParam<std::string> {};

TEST_P(RelinkedPrograms, RunAsTheirLdLldTwins) {
  const std::string program = GetParam() + ".elf";
  ScratchDir dir;
  std::string relinked = dir.file("relinked.elf");
  std::vector<std::string> args{"--trace", "-o", relinked};
  ASSERT_TRUE(relink_arguments(program, &args));
  CommandResult linked = link(args);
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(sorted_lines(linked.out), sorted_lines(read_file(program + ".trace")))
      << "the inputs and archive members ld.lld took";
  // Only the line-table fixtures' own directory: a checkout path may hold "/lines/" too.
  if (program.rfind(std::string(ARM_PROGRAM_DIR) + "/lines/", 0) == 0) {
    CommandResult answers =
        run_command({"llvm-addr2line-19", "-f", "-i", "-e", relinked}, {.stdin_text = read_file(program + ".addrs")});
    EXPECT_FALSE(read_file(program + ".addrs").empty());
    EXPECT_EQ(answers.out, read_file(program + ".addr2line"));
    return;
  }
  CommandResult twin = run_armsim({program});
  CommandResult ours = run_armsim({relinked});
  EXPECT_EQ(ours.out, twin.out);
  EXPECT_EQ(ours.status, twin.status);
}

INSTANTIATE_TEST_SUITE_P(OflLink, RelinkedPrograms, ::testing::ValuesIn(relinkable_programs()),
                         [](const auto& info) { return program_test_name(info.param); });

std::vector<std::string> inputs_of(const std::string& program) {
  return lines(read_file(arm_program(program) + ".inputs"));
}

// ofl-link over a program's inputs, as its ld.lld link took them.
CommandResult link_inputs_of(const std::string& program, const std::string& out) {
  std::vector<std::string> args{"-o", out};
  for (const std::string& input : inputs_of(program)) args.push_back(input);
  return link(args);
}

// ARMv4T interworking without BLX goes through glue both ways, and a call
// 40 MB away through a long-branch veneer; the symbol table holds no strong
// undefined symbol and keeps its locals first (llvm-readelf checks).
TEST(OflLink, InterworkingAndFarCallsUseGlueAndStubs) {
  ScratchDir dir;
  std::string out = dir.file("free.elf");
  CommandResult linked = link_inputs_of("link_interwork_free", out);
  ASSERT_EQ(linked.status, 0) << linked.err;
  CommandResult symbols = run_command({"llvm-readelf-19", "--wide", "-s", out});
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  for (const char* name : {"__thumb_mul_from_arm", "__arm_add_from_thumb", "__thumb_call_from_arm", "__far_sub_veneer"})
    EXPECT_NE(symbols.out.find(name), std::string::npos) << name;
  for (const std::string& line : lines(symbols.out))
    EXPECT_FALSE(line.find(" GLOBAL ") != std::string::npos && line.find(" UND ") != std::string::npos) << line;
  EXPECT_EQ(symbols.err.find("warning"), std::string::npos) << symbols.err;
  CommandResult code = run_command({"llvm-objdump-19", "-d", out});
  EXPECT_EQ(code.out.find("\tblx\t"), std::string::npos) << "no BLX on ARMv4T";
  // An executable is demand-paged: each loadable segment lies in the file
  // at its address modulo the ARM page size (0x8000).
  int loads = 0;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-l", out}).out)) {
    std::istringstream fields(line);
    std::string type, offset, address, physical, file_size, memory_size;
    fields >> type >> offset >> address >> physical >> file_size >> memory_size;
    if (type != "LOAD")
      continue;
    ++loads;
    EXPECT_EQ(std::stoul(offset, nullptr, 16) % 0x8000, std::stoul(address, nullptr, 16) % 0x8000) << line;
    EXPECT_NE(line.find(" 0x8000"), std::string::npos) << line;
  }
  EXPECT_GE(loads, 1);
}

// A relocatable link of the program's objects, linked by ld.lld with the
// common layout, runs as the program does.
TEST(OflLink, RelocatableOutputRelinksWithLdLld) {
  ScratchDir dir;
  std::string partial = dir.file("partial.o");
  std::vector<std::string> args{"-r", "-o", partial};
  std::vector<std::string> objects;
  for (const std::string& input : inputs_of("link_interwork_v5te"))
    (input.size() > 2 && input.compare(input.size() - 2, 2, ".a") == 0 ? objects : args).push_back(input);
  ASSERT_EQ(objects.size(), 4u) << "libc, librdimon, libm, libgcc";
  // The crt0 stays out of the partial link, as a start-up file would.
  std::string crt0 = args[3];
  args.erase(args.begin() + 3);
  CommandResult linked = link(args);
  ASSERT_EQ(linked.status, 0) << linked.err;
  std::string relinked = dir.file("relinked.elf");
  std::vector<std::string> lld{
      "ld.lld-19", "-T",           std::string(ARMSIM_SOURCE_DIR) + "/tests/programs/support/arm.ld",
      "-o",        relinked,       crt0,
      partial,     "--start-group"};
  lld.insert(lld.end(), objects.begin(), objects.end());
  lld.push_back("--end-group");
  CommandResult second = run_command(lld);
  ASSERT_EQ(second.status, 0) << second.err;
  CommandResult twin = run_armsim({arm_program("link_interwork_v5te")});
  CommandResult ours = run_armsim({relinked});
  EXPECT_EQ(ours.out, twin.out);
  EXPECT_EQ(ours.status, twin.status);
}

// Each section group of a relocatable output, as "signature: members" with
// the members' names (relocation sections left out: the writer lists only
// the group's own sections), sorted.
std::vector<std::string> groups_of(const std::string& file) {
  CommandResult r = run_command({"llvm-readelf-19", "-g", file});
  std::vector<std::string> groups;
  for (const std::string& line : lines(r.out)) {
    size_t open = line.find("' [");
    if (line.rfind("COMDAT group section", 0) == 0 && open != std::string::npos) {
      groups.push_back(line.substr(open + 3, line.find(']', open + 3) - open - 3) + ":");
    } else if (!groups.empty() && line.rfind("   [", 0) == 0 && line.find("Index") == std::string::npos) {
      std::string name = line.substr(line.find(']') + 1);
      name.erase(0, name.find_first_not_of(' '));
      if (name.rfind(".rel", 0) != 0)
        groups.back() += " " + name;
    }
  }
  std::sort(groups.begin(), groups.end());
  return groups;
}

// A relocatable output keeps the input sections' names at address 0 and
// their section groups, as ld.lld -r does: two such outputs of C++ units
// that share a template and an inline function, linked by ld.lld, keep one
// copy of each group (the code is as big as the program's) and run the same.
TEST(OflLink, RelocatableOutputsKeepSectionGroups) {
  ScratchDir dir;
  std::vector<std::string> inputs = inputs_of("link_cxx");
  ASSERT_EQ(inputs.size(), 8u) << "crt0, two C++ units, initfini, four archives";
  std::string both = dir.file("both.o");
  std::string lld_both = dir.file("lld_both.o");
  CommandResult linked = link({"-r", "-o", both, inputs[1], inputs[2]});
  ASSERT_EQ(linked.status, 0) << linked.err;
  ASSERT_EQ(run_command({"ld.lld-19", "-r", "-o", lld_both, inputs[1], inputs[2]}).status, 0);
  std::vector<std::string> groups = groups_of(both);
  EXPECT_EQ(groups, groups_of(lld_both));
  EXPECT_GE(groups.size(), 2u);
  CommandResult headers = run_command({"llvm-readelf-19", "--wide", "-S", both});
  for (const std::string& line : lines(headers.out))
    if (line.find("] .") != std::string::npos) {
      std::istringstream fields(line.substr(line.find(']') + 1));
      std::string name, type, address;
      fields >> name >> type >> address;
      EXPECT_EQ(address, "00000000") << line;
    }

  std::vector<std::string> lld{"ld.lld-19",
                               "-T",
                               std::string(ARMSIM_SOURCE_DIR) + "/tests/programs/support/arm.ld",
                               "-o",
                               dir.file("relinked.elf"),
                               inputs[0]};
  for (int unit : {1, 2}) {
    std::string partial = dir.file("unit" + std::to_string(unit) + ".o");
    CommandResult one = link({"-r", "-o", partial, inputs[unit]});
    ASSERT_EQ(one.status, 0) << one.err;
    lld.push_back(partial);
  }
  lld.push_back(inputs[3]);
  lld.push_back("--start-group");
  lld.insert(lld.end(), inputs.begin() + 4, inputs.end());
  lld.push_back("--end-group");
  CommandResult second = run_command(lld);
  ASSERT_EQ(second.status, 0) << second.err;
  auto text_size = [](const std::string& file) {
    for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-S", file}).out))
      if (line.find(" .text ") != std::string::npos)
        return line;
    return std::string();
  };
  EXPECT_EQ(text_size(dir.file("relinked.elf")), text_size(arm_program("link_cxx")));
  CommandResult twin = run_armsim({arm_program("link_cxx")});
  CommandResult ours = run_armsim({dir.file("relinked.elf")});
  EXPECT_EQ(ours.out, twin.out);
  EXPECT_EQ(ours.status, twin.status);
}

// The file name an S-record header (S0) carries.
std::string header_name(const std::string& image) {
  for (std::string line : lines(image)) {
    if (line.rfind("S0", 0) != 0)
      continue;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::string name;
    for (size_t at = 8; at + 4 <= line.size(); at += 2)  // after count and address, before the checksum
      name += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
    return name;
  }
  return "";
}

// Images in the text formats link through the generic linker of their
// vectors (symbol input, link table, final link writing each section from its
// link orders): a program copied to S-records or Intel hex, linked again by
// ofl-link with every section kept at its address (--section-start) and the
// program's entry (-e), runs as the ELF program does. An S-record header
// names the output as given (its first 40 bytes), as llvm-objcopy's does.
TEST(OflLink, TextFormatImagesLinkThroughTheGenericLinker) {
  const std::string elf = arm_program("tf_prog");
  std::string entry;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "-h", elf}).out))
    if (line.find("Entry point address:") != std::string::npos)
      entry = line.substr(line.find("0x"));
  ASSERT_FALSE(entry.empty());
  CommandResult twin = run_armsim({elf});
  for (const char* format : {"srec", "symbolsrec", "ihex"}) {
    SCOPED_TRACE(format);
    ScratchDir dir;
    std::string image = dir.file(std::string("image.") + format);
    std::string linked = dir.file(std::string("linked.") + format);
    ASSERT_EQ(run_command({ofl_tool("ofl-copy"), "--target", format, elf, image}).status, 0);
    std::vector<std::string> args{"-e", entry, "-o", linked};
    int sections = 0;
    for (const std::string& line : lines(run_command({ofl_tool("ofl-dump"), "--sections", image}).out)) {
      std::istringstream fields(line);
      std::string index, name, size, address;
      fields >> index >> name >> size >> address;
      args.push_back("--section-start=" + name + "=0x" + address);
      ++sections;
    }
    EXPECT_GE(sections, 2) << "code and data apart";
    args.push_back(image);
    CommandResult result = link(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(linked).substr(0, 1), read_file(image).substr(0, 1)) << "the input's format";
    if (std::string(format) != "ihex")
      EXPECT_EQ(header_name(read_file(linked)), linked.substr(0, 40)) << "the header holds at most 40 bytes";
    CommandResult ours = run_armsim({linked});
    EXPECT_EQ(ours.out, twin.out);
    EXPECT_EQ(ours.status, twin.status);
  }
}

// "NAME ADDRESS SIZE" of each allocated section, in address order.
std::vector<std::string> allocated_sections(const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-S", file}).out)) {
    size_t close = line.find(']');
    if (line.find("  [") != 0 || close == std::string::npos || line.find("Nr]") != std::string::npos)
      continue;
    std::istringstream fields(line.substr(close + 1));
    std::string name, type, address, offset, size, entry_size, flags;
    fields >> name >> type >> address >> offset >> size >> entry_size >> flags;
    if (flags.find('A') != std::string::npos)
      out.push_back(address + " " + name + " " + size);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// "VIRTUAL PHYSICAL FILE-SIZE MEMORY-SIZE" of each program header of a type.
std::vector<std::string> segments(const std::string& file, const std::string& type) {
  std::vector<std::string> out;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "--wide", "-l", file}).out)) {
    std::istringstream fields(line);
    std::string kind, offset, address, physical, file_size, memory_size;
    fields >> kind >> offset >> address >> physical >> file_size >> memory_size;
    if (kind == type)
      out.push_back(address + " " + physical + " " + file_size + " " + memory_size);
  }
  return out;
}

// Zero-filled thread-local data (.tbss) is part of the thread-local template
// only: it takes no address room, so the sections after it start where
// ld.lld-19 starts them (where they would without it); the thread-local
// segment spans .tdata and .tbss; the thread-pointer offsets, bss bounds and
// end that the program prints are its twin's.
TEST(OflLink, ZeroFilledThreadLocalDataTakesNoAddressRoom) {
  ScratchDir dir;
  std::string out = dir.file("tls.elf");
  CommandResult linked = link_inputs_of("link_tls_layout", out);
  ASSERT_EQ(linked.status, 0) << linked.err;
  const std::string twin = arm_program("link_tls_layout");
  std::vector<std::string> sections = allocated_sections(out);
  EXPECT_EQ(sections, allocated_sections(twin));
  EXPECT_TRUE(std::any_of(sections.begin(), sections.end(),
                          [](const std::string& s) { return s.find(" .tbss ") != std::string::npos; }));
  EXPECT_EQ(segments(out, "TLS"), segments(twin, "TLS"));
  CommandResult theirs = run_armsim({twin});
  CommandResult ours = run_armsim({out});
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(ours.status, theirs.status);
}

// --section-load places a section's bytes apart from its run address (a
// script's AT): the loadable segment of .data and .bss runs at 0x40000 and
// is loaded at 0x30000, as in the ld.lld-19 twin linked with such a script,
// in both byte orders.
TEST(OflLink, SectionLoadAddressesApartFromRunAddresses) {
  for (const char* program : {"elf/load_address_le", "elf/load_address_be"}) {
    SCOPED_TRACE(program);
    ScratchDir dir;
    std::string out = dir.file("loaded.elf");
    std::vector<std::string> args{"-o", out};
    ASSERT_TRUE(relink_arguments(arm_program(program), &args));
    CommandResult linked = link(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    auto moved = [](const std::vector<std::string>& loads) {
      std::vector<std::string> out;
      for (const std::string& load : loads)
        if (load.rfind("0x00040000 0x00030000 ", 0) == 0)
          out.push_back(load);
      return out;
    };
    std::vector<std::string> ours = moved(segments(out, "LOAD"));
    EXPECT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours, moved(segments(arm_program(program), "LOAD")));
  }
}

// The build-id notes of a file as "OWNER SIZE TYPE" lines and the ids.
struct build_id_notes {
  std::vector<std::string> shapes;
  std::vector<std::string> ids;
};

build_id_notes notes_of(const std::string& file) {
  build_id_notes notes;
  for (const std::string& line : lines(run_command({"llvm-readelf-19", "-n", file}).out)) {
    std::istringstream fields(line);
    std::string first, second, third;
    fields >> first >> second >> third;
    if (third == "NT_GNU_BUILD_ID")
      notes.shapes.push_back(first + " " + second + " " + third);
    else if (first == "Build" && second == "ID:")
      notes.ids.push_back(third);
  }
  return notes;
}

// --build-id makes the note ld.lld-19 makes (owner GNU, NT_GNU_BUILD_ID, 20
// bytes for SHA-1, 16 for MD5, the bytes given for 0xHEX) in a PT_NOTE
// segment; a hash is the host's sha1sum/md5sum of the output as written
// with the description zeroed; none makes no note, an unknown style is
// refused.
TEST(OflLink, BuildIdNotesNameTheOutput) {
  struct row {
    const char* program;  // its ld.lld link took the same style
    const char* style;
    const char* tool;     // the host's hash tool, or null for given bytes
  };
  for (const row& r :
       {row{"elf/hello_le", "--build-id=sha1", "sha1sum"}, row{"elf/free_be_thumb", "--build-id=md5", "md5sum"}}) {
    SCOPED_TRACE(r.program);
    ScratchDir dir;
    std::string out = dir.file("with_id.elf");
    std::vector<std::string> args{"-o", out};
    ASSERT_TRUE(relink_arguments(arm_program(r.program), &args));
    ASSERT_NE(std::find(args.begin(), args.end(), r.style), args.end());
    CommandResult linked = link(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    build_id_notes ours = notes_of(out);
    EXPECT_EQ(ours.shapes, notes_of(arm_program(r.program)).shapes);
    ASSERT_EQ(ours.ids.size(), 1u);
    EXPECT_EQ(segments(out, "NOTE").size(), 1u);
    // The file with the description zeroed, hashed by the host's tool.
    std::string bytes = read_file(out);
    std::string id;
    for (size_t i = 0; i + 1 < ours.ids[0].size(); i += 2)
      id += static_cast<char>(std::stoi(ours.ids[0].substr(i, 2), nullptr, 16));
    size_t at = bytes.find(std::string("GNU", 4) + id);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 4, id.size(), std::string(id.size(), '\0'));
    std::string zeroed = dir.write("zeroed.elf", bytes).string();
    EXPECT_EQ(run_command({r.tool, zeroed}).out.substr(0, ours.ids[0].size()), ours.ids[0]);
  }
  ScratchDir dir;
  std::vector<std::string> inputs = inputs_of("elf/hello_le");
  auto with = [&](const std::string& style) {
    std::vector<std::string> args{style, "-o", dir.file("styled.elf")};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.erase(std::remove(args.begin(), args.end(), "--build-id=sha1"), args.end());
    return link(args);
  };
  ASSERT_EQ(with("--build-id=0x0123456789abcdef").status, 0);
  EXPECT_EQ(notes_of(dir.file("styled.elf")).ids, std::vector<std::string>{"0123456789abcdef"});
  EXPECT_EQ(notes_of(dir.file("styled.elf")).shapes, std::vector<std::string>{"GNU 0x00000008 NT_GNU_BUILD_ID"});
  ASSERT_EQ(with("--build-id=none").status, 0);
  EXPECT_TRUE(notes_of(dir.file("styled.elf")).shapes.empty());
  CommandResult bad = with("--build-id=sha256");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown --build-id style: sha256"), std::string::npos) << bad.err;
}

}  // namespace
