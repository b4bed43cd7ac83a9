# Runs the content generators into SCRATCH and fails unless their output equals the committed files,
# and unless the kit reader reads kit/logo.png back into the very values drawn.
# cmake -DPYTHON=.. -DSOURCE_DIR=.. -DSCRATCH=.. -DKIT_GENERATED=(the build's intro/data/generated) -P compare_generated.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

# Runs the Python script SCRIPT (a path from the top of the tree) with the remaining arguments.
function(run_python script)
  execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/${script}" ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${script} failed")
  endif()
endfunction()

# Stops with MESSAGE unless the files FIRST and SECOND hold the same bytes.
function(expect_same first second message)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first}" "${second}" RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${message}")
  endif()
endfunction()

run_python(tools/content/make_module.py --output "${SCRATCH}/music.xm")
run_python(tools/content/make_logo.py --output "${SCRATCH}/kit_logo.png" --png "${SCRATCH}/logo.png"
           --raw "${SCRATCH}/drawn_picture.bin")
run_python(tests/kit/make_test_logo.py --output "${SCRATCH}/test_logo.png")
# The module is the show's default and the kit's.
foreach(pair "music.xm;intro/data/music.xm" "music.xm;kit/music.xm" "kit_logo.png;kit/logo.png" "logo.png;docs/logo.png"
        "test_logo.png;tests/kit/testkit/logo.png")
  list(GET pair 0 made)
  list(GET pair 1 committed)
  expect_same("${SCRATCH}/${made}" "${SOURCE_DIR}/${committed}"
              "${committed} is not what its generator makes now; run the generator and commit")
  message(STATUS "${committed} matches its generator")
endforeach()

# The kit reader's view of the picture as shown is docs/logo.png.
execute_process(COMMAND "${KIT_TOOL}" logo "${SOURCE_DIR}/kit/logo.png" --values "${SCRATCH}/logo_values.bin"
                        --shown "${SCRATCH}/logo_shown.png" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "intro-kit logo failed on kit/logo.png")
endif()
expect_same("${SCRATCH}/drawn_picture.bin" "${SCRATCH}/logo_values.bin"
            "intro-kit does not read kit/logo.png back into the values make_logo.py drew")
expect_same("${SCRATCH}/logo.png" "${SCRATCH}/logo_shown.png"
            "intro-kit's picture as shown is not make_logo.py's docs/logo.png")
message(STATUS "kit/logo.png reads back as the picture drawn")
