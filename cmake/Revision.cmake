# Writes the source revision the command is built from into a header, at every build, touching the
# header only when the revision changed (so nothing rebuilds for nothing).
# Called with -DSOURCE_DIR=... -DOUT=...
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR rev STREQUAL "")
  set(rev "unknown")
endif()
set(text "#pragma once\n// Generated at build time by cmake/Revision.cmake.\n#define VM_SOURCE_REVISION \"${rev}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE "${OUT}" "${text}")
endif()
