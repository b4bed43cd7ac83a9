# Runs the content generators into SCRATCH and fails unless their output equals the committed files.
# cmake -DPYTHON=.. -DSOURCE_DIR=.. -DSCRATCH=.. -P compare_generated.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(tools "${SOURCE_DIR}/tools/content")
execute_process(COMMAND "${PYTHON}" "${tools}/make_module.py" --output "${SCRATCH}/music.xm" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_module.py failed")
endif()
execute_process(COMMAND "${PYTHON}" "${tools}/make_logo.py" --output "${SCRATCH}/logo_picture.bin"
                        --png "${SCRATCH}/logo.png" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_logo.py failed")
endif()
foreach(pair "music.xm;intro/data/music.xm" "logo_picture.bin;intro/data/logo_picture.bin" "logo.png;docs/logo.png")
  list(GET pair 0 made)
  list(GET pair 1 committed)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/${made}" "${SOURCE_DIR}/${committed}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${committed} is not what its generator makes now; run the generator and commit")
  endif()
  message(STATUS "${committed} matches its generator")
endforeach()
