# The Pd that the tests of a cross build run: the target's, under the emulator. The build
# machine's Pd (which PD_EXECUTABLE may have found) cannot load the plug-ins, so it is
# never used. scripts/cross unpacks Debian's Pd of the target architecture into the
# toolchain's VELKOR_TARGET_ROOT; without one the tests in Pd are left out.
#
# PD_EXECUTABLE becomes a small script in the build folder that starts that Pd through
# the emulator with the libraries unpacked beside it.

set(PD_EXECUTABLE "")
find_program(VELKOR_TARGET_PD NAMES puredata pd ONLY_CMAKE_FIND_ROOT_PATH)
if(NOT VELKOR_TARGET_PD)
  message(STATUS "Pd of the target: not found, tests in Pd left out")
  return()
endif()
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "Pd of the target found (${VELKOR_TARGET_PD}), but no emulator "
                      "(CMAKE_CROSSCOMPILING_EMULATOR) to run it with")
endif()

get_filename_component(_velkor_pd_usr ${VELKOR_TARGET_PD} DIRECTORY)
get_filename_component(_velkor_pd_usr ${_velkor_pd_usr} DIRECTORY)
string(REPLACE ";" " " _velkor_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/target-pd
     "#!/bin/sh\n"
     "# Debian's Pd for ${CMAKE_SYSTEM_PROCESSOR}, run under the emulator (written by CMake)\n"
     "exec ${_velkor_emulator} -E LD_LIBRARY_PATH=${_velkor_pd_usr}/lib/${CMAKE_LIBRARY_ARCHITECTURE} "
     "${VELKOR_TARGET_PD} \"$@\"\n")
file(COPY ${CMAKE_BINARY_DIR}/CMakeFiles/target-pd DESTINATION ${CMAKE_BINARY_DIR}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
set(PD_EXECUTABLE ${CMAKE_BINARY_DIR}/target-pd)
message(STATUS "Pd of the target: ${VELKOR_TARGET_PD}, run through ${PD_EXECUTABLE}")
