# Draws the font sheet with font-sheet into SCRATCH and fails unless it is docs/font-sheet.png byte for byte.
# cmake -DSHEET_TOOL=.. -DSOURCE_DIR=.. -DSCRATCH=.. -P compare_font_sheet.cmake
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${SHEET_TOOL}" "${SCRATCH}/font-sheet.png" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "font-sheet failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/font-sheet.png" "${SOURCE_DIR}/docs/font-sheet.png"
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/font-sheet.png is not the font as it is now; run build/tools/font/font-sheet "
                      "docs/font-sheet.png and commit (the sheet drawn now is ${SCRATCH}/font-sheet.png)")
endif()
message(STATUS "docs/font-sheet.png shows the font as it is")
