# build_host_tool(NAME OUT_VAR SOURCES src... [DEPENDS file...]): compiles a small program of standard
# C++ for the machine that builds, at configure time, so that the configure step can run it (in cross
# builds too, with the machine's own c++). It is compiled again only when a source or a DEPENDS file
# is newer than the program; OUT_VAR receives the program's path.
function(build_host_tool name out_var)
  cmake_parse_arguments(PARSE_ARGV 2 tool "" "" "SOURCES;DEPENDS")
  set(program "${CMAKE_BINARY_DIR}/host-tools/${name}")
  if(CMAKE_CROSSCOMPILING)
    find_program(INTRO_HOST_CXX NAMES c++ g++ clang++ DOC "C++ compiler of the building machine" NO_CMAKE_FIND_ROOT_PATH)
    if(NOT INTRO_HOST_CXX)
      message(FATAL_ERROR "A C++ compiler for the building machine (c++, g++ or clang++) is needed to build ${name}.")
    endif()
    set(compiler "${INTRO_HOST_CXX}")
  else()
    set(compiler "${CMAKE_CXX_COMPILER}")
  endif()
  set(stale FALSE)
  if(NOT EXISTS "${program}")
    set(stale TRUE)
  endif()
  foreach(file IN LISTS tool_SOURCES tool_DEPENDS)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    if("${file}" IS_NEWER_THAN "${program}")
      set(stale TRUE)
    endif()
  endforeach()
  if(stale)
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/host-tools")
    execute_process(
      COMMAND "${compiler}" -std=c++20 -O1 -Wall -Wextra "-I${PROJECT_SOURCE_DIR}/intro" -o "${program}" ${tool_SOURCES}
      RESULT_VARIABLE status
      OUTPUT_VARIABLE output
      ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      file(REMOVE "${program}")
      message(FATAL_ERROR "Building the host tool ${name} failed:\n${output}")
    endif()
  endif()
  set(${out_var} "${program}" PARENT_SCOPE)
endfunction()
