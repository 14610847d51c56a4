# KaTeX's style sheet and its 20 woff2 fonts for the HTML export, taken at
# build time from the page's own npm package (nothing is downloaded) and
# embedded as the file group `katex`: katex.css and katexfonts/<name>.woff2.
set(TARNWICK_KATEX_DIST "${CMAKE_SOURCE_DIR}/frontend/node_modules/katex/dist"
    CACHE PATH "KaTeX's dist folder (style sheet and fonts)")
if(NOT EXISTS "${TARNWICK_KATEX_DIST}/katex.min.css")
  message(FATAL_ERROR "KaTeX is missing at ${TARNWICK_KATEX_DIST}; install the page's packages first (scripts/bootstrap).")
endif()

set(_katex_dir "${CMAKE_BINARY_DIR}/katex")
# configure_file re-runs the configuration when a source file changes.
configure_file("${TARNWICK_KATEX_DIST}/katex.min.css" "${_katex_dir}/katex.css" COPYONLY)
file(GLOB _katex_fonts "${TARNWICK_KATEX_DIST}/fonts/*.woff2")
list(LENGTH _katex_fonts _katex_count)
if(NOT _katex_count EQUAL 20)
  message(FATAL_ERROR "Expected 20 woff2 fonts in ${TARNWICK_KATEX_DIST}/fonts, found ${_katex_count}.")
endif()
set(_katex_files "${_katex_dir}/katex.css")
foreach(_font IN LISTS _katex_fonts)
  get_filename_component(_name "${_font}" NAME)
  configure_file("${_font}" "${_katex_dir}/katexfonts/${_name}" COPYONLY)
  list(APPEND _katex_files "${_katex_dir}/katexfonts/${_name}")
endforeach()

tarnwick_embed(katex "${_katex_dir}" KATEX_SOURCES DEPENDS ${_katex_files})
target_sources(tarnwick_core PRIVATE ${KATEX_SOURCES})
