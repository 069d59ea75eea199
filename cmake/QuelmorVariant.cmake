# quelmor_configure_identity(<desktop configuration> <output>): writes the identity source (name,
# identifier, version) from the configuration itself, read when the build is
# configured, so the two can never disagree.
function(quelmor_configure_identity config output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${config}")
  file(READ "${config}" desktop_json)
  string(JSON QUELMOR_PRODUCT_NAME GET "${desktop_json}" name)
  string(JSON QUELMOR_IDENTIFIER GET "${desktop_json}" identifier)
  set(QUELMOR_VERSION "${PROJECT_VERSION}")
  configure_file("${CMAKE_SOURCE_DIR}/config/app_identity.cpp.in" "${output}" @ONLY)
endfunction()

# quelmor_desktop_variant(<target> <desktop configuration>): the two translation units that depend
# on the desktop configuration (its embedded text and the identity read from it), built for another
# configuration as an object library. Objects linked into a program come before every archive, so
# the program uses these definitions and the linker never pulls in the default configuration's
# archive members; a definition missing here shows up as a duplicate symbol, never as a silent mix.
function(quelmor_desktop_variant target config)
  get_filename_component(config "${config}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  set(out "${CMAKE_BINARY_DIR}/generated/variants/${target}")
  quelmor_embed_command(desktop_json "${config}" "${out}/embedded")
  quelmor_configure_identity("${config}" "${out}/app_identity.cpp")

  add_library(${target} OBJECT "${out}/embedded/desktop_json.cpp" "${out}/app_identity.cpp")
  target_include_directories(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE app_context)
endfunction()
