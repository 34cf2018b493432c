// One fuzz input as an ofl-link run: a mutated input file linked with a
// fixed good object that this driver builds (in the mutated file's byte
// order). Two kinds of run:
//
//   edit:   the input is a relocatable object (seeds: the test programs'
//           objects with exception frames, unwind indexes, stabs and
//           mergeable strings); the good object has the entry
//           __fuzz_start calling a weak "main", a mergeable string
//           section, an unwind-index entry and an exception frame; the
//           input's undefined names are defined (--defsym). Byte 0 of the
//           fuzz input picks the link's edits: bit 0 --gc-sections, bit 1
//           --eh-frame-hdr, bit 2 --no-merge, bit 3 a relocatable link
//           (-r), bit 4 the input before the good object on the command
//           line, bit 5 --fix-cortex-a8, bit 6 --vfp11-denorm-fix=vector,
//           bit 7 --be8.
//   shared: the input is a shared object (seeds: ld.lld-19 -shared
//           outputs); the good object calls, reads and takes the address
//           of names the seeds define (weak references, so that a mutated
//           object missing them still links; the names it leaves undefined
//           are defined as in edit runs). Byte 0: bit 0 -shared output
//           (else a dynamic executable), bits 1-2 the hash style (sysv,
//           gnu, both, default), bit 3 --as-needed, bit 4 -E, bit 5
//           --gc-sections.
//
// The rest of the fuzz input is the input file's bytes. Shared by the fuzz
// targets (which run the front end in-process) and the test that replays
// their regression inputs through the ofl-link program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace link_fuzz {

enum class kind { edit, shared };

// A small ELF relocatable object: sections with contents and REL
// relocations, symbols (locals first), written in either byte order.
struct object_builder {
  struct section {
    std::string name;
    uint32_t type, flags, align, link = 0, info = 0, entry_size = 0;
    std::vector<uint8_t> bytes;
  };
  struct symbol {
    std::string name;
    uint32_t value, size;
    uint8_t info;
    uint16_t section;  // 1-based index of a section above, or 0 (undefined)
  };
  struct relocation {
    uint32_t section, offset, symbol, type;  // section: 1-based; symbol: index in symbols (0 = null)
  };
  bool big = false;
  std::vector<section> sections;
  std::vector<symbol> symbols{{"", 0, 0, 0, 0}};
  std::vector<relocation> relocations;

  void put(std::vector<uint8_t>& out, size_t at, uint32_t value, int size) const {
    if (out.size() < at + size)
      out.resize(at + size, 0);
    for (int i = 0; i < size; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * (big ? size - 1 - i : i)));
  }
  void word(std::vector<uint8_t>& out, uint32_t value) const { put(out, out.size(), value, 4); }

  std::vector<uint8_t> write() const {
    // Sections: null, the given ones, a REL table for each that has
    // relocations, .symtab, .strtab, .shstrtab.
    std::vector<section> all = sections;
    const uint32_t symtab = static_cast<uint32_t>(all.size() + 1);
    std::vector<uint32_t> targets;
    for (uint32_t s = 1; s <= sections.size(); ++s)
      for (const relocation& r : relocations)
        if (r.section == s) {
          targets.push_back(s);
          break;
        }
    const uint32_t symtab_index = symtab + static_cast<uint32_t>(targets.size());
    for (uint32_t target : targets) {
      section rel{".rel" + sections[target - 1].name, 9, 0x40, 4, symtab_index, target, 8, {}};
      for (const relocation& r : relocations)
        if (r.section == target) {
          word(rel.bytes, r.offset);
          word(rel.bytes, r.symbol << 8 | r.type);
        }
      all.push_back(rel);
    }
    std::string names(1, '\0');
    section symbols_section{".symtab", 2, 0, 4, symtab_index + 1, 0, 16, {}};
    uint32_t first_global = static_cast<uint32_t>(symbols.size());
    for (uint32_t i = 0; i < symbols.size(); ++i) {
      const symbol& y = symbols[i];
      if (i > 0 && (y.info >> 4) != 0 && first_global == symbols.size())
        first_global = i;
      uint32_t name = 0;
      if (!y.name.empty()) {
        name = static_cast<uint32_t>(names.size());
        names += y.name;
        names += '\0';
      }
      std::vector<uint8_t>& b = symbols_section.bytes;
      size_t at = b.size();
      put(b, at, name, 4);
      put(b, at + 4, y.value, 4);
      put(b, at + 8, y.size, 4);
      put(b, at + 12, y.info, 1);
      put(b, at + 14, y.section, 2);
    }
    symbols_section.info = first_global;
    all.push_back(symbols_section);
    all.push_back({".strtab", 3, 0, 1, 0, 0, 0, std::vector<uint8_t>(names.begin(), names.end())});
    std::string section_names(1, '\0');
    std::vector<uint32_t> name_at;
    all.push_back({".shstrtab", 3, 0, 1, 0, 0, 0, {}});
    for (const section& s : all) {
      name_at.push_back(static_cast<uint32_t>(section_names.size()));
      section_names += s.name;
      section_names += '\0';
    }
    all.back().bytes.assign(section_names.begin(), section_names.end());

    std::vector<uint8_t> out(52, 0);
    std::vector<uint32_t> offsets;
    for (const section& s : all) {
      while (out.size() % 4) out.push_back(0);
      offsets.push_back(static_cast<uint32_t>(out.size()));
      out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    while (out.size() % 4) out.push_back(0);
    const uint32_t headers = static_cast<uint32_t>(out.size());
    const uint32_t count = static_cast<uint32_t>(all.size() + 1);
    out.resize(headers + 40 * count, 0);
    static const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1, 0};
    for (size_t i = 0; i < sizeof ident; ++i) out[i] = ident[i];
    out[5] = big ? 2 : 1;
    put(out, 16, 1, 2);           // relocatable
    put(out, 18, 40, 2);          // ARM
    put(out, 20, 1, 4);           // version
    put(out, 32, headers, 4);     // section headers
    put(out, 36, 0x05000000, 4);  // EABI 5
    put(out, 40, 52, 2);
    put(out, 46, 40, 2);
    put(out, 48, count, 2);
    put(out, 50, count - 1, 2);  // .shstrtab
    for (uint32_t i = 0; i < all.size(); ++i) {
      const section& s = all[i];
      size_t h = headers + 40 * (i + 1);
      put(out, h, name_at[i], 4);
      put(out, h + 4, s.type, 4);
      put(out, h + 8, s.flags, 4);
      put(out, h + 16, offsets[i], 4);
      put(out, h + 20, static_cast<uint32_t>(s.bytes.size()), 4);
      put(out, h + 24, s.link, 4);
      put(out, h + 28, s.info, 4);
      put(out, h + 32, s.align, 4);
      put(out, h + 36, s.entry_size, 4);
    }
    return out;
  }
};

// ARM relocation types and symbol bindings the good objects use.
enum : uint32_t {
  r_abs32 = 2,
  r_call = 28,
  r_prel31 = 42,
  r_got_prel = 96,
  r_prel32 = 3,
};
constexpr uint8_t local_section = 3, local_notype = 0, global_func = 0x12, weak_notype = 0x20, weak_func = 0x22,
                  weak_object = 0x21;

inline std::vector<uint8_t> edit_object(bool big) {
  object_builder o;
  o.big = big;
  // 1 .text: __fuzz_start: bl main; b .; .word "world" (a merged string).
  object_builder::section text{".text", 1, 0x6, 4, 0, 0, 0, {}};
  o.word(text.bytes, 0xebfffffe);
  o.word(text.bytes, 0xeafffffe);
  o.word(text.bytes, 6);
  // 2 .rodata.str1.1: strings the seeds' string sections may share.
  const char strings[] = "hello\0world\0%d\n\0";
  object_builder::section rodata{
      ".rodata.str1.1", 1, 0x32, 1, 0, 0, 1, std::vector<uint8_t>(strings, strings + sizeof strings - 1)};
  // 3 .ARM.exidx (linked to .text): __fuzz_start cannot unwind.
  object_builder::section exidx{".ARM.exidx", 0x70000001, 0x82, 4, 1, 0, 0, {}};
  o.word(exidx.bytes, 0);
  o.word(exidx.bytes, 1);
  // 4 .eh_frame: a CIE ("zR", pc-relative 4-byte pointers) and __fuzz_start's FDE.
  object_builder::section frame{".eh_frame", 1, 0x2, 4, 0, 0, 0, {}};
  o.word(frame.bytes, 0x10);
  o.word(frame.bytes, 0);
  for (int b : {1, 'z' + 0, 'R' + 0, 0, 1, 0x7c, 14, 1, 0x1b, 0, 0, 0}) frame.bytes.push_back(static_cast<uint8_t>(b));
  o.word(frame.bytes, 0x10);
  o.word(frame.bytes, 0x18);  // back to the CIE
  o.word(frame.bytes, 0);     // __fuzz_start, pc-relative
  o.word(frame.bytes, 12);
  frame.bytes.resize(frame.bytes.size() + 4, 0);
  o.sections = {text, rodata, exidx, frame};
  o.symbols.push_back({"", 0, 0, local_section, 1});  // 1
  o.symbols.push_back({"", 0, 0, local_section, 2});  // 2
  o.symbols.push_back({"$a", 0, 0, local_notype, 1});
  o.symbols.push_back({"$d", 8, 0, local_notype, 1});
  o.symbols.push_back({"__fuzz_start", 0, 12, global_func, 1});  // 5
  o.symbols.push_back({"main", 0, 0, weak_func, 0});      // 6
  o.relocations = {{1, 0, 6, r_call}, {1, 8, 2, r_abs32}, {3, 0, 1, r_prel31}, {4, 0x1c, 1, r_prel32}};
  return o.write();
}

inline std::vector<uint8_t> shared_user_object(bool big) {
  object_builder o;
  o.big = big;
  // 1 .text: __fuzz_start: bl add1; bl lib_call; b .; .word GOT(table) - .
  object_builder::section text{".text", 1, 0x6, 4, 0, 0, 0, {}};
  o.word(text.bytes, 0xebfffffe);
  o.word(text.bytes, 0xebfffffe);
  o.word(text.bytes, 0xeafffffe);
  o.word(text.bytes, 0);
  // 2 .data: the addresses of shared data and functions.
  object_builder::section data{".data", 1, 0x3, 4, 0, 0, 0, std::vector<uint8_t>(16, 0)};
  o.sections = {text, data};
  o.symbols.push_back({"", 0, 0, local_section, 1});
  o.symbols.push_back({"$a", 0, 0, local_notype, 1});
  o.symbols.push_back({"$d", 12, 0, local_notype, 1});
  o.symbols.push_back({"__fuzz_start", 0, 16, global_func, 1});  // 4
  o.symbols.push_back({"add1", 0, 0, weak_func, 0});      // 5
  o.symbols.push_back({"lib_call", 0, 0, weak_func, 0});  // 6
  o.symbols.push_back({"table", 0, 0, weak_object, 0});   // 7
  o.symbols.push_back({"lib_data", 0, 0, weak_object, 0});  // 8
  o.symbols.push_back({"twice", 0, 0, weak_notype, 0});   // 9
  o.relocations = {{1, 0, 5, r_call},  {1, 4, 6, r_call},  {1, 12, 7, r_got_prel}, {2, 0, 7, r_abs32},
                   {2, 4, 8, r_abs32}, {2, 8, 9, r_abs32}, {2, 12, 6, r_abs32}};
  return o.write();
}

// The names an ELF32 object's symbol tables (or a shared object's dynamic
// ones) leave undefined (global, not weak), read straight from its bytes
// with every offset checked: the runs define them (--defsym NAME=0x8000) so
// that a seed lacking the rest of its program still reaches the final link. At most 64 names; names the
// command line could not carry are skipped.
inline std::vector<std::string> undefined_names(const uint8_t* file, size_t size) {
  std::vector<std::string> names;
  if (size < 52 || file[0] != 0x7f || file[1] != 'E' || file[4] != 1)
    return names;
  const bool big = file[5] == 2;
  auto get = [&](uint64_t at, int width) -> uint32_t {
    if (at + width > size)
      return 0;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(file[at + i]) << (8 * (big ? width - 1 - i : i));
    return v;
  };
  const uint64_t headers = get(32, 4), count = get(48, 2);
  for (uint64_t i = 0; i < count && names.size() < 64; ++i) {
    uint64_t h = headers + 40 * i;
    uint32_t type = get(h + 4, 4);
    if (type != 2 && type != 11)
      continue;  // not a symbol table
    uint64_t symbols = get(h + 16, 4), length = get(h + 20, 4), link = get(h + 24, 4);
    if (link >= count)
      continue;
    uint64_t strings = get(headers + 40 * link + 16, 4), strings_size = get(headers + 40 * link + 20, 4);
    if (strings > size || strings_size > size - strings)
      continue;
    for (uint64_t e = symbols; e + 16 <= symbols + length && e + 16 <= size && names.size() < 64; e += 16) {
      uint32_t name = get(e, 4);
      uint8_t info = file[e + 12];
      if (name == 0 || name >= strings_size || (info >> 4) != 1 || get(e + 14, 2) != 0)
        continue;
      std::string n;
      for (uint64_t c = strings + name; c < strings + strings_size && file[c] != 0; ++c)
        n += static_cast<char>(file[c]);
      bool plain = !n.empty() && n.size() < 256 && n[0] != '-';
      for (char c : n) plain = plain && c > ' ' && c < 0x7f && c != '=';
      if (plain)
        names.push_back(n);
    }
  }
  return names;
}

// The files of one run.
struct run_files {
  std::string good, input, output;
};

inline bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Writes the good object and the input file of a fuzz input, and answers
// the ofl-link command line (argv[0] first); empty when the files cannot be
// written.
inline std::vector<std::string> prepare(kind k, const uint8_t* data, size_t size, const run_files& f) {
  uint8_t flags = size > 0 ? data[0] : 0;
  const uint8_t* file = size > 0 ? data + 1 : data;
  size_t file_size = size > 0 ? size - 1 : 0;
  bool big = file_size > 5 && file[5] == 2;
  std::vector<uint8_t> good = k == kind::edit ? edit_object(big) : shared_user_object(big);
  if (!write_file(f.good, good.data(), good.size()) || !write_file(f.input, file, file_size))
    return {};
  std::vector<std::string> args{"ofl-link", "-o", f.output, "-e", "__fuzz_start"};
  bool input_first = false;
  if (k == kind::edit) {
    if (flags & 1)
      args.push_back("--gc-sections");
    if (flags & 2)
      args.push_back("--eh-frame-hdr");
    if (flags & 4)
      args.push_back("--no-merge");
    if (flags & 8)
      args.push_back("-r");
    input_first = (flags & 16) != 0;
    if (flags & 32)
      args.push_back("--fix-cortex-a8");
    if (flags & 64)
      args.push_back("--vfp11-denorm-fix=vector");
    if (flags & 128)
      args.push_back("--be8");
  } else {
    if (flags & 1)
      args.insert(args.end(), {"-shared", "--soname=libfuzz.so"});
    static const char* const styles[] = {"--hash-style=sysv", "--hash-style=gnu", "--hash-style=both", nullptr};
    if (const char* style = styles[(flags >> 1) & 3])
      args.push_back(style);
    if (flags & 8)
      args.push_back("--as-needed");
    if (flags & 16)
      args.push_back("-E");
    if (flags & 32)
      args.push_back("--gc-sections");
  }
  for (const std::string& name : undefined_names(file, file_size)) {
    args.push_back("--defsym");
    args.push_back(name + "=0x8000");
  }
  if (input_first) {
    args.push_back(f.input);
    args.push_back(f.good);
  } else {
    args.push_back(f.good);
    args.push_back(f.input);
  }
  return args;
}

}  // namespace link_fuzz
