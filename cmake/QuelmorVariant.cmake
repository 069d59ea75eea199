# quelmor_configure_identity(<desktop configuration> <output> [VERSION <version>]): writes the
# identity source (name, identifier, version) from the configuration itself, read when the build is
# configured, so the two can never disagree. The version is the project's unless a test build asks
# for another (the next release that an update installs).
function(quelmor_configure_identity config output)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "VERSION" "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${config}")
  file(READ "${config}" desktop_json)
  string(JSON QUELMOR_PRODUCT_NAME GET "${desktop_json}" name)
  string(JSON QUELMOR_IDENTIFIER GET "${desktop_json}" identifier)
  set(QUELMOR_VERSION "${PROJECT_VERSION}")
  if(arg_VERSION)
    set(QUELMOR_VERSION "${arg_VERSION}")
  endif()
  configure_file("${CMAKE_SOURCE_DIR}/config/app_identity.cpp.in" "${output}" @ONLY)
endfunction()

# quelmor_desktop_variant(<target> <desktop configuration> [VERSION <version>]): the two
# translation units that depend on the desktop configuration (its embedded text and the identity
# read from it), built for another configuration as an object library. Objects linked into a program come before every archive, so
# the program uses these definitions and the linker never pulls in the default configuration's
# archive members; a definition missing here shows up as a duplicate symbol, never as a silent mix.
function(quelmor_desktop_variant target config)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "VERSION" "")
  get_filename_component(config "${config}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  set(out "${CMAKE_BINARY_DIR}/generated/variants/${target}")
  quelmor_embed_command(desktop_json "${config}" "${out}/embedded")
  quelmor_configure_identity("${config}" "${out}/app_identity.cpp" VERSION "${arg_VERSION}")

  add_library(${target} OBJECT "${out}/embedded/desktop_json.cpp" "${out}/app_identity.cpp")
  target_include_directories(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE app_context)
endfunction()
