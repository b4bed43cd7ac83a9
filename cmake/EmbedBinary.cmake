# embed_binary(TARGET INPUT NAME [SIZE_FUNCTION]): compiles the bytes of INPUT into TARGET, reached
# through the function NAME (and SIZE_FUNCTION for its length), regenerated when INPUT changes.
function(embed_binary target input name)
  set(size_function "${ARGN}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
            -DSIZE_FUNCTION=${size_function} -P ${PROJECT_SOURCE_DIR}/cmake/embed_binary.cmake
    DEPENDS "${input}" ${PROJECT_SOURCE_DIR}/cmake/embed_binary.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
