# Building ARM test programs with the LLVM 19 tools and Debian's newlib.
#
#   arm_program(NAME n SOURCES a.c b.S
#               [RUNTIME angel|demon|redboot|none]  (default angel)
#               [ARCH armv4t|armv5te|armv6|...]      (default armv4t)
#               [THUMB] [BIG_ENDIAN]
#               [LDSCRIPT file] [CFLAGS ...] [LDFLAGS ...])
#
# The program lands in ${ARM_PROGRAM_DIR}/<n>.elf and joins the target
# `arm_programs`. RUNTIME none links freestanding (no C library, no start-up
# code): the sources supply `_start`.

find_program(ARM_CC clang-19 REQUIRED)
find_program(ARM_LD ld.lld-19 REQUIRED)
find_program(ARM_OBJCOPY llvm-objcopy-19 REQUIRED)

set(ARM_NEWLIB_DIR /usr/lib/arm-none-eabi/newlib CACHE PATH "newlib for arm-none-eabi")
set(ARM_NEWLIB_INCLUDE /usr/lib/arm-none-eabi/include CACHE PATH "newlib headers")
set(ARM_LIBGCC /usr/lib/gcc-cross/arm-linux-gnueabi/12/libgcc.a CACHE FILEPATH "ARM libgcc.a")
set(ARM_PROGRAM_DIR ${CMAKE_BINARY_DIR}/programs)
set(ARM_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/tests/programs/support)
file(MAKE_DIRECTORY ${ARM_PROGRAM_DIR})

if(NOT TARGET arm_programs)
  add_custom_target(arm_programs ALL)
endif()

function(arm_program)
  cmake_parse_arguments(P "THUMB;BIG_ENDIAN" "NAME;RUNTIME;ARCH;LDSCRIPT;OUTPUT"
                        "SOURCES;CFLAGS;LDFLAGS" ${ARGN})
  if(NOT P_RUNTIME)
    set(P_RUNTIME angel)
  endif()
  if(NOT P_ARCH)
    set(P_ARCH armv4t)
  endif()
  if(NOT P_LDSCRIPT)
    set(P_LDSCRIPT ${ARM_SUPPORT_DIR}/arm.ld)
  endif()
  if(NOT P_OUTPUT)
    set(P_OUTPUT ${ARM_PROGRAM_DIR}/${P_NAME}.elf)
  endif()

  set(triple arm-none-eabi)
  if(P_BIG_ENDIAN)
    set(triple armeb-none-eabi)
    if(NOT P_RUNTIME STREQUAL "none")
      message(FATAL_ERROR "arm_program(${P_NAME}): newlib is little-endian only; use RUNTIME none")
    endif()
  endif()
  set(cflags --target=${triple} -march=${P_ARCH} -mfloat-abi=soft -O2 -g0
      -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables
      -I${ARM_SUPPORT_DIR})
  set(libdir ${ARM_NEWLIB_DIR})
  if(P_THUMB)
    list(APPEND cflags -mthumb)
    set(libdir ${ARM_NEWLIB_DIR}/thumb/nofp)
  else()
    list(APPEND cflags -marm)
  endif()
  if(P_RUNTIME STREQUAL "none")
    list(APPEND cflags -ffreestanding -nostdlib)
  else()
    list(APPEND cflags -isystem ${ARM_NEWLIB_INCLUDE})
  endif()
  list(APPEND cflags ${P_CFLAGS})

  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.objs)
  set(objs)
  set(srcs ${P_SOURCES})
  if(NOT P_RUNTIME STREQUAL "none")
    list(APPEND srcs ${ARM_SUPPORT_DIR}/initfini.c)
  endif()
  foreach(src IN LISTS srcs)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(base ${src} NAME)
    set(obj ${objdir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${ARM_CC} ${cflags} -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "ARM ${P_NAME}: ${base}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()

  set(crt)
  set(libs)
  if(P_RUNTIME STREQUAL "angel")
    set(crt ${libdir}/rdimon-crt0.o)
    set(libs ${libdir}/libc.a ${libdir}/librdimon.a ${libdir}/libm.a)
  elseif(P_RUNTIME STREQUAL "demon")
    set(crt ${libdir}/rdpmon-crt0.o)
    set(libs ${libdir}/libc.a ${libdir}/librdpmon.a ${libdir}/libm.a)
  elseif(P_RUNTIME STREQUAL "redboot")
    set(crt ${libdir}/redboot-crt0.o ${libdir}/redboot-syscalls.o)
    set(libs ${libdir}/libc.a ${libdir}/libm.a)
  elseif(NOT P_RUNTIME STREQUAL "none")
    message(FATAL_ERROR "arm_program(${P_NAME}): unknown RUNTIME ${P_RUNTIME}")
  endif()

  set(gcc ${ARM_LIBGCC})
  if(P_BIG_ENDIAN)
    set(gcc)  # the ARM libgcc.a is little-endian
  endif()
  # The same link's arguments, one a line, for the tests that link the
  # program again with ofl-link ("-T" and the script first when the program
  # has its own script); the link's --trace (every input it took, archive
  # members as archive(member)) goes beside the program.
  set(link_args ${P_LDFLAGS} ${crt} ${objs} ${libs} ${gcc})
  if(NOT P_LDSCRIPT STREQUAL "${ARM_SUPPORT_DIR}/arm.ld")
    list(PREPEND link_args -T ${P_LDSCRIPT})
  endif()
  string(REPLACE ";" "\n" link_args "${link_args}")
  file(WRITE ${P_OUTPUT}.inputs "${link_args}\n")
  add_custom_command(OUTPUT ${P_OUTPUT}
    COMMAND ${ARM_LD} --trace -T ${P_LDSCRIPT} ${P_LDFLAGS} -o ${P_OUTPUT} ${crt} ${objs}
            --start-group ${libs} ${gcc} --end-group > ${P_OUTPUT}.trace
    DEPENDS ${objs} ${P_LDSCRIPT}
    COMMENT "ARM ${P_NAME}: link" VERBATIM)
  add_custom_target(armprog_${P_NAME} DEPENDS ${P_OUTPUT})
  add_dependencies(arm_programs armprog_${P_NAME})
endfunction()
