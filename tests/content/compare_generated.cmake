# Runs the content generators into SCRATCH and fails unless their output equals the committed files.
# cmake -DPYTHON=.. -DSOURCE_DIR=.. -DSCRATCH=.. -P compare_generated.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(tools "${SOURCE_DIR}/tools/content")
execute_process(COMMAND "${PYTHON}" "${tools}/make_module.py" --output "${SCRATCH}/music.xm" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_module.py failed")
endif()
execute_process(COMMAND "${PYTHON}" "${tools}/make_logo.py" --output "${SCRATCH}/kit_logo.png"
                        --png "${SCRATCH}/logo.png" --raw "${SCRATCH}/drawn_picture.bin" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_logo.py failed")
endif()
execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/tests/kit/make_test_logo.py" --output "${SCRATCH}/test_logo.png"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_test_logo.py failed")
endif()
# The module is the show's default and the kit's.
foreach(pair "music.xm;intro/data/music.xm" "music.xm;kit/music.xm" "kit_logo.png;kit/logo.png" "logo.png;docs/logo.png"
        "test_logo.png;tests/kit/testkit/logo.png")
  list(GET pair 0 made)
  list(GET pair 1 committed)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/${made}" "${SOURCE_DIR}/${committed}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${committed} is not what its generator makes now; run the generator and commit")
  endif()
  message(STATUS "${committed} matches its generator")
endforeach()
# The build reads kit/logo.png back into exactly the values drawn, and its view of the picture as
# shown is docs/logo.png.
execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/tools/kit/kit_read.py" --texts "${SOURCE_DIR}/kit/texts.txt"
                        --logo "${SOURCE_DIR}/kit/logo.png" --title "${SOURCE_DIR}/kit/title.txt"
                        --out "${SCRATCH}/kit" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kit_read.py refused the project's kit")
endif()
foreach(pair "drawn_picture.bin;kit/logo_picture.bin" "logo.png;kit/logo_shown.png")
  list(GET pair 0 first)
  list(GET pair 1 second)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/${first}" "${SCRATCH}/${second}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "kit_read.py reads kit/logo.png into ${second}, which is not the generator's ${first}")
  endif()
endforeach()
message(STATUS "kit/logo.png reads back as the picture drawn")
