# Writes build_version.hpp with the project's version and, in a git checkout, the commit it was built from. Run at every
# build (cmake -P), so the commit is that of the build, not of the last configure; the file is rewritten only when
# its text changes, so nothing is rebuilt for nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=.../build_version.hpp -DVERSION=0.2.0 -P write_version.cmake
set(commit "")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET TIMEOUT 10)
  if(commit)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET TIMEOUT 10)
    if(changes)
      string(APPEND commit "-modified")
    endif()
  endif()
endif()
set(text "// Written by cmake/write_version.cmake at build time.\n#pragma once\n\n")
string(APPEND text "#define LATENCY_VERSION \"${VERSION}\"\n")
string(APPEND text "// The git commit the build came from (\"-modified\" when the work tree had changes); empty outside a checkout.\n")
string(APPEND text "#define LATENCY_GIT_COMMIT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
endif()
