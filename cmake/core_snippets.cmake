# Core test snippets: small ARM/Thumb assembly programs turned into a raw
# image starting at address 0 plus a symbol list, for the core test harness
# (tests/support/core_harness.h).
#
#   core_snippet(NAME n SOURCE file.S [ARCH armv5te] [BIG_ENDIAN])
#
# Outputs ${ARM_PROGRAM_DIR}/core_snippets/<n>.bin and <n>.syms; the target
# joins `arm_programs`, on which every test executable depends.

find_program(ARM_NM llvm-nm-19 REQUIRED)
set(CORE_SNIPPET_DIR ${ARM_PROGRAM_DIR}/core_snippets)
set(CORE_SNIPPET_SUPPORT ${CMAKE_SOURCE_DIR}/tests/programs/core_snippets)
file(MAKE_DIRECTORY ${CORE_SNIPPET_DIR})

function(core_snippet)
  cmake_parse_arguments(S "BIG_ENDIAN" "NAME;SOURCE;ARCH" "" ${ARGN})
  if(NOT S_ARCH)
    set(S_ARCH armv6)
  endif()
  set(triple arm-none-eabi)
  if(S_BIG_ENDIAN)
    set(triple armeb-none-eabi)
  endif()
  get_filename_component(src ${S_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(base ${CORE_SNIPPET_DIR}/${S_NAME})
  set(script ${CORE_SNIPPET_SUPPORT}/core_snippet.ld)
  add_custom_command(OUTPUT ${base}.bin ${base}.syms
    COMMAND ${ARM_CC} --target=${triple} -march=${S_ARCH} -I${CORE_SNIPPET_SUPPORT} -MD -MF ${base}.d -MT ${base}.bin
            -c ${src} -o ${base}.o
    COMMAND ${ARM_LD} -T ${script} -o ${base}.elf ${base}.o
    COMMAND ${ARM_OBJCOPY} -O binary ${base}.elf ${base}.bin
    COMMAND ${ARM_NM} ${base}.elf > ${base}.syms
    DEPENDS ${src} ${script}
    DEPFILE ${base}.d
    COMMENT "ARM snippet ${S_NAME}" VERBATIM)
  add_custom_target(core_snippet_${S_NAME} DEPENDS ${base}.bin ${base}.syms)
  add_dependencies(arm_programs core_snippet_${S_NAME})
endfunction()
