# The built-in templates (a JSON description and a Markdown body each, plus
# the note LIESMICH.md), embedded into the program as the file group
# `templates`. Regenerated whenever a file of the folder changes.
set(TARNWICK_TEMPLATES_DIR "${CMAKE_SOURCE_DIR}/templates")
file(GLOB TARNWICK_TEMPLATE_FILES CONFIGURE_DEPENDS "${TARNWICK_TEMPLATES_DIR}/*")
set(_tpl_s "${CMAKE_BINARY_DIR}/embed/templates.S")
set(_tpl_cpp "${CMAKE_BINARY_DIR}/embed/templates.cpp")
add_custom_command(
  OUTPUT "${_tpl_s}" "${_tpl_cpp}"
  COMMAND ${CMAKE_COMMAND} -DNAME=templates -DROOT=${TARNWICK_TEMPLATES_DIR} -DSTAMP=
          -DOUT_S=${_tpl_s} -DOUT_CPP=${_tpl_cpp} -P "${TARNWICK_EMBED_GEN}"
  DEPENDS ${TARNWICK_TEMPLATE_FILES} "${TARNWICK_EMBED_GEN}"
  COMMENT "Embedding templates")
set_source_files_properties("${_tpl_s}" PROPERTIES OBJECT_DEPENDS "${TARNWICK_TEMPLATE_FILES}")
target_sources(tarnwick_core PRIVATE "${_tpl_s}" "${_tpl_cpp}")
