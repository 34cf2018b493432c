# One static library per subsystem directory. Sources are picked up by glob so
# that work on different parts of a library never edits the same list.
function(armsim_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

function(armsim_link name)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
