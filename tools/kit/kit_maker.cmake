# kit-maker.js: the kit tool's check, pack and release for the browser's kit maker (kit_maker.cpp and
# its interface, kit_maker_api.js). One JavaScript file with the wasm inside, as the page's own (it
# runs from a folder opened from the file system), for pages, workers and node (the tests); the
# show's own kit embedded for the files a kit lacks. Under node it leaves the process's error handlers
# alone: it is a library there, not the program.
add_executable(kit-maker kit_maker.cpp)
target_link_libraries(kit-maker PRIVATE kit_tool)
set(kit_maker_api ${CMAKE_CURRENT_SOURCE_DIR}/kit_maker_api.js)
file(GLOB show_kit_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/kit/*)
target_link_options(kit-maker PRIVATE --bind -sMODULARIZE=1 -sEXPORT_NAME=createKitMaker -sSINGLE_FILE=1
                    -sENVIRONMENT=web,worker,node -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1
                    -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0
                    "SHELL:--embed-file ${PROJECT_SOURCE_DIR}/kit@/show-kit" "SHELL:--post-js ${kit_maker_api}")
set_property(TARGET kit-maker APPEND PROPERTY LINK_DEPENDS ${kit_maker_api} ${show_kit_files})
