// --build-id[=STYLE]: a .note.gnu.build-id section that names this output,
// as a linker makes it. The note joins the layout as a read-only input
// section whose description is zero; once the output is written and closed
// the description becomes the hash of the whole file as written (or the
// given or random bytes), written over the zeros.
//
// Styles: sha1 (also plain --build-id; 20 bytes), md5 (16), uuid (16 random
// bytes), 0xHEX (the bytes given), none.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ofl/elf/write.h"
#include "tests/tools/ofl-link/layout.h"
#include "tests/tools/ofl-link/linker.h"
#include "utility/digest.h"

namespace ofl_link {
namespace {

constexpr uint32_t note_header_size = 16;  // name size, description size, type, "GNU\0"
constexpr uint32_t nt_gnu_build_id = 3;

// The description's bytes of a 0xHEX style, or false when it is not one.
bool hex_bytes(const char* style, std::vector<uint8_t>* bytes) {
  if (std::strncmp(style, "0x", 2) != 0 && std::strncmp(style, "0X", 2) != 0)
    return false;
  std::string digits = style + 2;
  if (digits.empty() || digits.size() % 2 != 0)
    return false;
  for (char c : digits)
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
      return false;
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes->push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

// The description's size for a style; 0 for an unknown one.
uint32_t description_size(const char* style) {
  std::vector<uint8_t> given;
  if (std::strcmp(style, "sha1") == 0)
    return 20;
  if (std::strcmp(style, "md5") == 0 || std::strcmp(style, "uuid") == 0)
    return 16;
  if (hex_bytes(style, &given))
    return static_cast<uint32_t>(given.size());
  return 0;
}

void put_word(uint8_t* at, uint32_t value, bool big_endian) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (big_endian ? 24 - 8 * i : 8 * i));
}

}  // namespace

int parse_build_id_option(option_reader& r, options* o) {
  std::string_view arg = r.arg();
  if (arg == "--build-id") {
    o->build_id = "sha1";
    return 1;
  }
  if (arg.rfind("--build-id=", 0) != 0)
    return 0;
  const char* style = r.argv[r.i] + std::strlen("--build-id=");
  if (std::strcmp(style, "none") == 0) {
    o->build_id = nullptr;
    return 1;
  }
  if (description_size(style) == 0) {
    message(std::string("unknown --build-id style: ") + style);
    return -1;
  }
  o->build_id = style;
  return 1;
}

bool build_id_add_note(linker& l, layout& lay) {
  if (l.opts.build_id == nullptr || l.opts.relocatable)
    return true;
  if (!elf_is_elf_descriptor(l.out)) {
    message("--build-id needs an ELF output");
    return false;
  }
  l.build_id_holder = ofl_create_descriptor("linker build-id", l.out);
  if (l.build_id_holder == nullptr || !ofl_declare_kind(l.build_id_holder, kind_object)) {
    message(std::string("cannot make the build-id note: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  uint32_t size = description_size(l.opts.build_id);
  uint32_t total = note_header_size + ((size + 3) & ~3u);
  auto* bytes = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(l.build_id_holder, total));
  section_record* note = bytes == nullptr ? nullptr
                                          : ofl_create_section_flagged(l.build_id_holder, ".note.gnu.build-id",
                                                                       sec_alloc | sec_load | sec_readonly | sec_data |
                                                                           sec_has_contents | sec_in_memory);
  if (note == nullptr) {
    message(std::string("cannot make the build-id note: ") + ofl_error_text(ofl_last_error()));
    return false;
  }
  bool big_endian = l.out->target->data_byte_order == order_big;
  put_word(bytes, 4, big_endian);
  put_word(bytes + 4, size, big_endian);
  put_word(bytes + 8, nt_gnu_build_id, big_endian);
  std::memcpy(bytes + 12, "GNU", 4);
  note->bytes = bytes;
  note->byte_size = total;
  note->align_log2 = 2;
  elf_section_data(note)->this_hdr.type = elf::sht_note;
  l.build_id_note = note;
  lay.add_input(note);
  return true;
}

bool build_id_remember_place(linker& l) {
  if (l.build_id_note != nullptr && l.build_id_note->output_target != nullptr)
    l.build_id_offset = l.build_id_note->output_target->data_offset + l.build_id_note->output_place + note_header_size;
  return true;
}

bool build_id_write(linker& l) {
  if (l.build_id_note == nullptr)
    return true;
  const char* style = l.opts.build_id;
  std::vector<uint8_t> id;
  FILE* file = std::fopen(l.opts.output, "r+b");
  bool ok = file != nullptr;
  if (ok && (std::strcmp(style, "sha1") == 0 || std::strcmp(style, "md5") == 0)) {
    sha1_digest sha1;
    md5_digest md5;
    bool use_sha1 = style[0] == 's';
    std::vector<uint8_t> piece(1 << 16);
    size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), file)) != 0) {
      if (use_sha1)
        sha1.update(piece.data(), got);
      else
        md5.update(piece.data(), got);
    }
    ok = !std::ferror(file);
    if (use_sha1) {
      auto digest = sha1.finish();
      id.assign(digest.begin(), digest.end());
    } else {
      auto digest = md5.finish();
      id.assign(digest.begin(), digest.end());
    }
  } else if (ok && std::strcmp(style, "uuid") == 0) {
    std::random_device random;
    for (int i = 0; i < 16; ++i) id.push_back(static_cast<uint8_t>(random()));
    id[6] = static_cast<uint8_t>((id[6] & 0x0f) | 0x40);  // version 4
    id[8] = static_cast<uint8_t>((id[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  } else if (ok) {
    hex_bytes(style, &id);
  }
  ok = ok && std::fseek(file, static_cast<long>(l.build_id_offset), SEEK_SET) == 0 &&
       std::fwrite(id.data(), 1, id.size(), file) == id.size();
  if (file != nullptr && std::fclose(file) != 0)
    ok = false;
  if (!ok)
    std::perror(l.opts.output);
  return ok;
}

}  // namespace ofl_link
