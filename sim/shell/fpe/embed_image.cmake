# Turns the assembled floating-point emulator image into a C++ array of
# little-endian words.
#   cmake -DIMAGE=fpe.bin -DELF=fpe.elf -DOBJDUMP=llvm-objdump -DOUTPUT=fpe_image.cpp
#         -P embed_image.cmake
# The code's disassembly is checked for byte and halfword transfers: the image is
# copied into target memory as words and must run in both byte orders.
file(SIZE ${IMAGE} size)
if(NOT size EQUAL 21248)
  message(FATAL_ERROR "floating-point emulator image is ${size} bytes, not 21248")
endif()
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${ELF}
                OUTPUT_VARIABLE disassembly RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "floating-point emulator: cannot disassemble ${ELF}")
endif()
set(condition "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)?")
string(REGEX MATCHALL "\t(ldr|str)(s?b|s?h)${condition}[ \t][^\n]*" narrow "${disassembly}")
if(narrow)
  message(FATAL_ERROR "floating-point emulator: byte or halfword transfers in the image:\n${narrow}")
endif()
file(READ ${IMAGE} hex HEX)
set(body "")
set(line "")
math(EXPR last "${size} * 2 - 8")
set(count 0)
foreach(pos RANGE 0 ${last} 8)
  string(SUBSTRING "${hex}" ${pos} 8 w)
  string(SUBSTRING "${w}" 0 2 b0)
  string(SUBSTRING "${w}" 2 2 b1)
  string(SUBSTRING "${w}" 4 2 b2)
  string(SUBSTRING "${w}" 6 2 b3)
  string(APPEND line "0x${b3}${b2}${b1}${b0},")
  math(EXPR count "${count} + 1")
  if(count EQUAL 8)
    string(APPEND body "    ${line}\n")
    set(line "")
    set(count 0)
  endif()
endforeach()
if(NOT line STREQUAL "")
  string(APPEND body "    ${line}\n")
endif()
file(WRITE ${OUTPUT}.tmp
"// Generated from sim/shell/fpe/ by the build; do not edit.\n"
"#include \"sim/shell/monitor_image.h\"\n\n"
"const uint32_t fpe_image[fpe_image_words] = {\n${body}};\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
