// The floating-point emulator end to end: an ARM program (tests/programs/fpe)
// runs FPA instructions through the monitor's emulator and prints operands,
// results and the status register; every line is checked here against the
// same operation done by the host in IEEE single or double precision, in the
// same rounding mode, with the same exception flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

using namespace armsim_test;

// The host's operations run in the rounding modes set here and their flags
// are read back: no reordering across the environment calls.
#pragma STDC FENV_ACCESS ON

namespace {

// FPSR cumulative flags.
constexpr uint32_t IVO = 1, DVZ = 2, OFL = 4, UFL = 8, INX = 16;

double real(uint32_t hi, uint32_t lo) { return std::bit_cast<double>(uint64_t{hi} << 32 | lo); }
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

bool is_single(double x) { return std::isnan(x) || static_cast<double>(static_cast<float>(x)) == x; }

const int host_modes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

uint32_t host_flags() {
  uint32_t f = 0;
  if (std::fetestexcept(FE_INVALID))
    f |= IVO;
  if (std::fetestexcept(FE_DIVBYZERO))
    f |= DVZ;
  if (std::fetestexcept(FE_OVERFLOW))
    f |= OFL;
  if (std::fetestexcept(FE_UNDERFLOW))
    f |= UFL;
  if (std::fetestexcept(FE_INEXACT))
    f |= INX;
  return f;
}

// Runs `op` in the rounding mode with the flags cleared; answers its result
// and the flags it raised.
template <typename Op>
std::pair<double, uint32_t> on_host(uint32_t rmode, Op op) {
  std::fesetround(host_modes[rmode]);
  std::feclearexcept(FE_ALL_EXCEPT);
  double r = op();
  uint32_t f = host_flags();
  std::fesetround(FE_TONEAREST);
  return {r, f};
}

uint32_t hex(const std::string& word) { return static_cast<uint32_t>(std::stoul(word, nullptr, 16)); }

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Results agree when both are NaN or their bits are equal.
bool same_result(double expected, double got) {
  return (std::isnan(expected) && std::isnan(got)) || bits(expected) == bits(got);
}

std::string line_text(const std::vector<std::string>& w) {
  std::string text;
  for (const std::string& word : w) text += word + " ";
  return text;
}

struct Checked {
  int lines = 0;
  int checked = 0;
};

bool is_function(const std::string& op) {
  static const std::vector<std::string> names{"LOG", "LGN", "EXP", "SIN", "COS", "TAN",
                                              "ASN", "ACS", "ATN", "POW", "RPW", "POL"};
  return std::find(names.begin(), names.end(), op) != names.end();
}

// Transcendental functions: within a relative 1e-14 of the host's libm
// (1e-13 for the powers) in double precision, to one unit in the last place
// in single; of the flags, invalid operation and divide by zero as the host.
bool check_function(const std::vector<std::string>& w, Checked& count) {
  const std::string& op = w[1];
  const bool single = w[2] == "S";
  const double a = real(hex(w[4]), hex(w[5]));
  const bool dyadic = w[0] == "dyadic";
  const double b = dyadic ? real(hex(w[6]), hex(w[7])) : 0;
  const size_t at = dyadic ? 8 : 6;
  const double got = real(hex(w[at]), hex(w[at + 1]));
  volatile double va = a, vb = b;
  auto [want, flags] = on_host(0, [&]() -> double {
    if (op == "LOG")
      return std::log10(va);
    if (op == "LGN")
      return std::log(va);
    if (op == "EXP")
      return std::exp(va);
    if (op == "SIN")
      return std::sin(va);
    if (op == "COS")
      return std::cos(va);
    if (op == "TAN")
      return std::tan(va);
    if (op == "ASN")
      return std::asin(va);
    if (op == "ACS")
      return std::acos(va);
    if (op == "ATN")
      return std::atan(va);
    if (op == "POW")
      return std::pow(va, vb);
    if (op == "RPW")
      return std::pow(vb, va);
    return std::atan2(va, vb);
  });
  if (single)
    want = static_cast<float>(want);
  count.checked++;
  const double tolerance = single ? 0x1p-23 : op == "POW" || op == "RPW" ? 1e-13 : 1e-14;
  bool close = same_result(want, got) ||
               (std::isfinite(want) && std::fabs(got - want) <= tolerance * std::fabs(want)) ||
               (std::fabs(want) < 1e-300 && std::fabs(got) < 1e-300);
  const uint32_t mask = IVO | DVZ;
  if (!close || (hex(w[at + 2]) & mask) != (flags & mask)) {
    ADD_FAILURE() << "host gives " << std::hexfloat << want << " flags " << flags << ", emulator " << got;
    return false;
  }
  return true;
}

// One line of the program: operands, the emulator's result and status.
// Answers false (with a message) when the host disagrees; true when it
// agrees or the line is not one the host can judge (single-precision
// operations on operands that are not singles).
bool check_line(const std::vector<std::string>& w, Checked& count) {
  count.lines++;
  const std::string& kind = w[0];
  if (kind == "dyadic" || kind == "monadic") {
    const std::string& op = w[1];
    const bool single = w[2] == "S";
    const uint32_t rmode = hex(w[3]);
    const double a = real(hex(w[4]), hex(w[5]));
    const bool dyadic = kind == "dyadic";
    const double b = dyadic ? real(hex(w[6]), hex(w[7])) : 0;
    const size_t at = dyadic ? 8 : 6;
    const double got = real(hex(w[at]), hex(w[at + 1]));
    const uint32_t status = hex(w[at + 2]);
    if (is_function(op))
      return check_function(w, count);
    const bool fast = op == "FML" || op == "FDV" || op == "FRD";
    const bool in_single = single || fast;
    if (in_single && (!is_single(a) || !is_single(b)) && op != "MVF" && op != "MNF" && op != "ABS" && op != "NRM" &&
        op != "RND" && op != "URD")
      return true;
    volatile double va = a, vb = b;
    volatile float fa = static_cast<float>(a), fb = static_cast<float>(b);
    auto [want, flags] = on_host(rmode, [&]() -> double {
      if (in_single) {
        if (op == "ADF")
          return fa + fb;
        if (op == "SUF")
          return fa - fb;
        if (op == "RSF")
          return fb - fa;
        if (op == "MUF" || op == "FML")
          return fa * fb;
        if (op == "DVF" || op == "FDV")
          return fa / fb;
        if (op == "RDF" || op == "FRD")
          return fb / fa;
        if (op == "RMF")
          return std::remainder(fa, fb);
        if (op == "MVF" || op == "NRM")
          return static_cast<float>(va);
        if (op == "MNF")
          return static_cast<float>(-va);
        if (op == "ABS")
          return static_cast<float>(std::fabs(va));
        if (op == "RND" || op == "URD")
          return static_cast<float>(std::rint(va));
        if (op == "SQT")
          return std::sqrt(fa);
      } else {
        if (op == "ADF")
          return va + vb;
        if (op == "SUF")
          return va - vb;
        if (op == "RSF")
          return vb - va;
        if (op == "MUF")
          return va * vb;
        if (op == "DVF")
          return va / vb;
        if (op == "RDF")
          return vb / va;
        if (op == "RMF")
          return std::remainder(va, vb);
        if (op == "MVF" || op == "NRM")
          return va;
        if (op == "MNF")
          return -va;
        if (op == "ABS")
          return std::fabs(va);
        if (op == "RND" || op == "URD")
          return std::rint(va);
        if (op == "SQT")
          return std::sqrt(va);
      }
      ADD_FAILURE() << "no host operation for " << op;
      return 0;
    });
    count.checked++;
    if (!same_result(want, got) || (status & 0x1f) != flags) {
      ADD_FAILURE() << "host gives " << std::hexfloat << want << " flags " << flags << ", emulator " << got << " flags "
                    << (status & 0x1f);
      return false;
    }
    return true;
  }
  if (kind == "flt") {
    const bool single = w[2] == "S";
    const uint32_t rmode = hex(w[3]);
    const int32_t i = static_cast<int32_t>(hex(w[4]));
    const double got = real(hex(w[5]), hex(w[6]));
    volatile int32_t vi = i;
    auto [want, flags] = on_host(rmode, [&]() -> double {
      return single ? static_cast<double>(static_cast<float>(vi)) : static_cast<double>(vi);
    });
    count.checked++;
    if (bits(want) != bits(got) || (hex(w[7]) & 0x1f) != flags) {
      ADD_FAILURE() << "host gives " << std::hexfloat << want << " flags " << flags;
      return false;
    }
    return true;
  }
  if (kind == "fix") {
    const uint32_t rmode = hex(w[3]);
    const double a = real(hex(w[4]), hex(w[5]));
    const uint32_t got = hex(w[6]);
        // Out of range and NaN raise invalid operation; the result is then the
        // nearest end of the range (0 for a NaN).
    uint32_t want = 0, flags = 0;
    if (std::isnan(a)) {
      flags = IVO;
    } else {
      volatile double va = a;
      auto [r, f] = on_host(rmode, [&]() -> double { return std::rint(va); });
      if (r > 2147483647.0 || r < -2147483648.0) {
        flags = IVO;
        want = a < 0 ? 0x80000000u : 0x7fffffffu;
      } else {
        want = static_cast<uint32_t>(static_cast<int32_t>(r));
        flags = f & INX;
      }
    }
    count.checked++;
    if (want != got || (hex(w[7]) & 0x1f) != flags) {
      ADD_FAILURE() << "host gives " << std::hex << want << " flags " << flags;
      return false;
    }
    return true;
  }
  if (kind == "compare") {
    const std::string& op = w[1];
    const bool ac = w[3] == "1";
    const double a = real(hex(w[4]), hex(w[5]));
    double b = real(hex(w[6]), hex(w[7]));
    if (op == "CNF" || op == "CNFE")
      b = -b;
    uint32_t want, flags = 0;
    if (std::isnan(a) || std::isnan(b)) {
      want = ac ? 0x30000000u : 0x10000000u;
      if (op.size() == 4)
        flags = IVO;
    } else if (a == b) {
      want = 0x60000000u;
    } else {
      want = a < b ? 0x80000000u : 0x20000000u;
    }
    count.checked++;
    if (hex(w[8]) != want || (hex(w[9]) & 0x1f) != flags) {
      ADD_FAILURE() << "host gives flags " << std::hex << want << " status " << flags;
      return false;
    }
    return true;
  }
  if (kind == "memory") {
    const double a = real(hex(w[1]), hex(w[2]));
    volatile double va = a;
    auto [single_value, flags] = on_host(0, [&]() -> double { return static_cast<float>(va); });
    const uint32_t want_single = std::bit_cast<uint32_t>(static_cast<float>(single_value));
    uint32_t e[3];
    const uint32_t sign = std::signbit(a) ? 0x80000000u : 0;
    if (a == 0) {
      e[0] = sign, e[1] = e[2] = 0;
    } else if (!std::isfinite(a)) {
      const uint64_t fraction = (bits(a) & 0x000fffffffffffffull) << 11;
      e[0] = sign | 0x7fff, e[1] = static_cast<uint32_t>(fraction >> 32), e[2] = static_cast<uint32_t>(fraction);
    } else {
      int exponent;
      const double m = std::frexp(std::fabs(a), &exponent);  // [0.5, 1)
      const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
      e[0] = sign | static_cast<uint32_t>(exponent - 1 + 16383);
      e[1] = static_cast<uint32_t>(mantissa >> 32), e[2] = static_cast<uint32_t>(mantissa);
    }
    count.checked++;
    bool ok = (std::isnan(a) ? (hex(w[3]) & 0x7fc00000u) == 0x7fc00000u : hex(w[3]) == want_single) &&
              hex(w[4]) == hex(w[1]) && hex(w[5]) == hex(w[2]) && hex(w[6]) == e[0] && hex(w[7]) == e[1] &&
              hex(w[8]) == e[2] && same_result(a, real(hex(w[9]), hex(w[10]))) && (hex(w[11]) & 0x1f) == flags;
    if (!ok)
      ADD_FAILURE() << std::hex << "host gives single " << want_single << " extended " << e[0] << " " << e[1] << " "
                    << e[2] << " flags " << flags;
    return ok;
  }
  if (kind == "packed") {
        // the 19 digits of printf's exact rounding, and strtod of them back
    const double a = real(hex(w[1]), hex(w[2]));
    uint32_t want[3] = {std::signbit(a) ? 0x80000000u : 0, 0, 0};
    double back = a;
    if (std::isinf(a) || std::isnan(a)) {
      want[0] |= 0x0ffff000u;
      want[1] = std::isnan(a) ? 0x40000000u : 0;
    } else if (a != 0) {
      char text[40];
      std::snprintf(text, sizeof text, "%.18e", std::fabs(a));  // d.ddd...e+XXX
      std::string digits = std::string(1, text[0]) + std::string(text + 2, 18);
      const int exponent = std::atoi(text + 21);
      for (int k = 0; k < 19; k++) {
        const int position = 18 - k;  // d18 first
        const int word = position >= 16 ? 0 : position >= 8 ? 1 : 2;
        want[word] |= static_cast<uint32_t>(digits[k] - '0') << ((position & 7) * 4);
      }
      const int e = std::abs(exponent);
      want[0] |= (exponent < 0 ? 1u << 30 : 0) |
                 static_cast<uint32_t>((e / 1000) << 24 | (e / 100 % 10) << 20 | (e / 10 % 10) << 16 | (e % 10) << 12);
      back = std::copysign(std::strtod(text, nullptr), a);
    }
    count.checked++;
    const bool ok = hex(w[3]) == want[0] && hex(w[4]) == want[1] && hex(w[5]) == want[2] &&
                    same_result(back, real(hex(w[6]), hex(w[7])));
    if (!ok)
      ADD_FAILURE() << std::hex << "host gives " << want[0] << " " << want[1] << " " << want[2] << " back "
                    << std::hexfloat << back;
    return ok;
  }
  if (kind == "decimal") {
    const uint32_t p[3] = {hex(w[1]), hex(w[2]), hex(w[3])};
    double want;
    if (((p[0] >> 12) & 0xffff) == 0xffff) {
      want = (p[0] & 0xfff) || p[1] || p[2] ? NAN : INFINITY;
    } else {
      std::string text;
      for (int position = 18; position >= 0; position--) {
        const int word = position >= 16 ? 0 : position >= 8 ? 1 : 2;
        text += static_cast<char>('0' + ((p[word] >> ((position & 7) * 4)) & 15));
        if (position == 18)
          text += '.';
      }
      text += p[0] & (1u << 30) ? "e-" : "e+";
      for (int k = 3; k >= 0; k--) text += static_cast<char>('0' + ((p[0] >> (12 + 4 * k)) & 15));
      want = std::strtod(text.c_str(), nullptr);
    }
    if (p[0] >> 31)
      want = -want;
    count.checked++;
    const bool ok = same_result(want, real(hex(w[4]), hex(w[5])));
    if (!ok)
      ADD_FAILURE() << "host gives " << std::hexfloat << want;
    return ok;
  }
  if (kind == "single") {
    const float f = std::bit_cast<float>(hex(w[1]));
    count.checked++;
    const bool ok = bits(static_cast<double>(f)) == (uint64_t{hex(w[2])} << 32 | hex(w[3]));
    if (!ok)
      ADD_FAILURE() << "host gives " << std::hexfloat << static_cast<double>(f);
    return ok;
  }
  if (kind == "extended") {
    const uint32_t w0 = hex(w[1]);
    const uint64_t mantissa = uint64_t{hex(w[2])} << 32 | hex(w[3]);
    const int exponent = static_cast<int>(w0 & 0x7fff);
    double want;
    uint32_t flags = 0;
    if (exponent == 0x7fff) {
      want = (mantissa << 1) ? NAN : INFINITY;
    } else {
            // exact in long double, then one rounding to double
      volatile long double exact =
          std::scalbn(static_cast<long double>(mantissa), (exponent ? exponent : 1) - 16383 - 63);
      auto [r, f] = on_host(0, [&]() -> double { return static_cast<double>(exact); });
      want = r;
      flags = f;
    }
    if (w0 >> 31)
      want = -want;
    const double got = real(hex(w[4]), hex(w[5]));
    count.checked++;
    const bool ok = same_result(want, got) && (hex(w[6]) & 0x1f) == flags;
    if (!ok)
      ADD_FAILURE() << "host gives " << std::hexfloat << want << " flags " << flags;
    return ok;
  }
  if (kind == "addressing") {
        // STFD F1, [r0], #-8 then STFS F1, [r0, #24]! from &area[2], F1 = 1
    count.checked++;
    return words_of(line_text(w)) == words_of(
                                         "addressing fffffff8 00000010 00000000 00000000 3ff00000 "
                                         "00000000 00000000 00000000 3f800000 00000000");
  }
  ADD_FAILURE() << "unknown line";
  return false;
}

struct ScenarioCase {
  const char* program;
  const char* scenario;
  int minimum_lines;
};

void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.program << " " << c.scenario; }

class EmulatorAgainstHost : public testing::TestWithParam<ScenarioCase> {};

TEST_P(EmulatorAgainstHost, EveryLineAsTheHostComputesIt) {
  const ScenarioCase& c = GetParam();
  CommandResult result = run_armsim({arm_program(c.program), c.scenario});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  std::istringstream out(result.out);
  Checked count;
  int failures = 0;
  for (std::string line; std::getline(out, line);) {
    std::vector<std::string> w = words_of(line);
    if (w.empty() || check_line(w, count))
      continue;
    ADD_FAILURE() << "line: " << line;
    if (++failures == 20)
      break;
  }
  EXPECT_GE(count.lines, c.minimum_lines);
  EXPECT_GE(count.checked * 10, count.lines * 6);  // most lines are judged
}

INSTANTIATE_TEST_SUITE_P(
    Fpe, EmulatorAgainstHost,
    testing::Values(ScenarioCase{"fpe_fpa", "dyadic", 4000}, ScenarioCase{"fpe_fpa", "monadic", 800},
                    ScenarioCase{"fpe_fpa", "convert", 100}, ScenarioCase{"fpe_fpa", "compare", 600},
                    ScenarioCase{"fpe_fpa", "memory", 20}, ScenarioCase{"fpe_fpa_be", "dyadic", 4000},
                    ScenarioCase{"fpe_fpa_be", "memory", 20}, ScenarioCase{"fpe_fpa_be", "compare", 600},
                    ScenarioCase{"fpe_fpa", "functions", 450}));

// Fixed expectations: status and control registers, the program's own
// handler for non-FPA instructions behind the emulator, an enabled trap,
// 26-bit mode and the unhandled-instruction stop.
struct FixedCase {
  const char* program;
  const char* scenario;
  Expected expected;
  const char* option = nullptr;  // before the program
};

void PrintTo(const FixedCase& c, std::ostream* os) {
  *os << (c.option ? c.option : "") << " " << c.program << " " << c.scenario;
}

class EmulatorFixed : public testing::TestWithParam<FixedCase> {};

TEST_P(EmulatorFixed, Output) {
  const FixedCase& c = GetParam();
  std::vector<std::string> args{arm_program(c.program), c.scenario};
  if (c.option)
    args.insert(args.begin(), c.option);
  CommandResult result = run_armsim(args);
  Expected expected = c.expected;
    // The address of the slot in the unhandled-instruction message varies.
  const std::string at = "' at 0x";
  const size_t mark = expected.out.find('@');
  if (mark != std::string::npos) {
    const size_t found = result.out.find(at);
    if (found != std::string::npos)
      expected.out.replace(mark, 1, result.out.substr(found + at.size(), 8));
  }
  expect_result(result, expected);
}

const std::string registers_text =
    "fpsr 011f1f1f 01010000 12345678\n"
    "mixed 00000002 40080000 00000000\n"
    "trapped 00000003 40080000 00000000 01020000\n";

// SFM F6, 4 (F6, F7, F0, F1 = 1, -1.5, 3, 0.5) in the extended format; LFM
// F2, 3 from the second one on, with write-back.
const std::string multiple_text =
    "stored 00003fff 80000000 00000000 80003fff c0000000 00000000 00004000 c0000000 00000000 "
    "00003ffe 80000000 00000000\n"
    "loaded 0000000c bff80000 00000000 40080000 00000000 3fe00000 00000000\n";

const std::string stopped = "program stopped with signal 4.\n";

std::string trap_text(const std::string& exception, const std::string& instruction) {
  return "Floating Point Exception : " + exception + "\nsim: exception: Unhandled Instruction '0x" + instruction +
         "' at 0x@.  Stopping.\n";
}

INSTANTIATE_TEST_SUITE_P(
    Fpe, EmulatorFixed,
    testing::Values(
        FixedCase{"fpe_fpa", "registers", {registers_text, "", 0}},
        FixedCase{"fpe_fpa_be", "registers", {registers_text, "", 0}},
        FixedCase{"fpe_fpa", "mode26", {"mode26 3ff80000 00000000 60000000 00000002\n", "", 0}},
        // an ARMv3 processor with the control register's P bit cleared: from 26-bit
        // supervisor mode (inline), then 26-bit user mode (SFM with write-back of
        // the user SP, FIX into R8, CMF into the user's flags)
        FixedCase{"fpe_fpa_v3",
                  "mode26-only",
                  {"mode26-only 3ff80000 00000000 60000000 00000002 0000000c 00000002 80000000 80003fff c0000000 "
                   "00000000\n",
                   "", 0}},
        FixedCase{"fpe_fpa_v3",
                  "banks",
                  {"banks 0000000c 00000003 fffffffe 00000088 000000cc 80003fff c0000000 "
                   "00000000\n",
                   "", 0}},
        FixedCase{"fpe_fpa", "multiple", {multiple_text, "", 0}},
        FixedCase{"fpe_fpa", "random", {"random 00000001\n", "", 0}},
        // a Thumb undefined instruction at a word address with XScale alignment
        // checking on reaches the program's handler (no word read at lr - 4)
        FixedCase{"fpe_fpa_xscale", "thumb-aligned", {"Unhandled v6 thumb insn: de00\nthumb 00000001\n", "", 0}},
        // entered again from the abort handler of its own faulting load: the
        // handler's ADFD F3, F3, #1 runs, the retried load and the program go on
        FixedCase{"fpe_fpa_xscale", "nested", {"nested 00000001 40000000 00000000\n", "", 0}},
        // user mode: SFM F1 (-1.5) with write-back of the user SP, FIX into R8
        // (F0 = 3); FIQ mode: its own R9 and R10 (FIX of -1.5), the other
        // modes' R8 and R12 kept
        FixedCase{"fpe_fpa",
                  "banks",
                  {"banks 0000000c 00000003 fffffffe 00000088 000000cc 80003fff c0000000 "
                   "00000000\n",
                   "", 0}},
        FixedCase{"fpe_fpa_be", "multiple", {multiple_text, "", 0}},
        FixedCase{"fpe_fpa", "trap-invalid", {trap_text("Invalid Operation", "ee410182"), stopped, 4}},
        FixedCase{"fpe_fpa", "trap-divide", {trap_text("Divide By Zero", "ee410182"), stopped, 4}},
        FixedCase{"fpe_fpa", "trap-overflow", {trap_text("Overflow", "ee110182"), stopped, 4}},
        FixedCase{"fpe_fpa", "trap-underflow", {trap_text("Underflow", "ee110182"), stopped, 4}},
        FixedCase{"fpe_fpa", "trap-inexact", {trap_text("Inexact Operation", "ee410182"), stopped, 4}},
        FixedCase{"fpe_fpa_be", "trap-divide", {trap_text("Divide By Zero", "ee410182"), stopped, 4}},
        // the monitor refuses the message's Demon call: the stop still follows
        FixedCase{"fpe_fpa",
                  "trap-divide",
                  {"sim: unknown SWI encountered - 2 - ignoring\nsim: exception: Unhandled Instruction "
                   "'0xee410182' at 0x@.  Stopping.\n",
                   stopped, 4},
                  "--swi-support=angel"},
        FixedCase{"fpe_fpa",
                  "unhandled",
                  {"before\nsim: exception: Unhandled Instruction '0xe7f000f0' at 0x@.  Stopping.\n",
                   "program stopped with signal 4.\n", 4}}));

}  // namespace
