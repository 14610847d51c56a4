# The native Markdown renderer's libraries: cmark-gfm with its GFM extensions
# (Debian), gumbo for the sanitiser (Debian), and, when installed by
# scripts/bootstrap, the tree-sitter core and grammars compiled from the C
# sources of their npm packages in native/grammars/node_modules. Nothing here
# downloads anything.
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
find_library(CMARK_GFM_EXTENSIONS_LIB cmark-gfm-extensions REQUIRED)

target_link_libraries(tarnwick_core PUBLIC PkgConfig::CMARK_GFM ${CMARK_GFM_EXTENSIONS_LIB} PkgConfig::GUMBO)

# The emoji shortcode table, generated from the emoji data package.
set(TARNWICK_GRAMMARS_DIR "${CMAKE_SOURCE_DIR}/native/grammars")
if(NOT EXISTS "${TARNWICK_GRAMMARS_DIR}/node_modules/gemoji/index.js")
  message(FATAL_ERROR "native/grammars/node_modules is missing; run scripts/bootstrap (npm ci there).")
endif()
find_program(NODE_EXECUTABLE node REQUIRED)
set(RENDER_GENERATED "${CMAKE_BINARY_DIR}/generated/render")
add_custom_command(
  OUTPUT "${RENDER_GENERATED}/render_emoji_table.inc"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${RENDER_GENERATED}"
  COMMAND ${NODE_EXECUTABLE} "${TARNWICK_GRAMMARS_DIR}/gen_emoji.mjs" "${RENDER_GENERATED}/render_emoji_table.inc"
  DEPENDS "${TARNWICK_GRAMMARS_DIR}/gen_emoji.mjs" "${TARNWICK_GRAMMARS_DIR}/package-lock.json"
  WORKING_DIRECTORY "${TARNWICK_GRAMMARS_DIR}"
  COMMENT "Generating the emoji shortcode table"
  VERBATIM)
target_sources(tarnwick_core PRIVATE "${RENDER_GENERATED}/render_emoji_table.inc")
target_include_directories(tarnwick_core PRIVATE "${RENDER_GENERATED}")

# Code highlighting: the tree-sitter core and one grammar per language, all
# compiled from the C sources of their npm packages into one static library
# (built once, then only relinked). Generated grammar code is not ours to
# warn about, and needs no sanitizer: it keeps only its own options.
enable_language(C)
set(TS_MODULES "${TARNWICK_GRAMMARS_DIR}/node_modules")
set(TS_CORE "${TS_MODULES}/tree-sitter/vendor/tree-sitter/lib")
# name | folder with parser.c (and scanner.c) | highlight queries, first wins
set(TS_GRAMMARS
  "bash|tree-sitter-bash/src|tree-sitter-bash/queries/highlights.scm"
  "c|tree-sitter-c/src|tree-sitter-c/queries/highlights.scm"
  "cpp|tree-sitter-cpp/src|tree-sitter-c/queries/highlights.scm,tree-sitter-cpp/queries/highlights.scm"
  "c_sharp|tree-sitter-c-sharp/src|tree-sitter-c-sharp/queries/highlights.scm"
  "css|tree-sitter-css/src|tree-sitter-css/queries/highlights.scm"
  "go|tree-sitter-go/src|tree-sitter-go/queries/highlights.scm"
  "html|tree-sitter-html/src|tree-sitter-html/queries/highlights.scm"
  "java|tree-sitter-java/src|tree-sitter-java/queries/highlights.scm"
  "javascript|tree-sitter-javascript/src|tree-sitter-javascript/queries/highlights-jsx.scm,tree-sitter-javascript/queries/highlights.scm"
  "json|tree-sitter-json/src|tree-sitter-json/queries/highlights.scm"
  "python|tree-sitter-python/src|tree-sitter-python/queries/highlights.scm"
  "ruby|tree-sitter-ruby/src|tree-sitter-ruby/queries/highlights.scm"
  "rust|tree-sitter-rust/src|tree-sitter-rust/queries/highlights.scm"
  "typescript|tree-sitter-typescript/typescript/src|tree-sitter-typescript/queries/highlights.scm,tree-sitter-javascript/queries/highlights.scm"
  "tsx|tree-sitter-typescript/tsx/src|tree-sitter-typescript/queries/highlights.scm,tree-sitter-javascript/queries/highlights-jsx.scm,tree-sitter-javascript/queries/highlights.scm"
  "yaml|@tree-sitter-grammars/tree-sitter-yaml/src|@tree-sitter-grammars/tree-sitter-yaml/queries/highlights.scm"
  # PHP without the surrounding HTML: snippets in documents rarely open with <?php.
  "php_only|tree-sitter-php/php_only/src|tree-sitter-php/queries/highlights.scm"
  "sql|@derekstride/tree-sitter-sql/src|@derekstride/tree-sitter-sql/queries/highlights.scm"
  "toml|@tree-sitter-grammars/tree-sitter-toml/src|@tree-sitter-grammars/tree-sitter-toml/queries/highlights.scm"
  "kotlin|tree-sitter-kotlin/src|tree-sitter-kotlin/queries/highlights.scm"
  "swift|tree-sitter-swift/src|tree-sitter-swift/queries/highlights.scm"
  # The block structure only: headings, fences, quotes, lists, link definitions.
  "markdown|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/src|@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries/highlights.scm")
# No maintained grammar package exists for diff and Dockerfile; fences in those
# languages stay plain.

set(TS_SOURCES "${TS_CORE}/src/lib.c")
set(TS_QUERY_INC "${RENDER_GENERATED}/render_grammars.inc")
set(TS_QUERY_TEXT "// Generated from the grammar packages; do not edit.\n")
foreach(entry IN LISTS TS_GRAMMARS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 ts_name)
  list(GET parts 1 ts_dir)
  list(GET parts 2 ts_queries)
  set(ts_files "${TS_MODULES}/${ts_dir}/parser.c")
  if(EXISTS "${TS_MODULES}/${ts_dir}/scanner.c")
    list(APPEND ts_files "${TS_MODULES}/${ts_dir}/scanner.c")
  endif()
  # Each grammar's own tree_sitter/parser.h, also for headers shared
  # between two grammars of one package.
  set_source_files_properties(${ts_files} PROPERTIES INCLUDE_DIRECTORIES "${TS_MODULES}/${ts_dir}")
  list(APPEND TS_SOURCES ${ts_files})
  set(query "")
  string(REPLACE "," ";" ts_queries "${ts_queries}")
  foreach(q IN LISTS ts_queries)
    file(READ "${TS_MODULES}/${q}" text)
    string(APPEND query "${text}\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TS_MODULES}/${q}")
  endforeach()
  string(APPEND TS_QUERY_TEXT "TARNWICK_GRAMMAR(${ts_name}, R\"tsquery(${query})tsquery\")\n")
endforeach()
# Written only when it changed, so a new configure does not rebuild the highlighter.
file(WRITE "${TS_QUERY_INC}.new" "${TS_QUERY_TEXT}")
file(COPY_FILE "${TS_QUERY_INC}.new" "${TS_QUERY_INC}" ONLY_IF_DIFFERENT)

add_library(tarnwick_grammars STATIC ${TS_SOURCES})
set_property(TARGET tarnwick_grammars PROPERTY COMPILE_OPTIONS -O2 -w)
set_property(TARGET tarnwick_grammars PROPERTY C_STANDARD 11)
target_include_directories(tarnwick_grammars PRIVATE "${TS_CORE}/src" "${TS_CORE}/include")
target_include_directories(tarnwick_grammars SYSTEM PUBLIC "${TS_CORE}/include")
target_compile_definitions(tarnwick_grammars PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_link_libraries(tarnwick_core PUBLIC tarnwick_grammars)
