# Embeds files into the program at build time. The bytes go in through the
# assembler's .incbin (fast for megabytes of page code); a generated C++ file
# holds the table of names and sizes.

set(TARNWICK_EMBED_GEN "${CMAKE_CURRENT_LIST_DIR}/embed_gen.cmake")

# tarnwick_embed(NAME ROOT OUTVAR [STAMP file] [DEPENDS files...]): every
# file below ROOT (except the stamp), regenerated whenever the stamp or one of
# the DEPENDS files changes.
function(tarnwick_embed name root outvar)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "STAMP" "DEPENDS")
  set(out_s "${CMAKE_BINARY_DIR}/embed/${name}.S")
  set(out_cpp "${CMAKE_BINARY_DIR}/embed/${name}.cpp")
  set(inputs ${arg_STAMP} ${arg_DEPENDS})
  add_custom_command(
    OUTPUT "${out_s}" "${out_cpp}"
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DROOT=${root} -DSTAMP=${arg_STAMP}
            -DOUT_S=${out_s} -DOUT_CPP=${out_cpp} -P "${TARNWICK_EMBED_GEN}"
    DEPENDS ${inputs} "${TARNWICK_EMBED_GEN}"
    COMMENT "Embedding ${name}")
  set_source_files_properties("${out_s}" PROPERTIES OBJECT_DEPENDS "${inputs}")
  set(${outvar} "${out_s}" "${out_cpp}" PARENT_SCOPE)
endfunction()

# tarnwick_embed_file(NAME FILE OUTVAR): one file, under its own name.
function(tarnwick_embed_file name file outvar)
  set(out_s "${CMAKE_BINARY_DIR}/embed/${name}.S")
  set(out_cpp "${CMAKE_BINARY_DIR}/embed/${name}.cpp")
  add_custom_command(
    OUTPUT "${out_s}" "${out_cpp}"
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DFILE=${file}
            -DOUT_S=${out_s} -DOUT_CPP=${out_cpp} -P "${TARNWICK_EMBED_GEN}"
    DEPENDS "${file}" "${TARNWICK_EMBED_GEN}"
    COMMENT "Embedding ${name}")
  set_source_files_properties("${out_s}" PROPERTIES OBJECT_DEPENDS "${file}")
  set(${outvar} "${out_s}" "${out_cpp}" PARENT_SCOPE)
endfunction()
