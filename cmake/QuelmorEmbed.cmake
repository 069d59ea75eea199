# quelmor_embed(<target> <symbol> <file>): compiles <file> into <target> as
# `std::string_view embedded::<symbol>()`, declared in "embedded/<symbol>.h". The copy is remade
# whenever the file changes. The bytes live in a small library of their own, made in the calling
# directory, so that the generating rule and its users always see each other.
function(quelmor_embed target symbol file)
  set(out_dir "${CMAKE_BINARY_DIR}/generated/embedded")
  quelmor_embed_command(${symbol} "${file}" "${out_dir}")
  add_library(embedded_${symbol} STATIC "${out_dir}/${symbol}.cpp" "${out_dir}/${symbol}.h")
  target_include_directories(embedded_${symbol} PUBLIC "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${target} PUBLIC embedded_${symbol})
endfunction()

# quelmor_embed_command(<symbol> <file> <out_dir>): only the rule that writes
# <out_dir>/<symbol>.{h,cpp} from <file>, for callers that compile the copy themselves.
function(quelmor_embed_command symbol file out_dir)
  get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  add_custom_command(
    OUTPUT "${out_dir}/${symbol}.cpp" "${out_dir}/${symbol}.h"
    COMMAND "${CMAKE_COMMAND}" -DSYMBOL=${symbol} -DINPUT=${file} -DOUT_DIR=${out_dir}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    COMMENT "Embedding ${file}"
    VERBATIM)
endfunction()
