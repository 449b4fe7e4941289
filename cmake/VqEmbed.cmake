# vq_embed_files(<target> ROOT <folder> HEADER <include> NAMESPACE <ns> FUNCTION <name>)
# Compiles every file under <folder> into <target> as constant data (cmake/embed_files.cmake),
# regenerated when a file changes.
function(vq_embed_files target)
  cmake_parse_arguments(ARG "" "ROOT;HEADER;NAMESPACE;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${ARG_ROOT}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION}.cpp")
  add_custom_command(OUTPUT "${out}"
                     COMMAND ${CMAKE_COMMAND} -DROOT=${ARG_ROOT} -DOUT=${out} -DHEADER=${ARG_HEADER}
                             -DNAMESPACE=${ARG_NAMESPACE} -DFUNCTION=${ARG_FUNCTION}
                             -P "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
                     DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
                     COMMENT "Embedding ${ARG_ROOT}" VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
