# What a desktop needs beside the programs (launcher entry, AppStream record, icons, manual pages,
# copyright and changelog) and the Debian package CPack makes of it all. Included after the
# programs' own folders, so that it sees which of them this build has.
include(GNUInstallDirs)

# Reverse-DNS form of the web site, tesvira.example.org; names the desktop entry, the AppStream
# record and the icon alike, so that software centres can tie them together.
set(TESVIRA_APP_ID "org.example.tesvira.Tesvira")
set(TESVIRA_PACKAGE_NAME "tesvira")

set(packaging_src "${PROJECT_SOURCE_DIR}/packaging")
set(packaging_out "${PROJECT_BINARY_DIR}/packaging")
set(doc_dir "${CMAKE_INSTALL_DATADIR}/doc/${TESVIRA_PACKAGE_NAME}")
set(man_dir "${CMAKE_INSTALL_MANDIR}/man1")

# Folders made by these rules get 0755 whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The release date has one home, the program's identity record; the AppStream release takes it
# from there.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/engine/productinfo.h" release_date_line
     REGEX "release_date = \"[0-9]+-[0-9]+-[0-9]+\"")
string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" TESVIRA_RELEASE_DATE "${release_date_line}")
if(NOT TESVIRA_RELEASE_DATE)
  message(FATAL_ERROR "No release_date found in src/engine/productinfo.h")
endif()

# ---- the programs -----------------------------------------------------------------------------
# tesvira-qt installs itself (src/window). The headless command joins whenever its target exists.
set(man_pages)
find_program(HELP2MAN_EXECUTABLE help2man)
if(NOT HELP2MAN_EXECUTABLE)
  message(WARNING "help2man not found (scripts/bootstrap.sh installs it): no manual pages")
endif()

# Manual page of one program, from its --help and --version, made at build time.
function(tesvira_man_page target summary)
  if(NOT HELP2MAN_EXECUTABLE)
    return()
  endif()
  set(page "${packaging_out}/man/${target}.1.gz")
  add_custom_command(
    OUTPUT "${page}"
    COMMAND "${CMAKE_COMMAND}" "-DHELP2MAN=${HELP2MAN_EXECUTABLE}" "-DPROGRAM=$<TARGET_FILE:${target}>"
            "-DSUMMARY=${summary}" "-DVERSION=${PROJECT_VERSION}" "-DRELEASE_DATE=${TESVIRA_RELEASE_DATE}"
            "-DINCLUDE=${packaging_src}/man/${target}.h2m" "-DWORK_DIR=${packaging_out}/man/${target}.work"
            "-DOUTPUT=${page}" -P "${packaging_src}/manpage.cmake"
    DEPENDS ${target} "${packaging_src}/manpage.cmake" "${packaging_src}/help2man-shim.sh"
            "${packaging_src}/man/${target}.h2m"
    COMMENT "Writing the manual page of ${target}"
    VERBATIM)
  set(man_pages ${man_pages} "${page}" PARENT_SCOPE)
  install(FILES "${page}" DESTINATION "${man_dir}")
endfunction()

tesvira_man_page(tesvira-qt "export the objects of an SVG drawing, in a window")

set(TESVIRA_METAINFO_CLI_BINARY "")
if(TARGET tesvira)
  install(TARGETS tesvira RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  tesvira_man_page(tesvira "export the objects of an SVG drawing from the command line")
  set(TESVIRA_METAINFO_CLI_BINARY "\n    <binary>tesvira</binary>")
endif()

# ---- desktop integration ----------------------------------------------------------------------
configure_file("${packaging_src}/${TESVIRA_APP_ID}.metainfo.xml.in"
               "${packaging_out}/${TESVIRA_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${packaging_src}/${TESVIRA_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${packaging_out}/${TESVIRA_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# One drawing for every icon: the window's (through resources/render.sh) and the desktop's. The PNG
# sizes are committed renders of it (packaging/render-icons.sh).
set(icon_dir "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES "${PROJECT_SOURCE_DIR}/resources/imgs/tesvira-qt.svg"
        DESTINATION "${icon_dir}/scalable/apps" RENAME "${TESVIRA_APP_ID}.svg")
foreach(size 48 128 256)
  install(FILES "${packaging_src}/icons/${size}.png"
          DESTINATION "${icon_dir}/${size}x${size}/apps" RENAME "${TESVIRA_APP_ID}.png")
endforeach()

# ---- copyright and changelog ------------------------------------------------------------------
# A native package's changelog is changelog.gz; -n keeps the name and time out of the archive.
add_custom_command(
  OUTPUT "${packaging_out}/changelog.gz"
  COMMAND "${CMAKE_COMMAND}" -E copy "${packaging_src}/changelog" "${packaging_out}/changelog"
  COMMAND gzip -9nf "${packaging_out}/changelog"
  DEPENDS "${packaging_src}/changelog"
  VERBATIM)
add_custom_target(tesvira_package_data ALL DEPENDS "${packaging_out}/changelog.gz" ${man_pages})
install(FILES "${packaging_src}/copyright" "${packaging_out}/changelog.gz" DESTINATION "${doc_dir}")

# ---- the Debian package -----------------------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${TESVIRA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tesvira developers")
set(CPACK_PACKAGE_CONTACT "Tesvira developers <dev@tesvira.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TESVIRA_WEBSITE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "export the many artworks of one SVG drawing in one go")
set(CPACK_PACKAGE_DESCRIPTION [=[
Tesvira exports many artworks kept as separate objects in one SVG drawing,
such as a set of icons, stickers or badges. Name the drawing and an ID
pattern, a Perl-compatible regular expression: every object whose id
matches is exported on its own to PNG, JPG, WebP, PDF, EPS and plain SVG,
in RGB or in CMYK for print, plus a booklet PDF with one page per object
and one ZIP archive per object.

Rendering is done by Inkscape and Ghostscript, run side by side on all
processor cores.]=])
if(TARGET tesvira)
  string(APPEND CPACK_PACKAGE_DESCRIPTION [=[


The package holds the desktop program tesvira-qt and the command-line
program tesvira, which exports without opening a window.]=])
endif()
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The libraries come from the binaries; the outside programs that do the rendering are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "inkscape, ghostscript")
# The About page is laid out in Inter.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
