# add_area_tests(NAME LABELS <labels> LIBRARIES <libs>): one GoogleTest binary NAME from the folder's
# *_test.cpp and support/*.cpp files, and, when there are *_thread_test.cpp files, a second binary
# NAME_threads from those (labelled tsan as well, for the ThreadSanitizer run).
function(add_area_tests name)
  cmake_parse_arguments(AREA "" "" "LABELS;LIBRARIES" ${ARGN})
  # Discovered tests take one label value only; the area's labels go on the whole folder.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${AREA_LABELS})
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB thread_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_thread_test.cpp)
  if(thread_tests)
    list(REMOVE_ITEM tests ${thread_tests})
  endif()
  if(tests)
    add_executable(${name} ${tests} ${support})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${AREA_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE INTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               INTRO_CORPUS_DIR="${INTRO_CORPUS_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
  if(thread_tests)
    add_executable(${name}_threads ${thread_tests} ${support})
    target_include_directories(${name}_threads PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_threads PRIVATE ${AREA_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_threads PRIVATE INTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                       INTRO_CORPUS_DIR="${INTRO_CORPUS_DIR}")
    gtest_discover_tests(${name}_threads DISCOVERY_TIMEOUT 60 PROPERTIES LABELS tsan)
  endif()
endfunction()
