# Installation and the Debian package: the programs, the desktop entry with
# its icons, the AppStream data, the manual pages and the shell completion.
include(GNUInstallDirs)

set(TARNWICK_APP_ID "org.tarnwick.Tarnwick")
set(TARNWICK_DATA "${CMAKE_SOURCE_DIR}/data")
set(TARNWICK_DATA_OUT "${CMAKE_BINARY_DIR}/data")
string(TIMESTAMP TARNWICK_RELEASE_DATE "%Y-%m-%d" UTC)

# Files that carry the version.
configure_file("${TARNWICK_DATA}/${TARNWICK_APP_ID}.metainfo.xml.in"
               "${TARNWICK_DATA_OUT}/${TARNWICK_APP_ID}.metainfo.xml" @ONLY)

# Manual pages, compressed as Debian keeps them.
find_program(GZIP gzip REQUIRED)
set(TARNWICK_MAN_PAGES)
foreach(page tarnwick.1 znxdoc.1)
  configure_file("${TARNWICK_DATA}/man/${page}" "${TARNWICK_DATA_OUT}/man/${page}" @ONLY)
  add_custom_command(
    OUTPUT "${TARNWICK_DATA_OUT}/man/${page}.gz"
    COMMAND ${GZIP} -9nf -k "${TARNWICK_DATA_OUT}/man/${page}"
    DEPENDS "${TARNWICK_DATA_OUT}/man/${page}"
    COMMENT "Compressing ${page}")
  list(APPEND TARNWICK_MAN_PAGES "${TARNWICK_DATA_OUT}/man/${page}.gz")
endforeach()

# PNG icons drawn from the one SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(TARNWICK_ICON_SVG "${TARNWICK_DATA}/icons/${TARNWICK_APP_ID}.svg")
set(TARNWICK_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(TARNWICK_ICON_PNGS)
foreach(size ${TARNWICK_ICON_SIZES})
  set(png "${TARNWICK_DATA_OUT}/icons/${size}x${size}/${TARNWICK_APP_ID}.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TARNWICK_DATA_OUT}/icons/${size}x${size}"
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o "${png}" "${TARNWICK_ICON_SVG}"
    DEPENDS "${TARNWICK_ICON_SVG}"
    COMMENT "Drawing the ${size}px icon")
  list(APPEND TARNWICK_ICON_PNGS "${png}")
endforeach()
add_custom_target(tarnwick_data ALL DEPENDS ${TARNWICK_MAN_PAGES} ${TARNWICK_ICON_PNGS})

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop shell's module, where the program looks for it (lib/tarnwick
# beside bin, whatever the distribution's library folder is called).
install(TARGETS tarnwick_desktop LIBRARY DESTINATION lib/tarnwick)
# The PDF renderer sits beside the program, where the program looks first.
if(TARGET znxdoc)
  install(TARGETS znxdoc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES "${TARNWICK_DATA}/${TARNWICK_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${TARNWICK_DATA_OUT}/${TARNWICK_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${TARNWICK_ICON_SVG}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${TARNWICK_ICON_SIZES})
  install(FILES "${TARNWICK_DATA_OUT}/icons/${size}x${size}/${TARNWICK_APP_ID}.png"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${TARNWICK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${TARNWICK_DATA}/completion/tarnwick"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Markdown is known to the desktop's MIME database already (text/markdown
# with its alias text/x-markdown), so no MIME package is installed.

# `make package`: a Debian package of the above.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tarnwick")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers <maintainers@tarnwick.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown editor and viewer for plain local files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tarnwick keeps documents as plain Markdown files. It edits them in tabs with a live\n"
    "preview (GitHub-flavoured Markdown, formulas, diagrams, highlighted code, alerts),\n"
    "exports HTML and PDF, prints, and browses a whole folder of Markdown as a\n"
    "read-only site with search. It also checks, creates and fills in controlled\n"
    "documents of a quality-management system (procedures, forms).")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "editors")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# PDF preview, export and printing print through the browser engine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarnwick.example/")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
include(CPack)
