# intro_module_check(MODULE PROBLEM_VAR FORMAT_VAR FT2_ONLY_VAR): the module the build embeds, loaded
# by the player's own loader, built for the host from tools/module_check into the build folder (set
# up once, brought up to date at every configure). PROBLEM_VAR: empty, or why the player cannot play
# the module; FORMAT_VAR: the name of the loader that takes it (XM, MOD, S3M; XM when none does);
# FT2_ONLY_VAR: the codes of the commands it uses that only the ft2 playback plays.
function(intro_module_check module problem_var format_var ft2_only_var)
  set(host_dir "${CMAKE_BINARY_DIR}/module-check-host")
  if(CMAKE_CROSSCOMPILING)
    find_program(INTRO_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH)
    if(NOT INTRO_HOST_CXX)
      message(FATAL_ERROR "The module check is built for this machine, which needs a C++ compiler (c++) besides the cross one.")
    endif()
    set(host_cxx "${INTRO_HOST_CXX}")
  else()
    set(host_cxx "${CMAKE_CXX_COMPILER}")
  endif()
  if(NOT EXISTS "${host_dir}/CMakeCache.txt")
    message(STATUS "Building the module check (the player's loader) for this machine")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}/tools/module_check" -B "${host_dir}"
                            "-DCMAKE_CXX_COMPILER=${host_cxx}" -DCMAKE_BUILD_TYPE=
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      file(REMOVE_RECURSE "${host_dir}")
      message(FATAL_ERROR "The module check could not be set up for this machine:\n${output}")
    endif()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${host_dir}" --parallel 4
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The module check could not be built for this machine:\n${output}")
  endif()
  execute_process(COMMAND "${host_dir}/module-check" --format --ft2-only "${module}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE reason
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  set(format "XM")
  if(output MATCHES "format: ([A-Z0-9]+)")
    set(format "${CMAKE_MATCH_1}")
  endif()
  set(${format_var} "${format}" PARENT_SCOPE)
  if(status EQUAL 0)
    set(${problem_var} "" PARENT_SCOPE)
    set(codes "")
    if(output MATCHES "ft2-only:([^\n]*)")
      string(STRIP "${CMAKE_MATCH_1}" codes)
    endif()
    set(${ft2_only_var} "${codes}" PARENT_SCOPE)
  elseif(reason)
    set(${problem_var} "${reason}" PARENT_SCOPE)
    set(${ft2_only_var} "" PARENT_SCOPE)
  else()
    set(${problem_var} "the module check ended with ${status}" PARENT_SCOPE)
    set(${ft2_only_var} "" PARENT_SCOPE)
  endif()
endfunction()
