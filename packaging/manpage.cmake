# Writes one program's gzipped manual page with help2man from what its --help and --version print.
#   cmake -DHELP2MAN=<help2man> -DPROGRAM=<binary> -DSUMMARY=<one line> -DVERSION=<x.y.z.w>
#         -DRELEASE_DATE=<YYYY-MM-DD> -DINCLUDE=<.h2m file> -DWORK_DIR=<scratch folder>
#         -DOUTPUT=<name.1.gz> -P manpage.cmake
# The program runs without a display and with its settings kept inside WORK_DIR, so that making the
# page touches nothing of the user's. The page is dated with the release, not the build, so that
# the same sources give the same page.
cmake_minimum_required(VERSION 3.16)

foreach(var HELP2MAN PROGRAM SUMMARY VERSION RELEASE_DATE INCLUDE WORK_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manpage.cmake: ${var} is not set")
  endif()
endforeach()

file(MAKE_DIRECTORY "${WORK_DIR}/config")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{HOME} "${WORK_DIR}")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/config")
execute_process(COMMAND date -u -d "${RELEASE_DATE}" +%s OUTPUT_VARIABLE epoch RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "manpage.cmake: '${RELEASE_DATE}' is no date")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

# help2man takes the version from the program's own report when there is one; it must then be the
# version being packaged. A program that has no --version gets the build's version instead.
get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND "${PROGRAM}" --version RESULT_VARIABLE status OUTPUT_VARIABLE reported
                ERROR_QUIET TIMEOUT 10)
string(STRIP "${reported}" reported)
set(version_args)
if(status EQUAL 0 AND reported MATCHES "^${name} ")
  if(NOT reported STREQUAL "${name} ${VERSION}")
    message(FATAL_ERROR "${name} --version reports '${reported}', the build is ${VERSION}")
  endif()
else()
  set(version_args "--version-string=${VERSION}")
endif()

# help2man reads the program through the shim, which gives it the usage block as one line.
file(MAKE_DIRECTORY "${WORK_DIR}/bin")
configure_file("${CMAKE_CURRENT_LIST_DIR}/help2man-shim.sh" "${WORK_DIR}/bin/${name}" COPYONLY)
set(ENV{TESVIRA_MAN_PROGRAM} "${PROGRAM}")

set(staged "${WORK_DIR}/${name}.1")
file(REMOVE "${staged}" "${staged}.gz")
execute_process(
  COMMAND "${HELP2MAN}" --no-info "--name=${SUMMARY}" "--include=${INCLUDE}" ${version_args}
          "--output=${staged}" "${WORK_DIR}/bin/${name}"
  RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${status}")
endif()
# -n: no name or time stamp in the archive, so the same page gives the same file.
execute_process(COMMAND gzip -9nf "${staged}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${staged}: ${status}")
endif()
file(RENAME "${staged}.gz" "${OUTPUT}")
