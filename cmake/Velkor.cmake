# Build helpers shared by every part of the library.
#
# The build folder mirrors the install folder: every plug-in and help patch lands in
# ${VELKOR_LIBDIR}, so `pd -path <build>/velkor` behaves like the installed library.

set(VELKOR_LIBDIR ${CMAKE_BINARY_DIR}/velkor)
set(VELKOR_BINDIR ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${VELKOR_LIBDIR} ${VELKOR_BINDIR})

# Every install folder follows CMAKE_INSTALL_PREFIX. The library goes where Pd looks for it
# under that prefix: lib/pd-externals under /usr/local, lib/pd/extra under any other
# (/usr, or ~/.local for a single user).
include(GNUInstallDirs)
set(VELKOR_PD_INSTALL_DIR "" CACHE STRING
    "Install folder of the Pd library, relative to CMAKE_INSTALL_PREFIX unless absolute")
if(VELKOR_PD_INSTALL_DIR)
  set(VELKOR_PD_DESTINATION ${VELKOR_PD_INSTALL_DIR})
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(VELKOR_PD_DESTINATION lib/pd-externals/velkor)
else()
  set(VELKOR_PD_DESTINATION lib/pd/extra/velkor)
endif()

# The first install rule notes which of the install's folders do not exist yet, in
# install_folders.txt beside the install manifest, so that the uninstall target removes
# every folder the install made (a package staged with a component install keeps it out).
if(IS_ABSOLUTE "${VELKOR_PD_DESTINATION}")
  set(_velkor_library_folder "${VELKOR_PD_DESTINATION}")
else()
  set(_velkor_library_folder "\${CMAKE_INSTALL_PREFIX}/${VELKOR_PD_DESTINATION}")
endif()
install(CODE "
  if(NOT CMAKE_INSTALL_COMPONENT)
    set(record \"${CMAKE_BINARY_DIR}/install_folders.txt\")
    set(made)
    if(EXISTS \"\${record}\")
      file(STRINGS \"\${record}\" made)
    endif()
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(etc /etc)
    else()
      set(etc \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}\")
    endif()
    foreach(folder \"${_velkor_library_folder}/instrument\"
                   \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
                   \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/velkor\"
                   \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" \"\${etc}/velkor\")
      set(folder \"\$ENV{DESTDIR}\${folder}\")
      while(NOT EXISTS \"\${folder}\")
        list(APPEND made \"\${folder}\")
        get_filename_component(folder \"\${folder}\" DIRECTORY)
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES made)
    string(REPLACE \";\" \"\\n\" made \"\${made}\")
    file(WRITE \"\${record}\" \"\${made}\")
  endif()
")

find_path(PD_INCLUDE_DIR m_pd.h PATH_SUFFIXES pd REQUIRED)
find_program(PD_EXECUTABLE pd)
if(BUILD_TESTING OR VELKOR_BENCHMARKS)
  # The Pd host double that unit tests and benchmarks drive the objects through is built on
  # GoogleTest.
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VELKOR_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

set(VELKOR_WARNINGS -Wall -Wextra)
# No fused multiply-add: every CPU (x86, the Pi's aarch64 and armhf) then computes the
# same samples from the same formulas.
add_compile_options(-ffp-contract=off)
# 64-bit file offsets on 32-bit systems (armhf): otherwise readdir() fails with EOVERFLOW
# on a file system with 64-bit inode numbers, and files past 2 GiB cannot be read.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
# The tests of a cross build run the target's Pd under the emulator, not the one found above.
if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/TargetPd.cmake)
endif()
if(VELKOR_SANITIZE)
  # GCC's "undefined" leaves out float-cast-overflow, the check that catches a NaN or a
  # huge float turned into an index.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(VELKOR_FUZZ)
  # Every piece of code is instrumented for libFuzzer's coverage and checked by the
  # sanitizers; the fuzz targets add libFuzzer's main when they link. Pd calls methods
  # through a pointer of a generic type, as the host double does: clang's check of
  # function pointer types is left out. Without VELKOR_FUZZ_ASAN (the campaign build,
  # several times faster) only UndefinedBehaviorSanitizer checks; the sanitizer build of
  # the tests replays the grown corpus under AddressSanitizer.
  set(fuzz_sanitizers undefined,float-cast-overflow)
  if(VELKOR_FUZZ_ASAN)
    set(fuzz_sanitizers address,${fuzz_sanitizers})
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,${fuzz_sanitizers}
                      -fno-sanitize=function -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${fuzz_sanitizers})
endif()

# ARMv6: our own start files replace the C library's (see toolchain-armv6-*.cmake).
if(VELKOR_ARMV6_START_FILES)
  add_library(velkor_armv6_module_start OBJECT ${CMAKE_CURRENT_LIST_DIR}/armv6/module_start.c)
  add_library(velkor_armv6_program_start OBJECT ${CMAKE_CURRENT_LIST_DIR}/armv6/program_start.c)
  set_target_properties(velkor_armv6_module_start velkor_armv6_program_start PROPERTIES
      POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
endif()

# velkor_use_start_files(<target> module|program)
function(velkor_use_start_files target kind)
  if(VELKOR_ARMV6_START_FILES)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:velkor_armv6_${kind}_start>)
    target_link_options(${target} PRIVATE -nostartfiles)
  endif()
endfunction()

# Interface target carrying what every piece of plug-in code is compiled with.
add_library(velkor_plugin_flags INTERFACE)
target_include_directories(velkor_plugin_flags INTERFACE ${PD_INCLUDE_DIR})
# Calls into Pd go through the global offset table directly, not through a stub: the
# players and recorders call outlet_float() once per sample and outlet.
target_compile_options(velkor_plugin_flags INTERFACE ${VELKOR_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti> -fno-plt)

# Plug-in code is hidden by default: Pd loads every plug-in into one global namespace,
# so only the setup functions (marked VELKOR_EXPORT) may be visible.
function(velkor_hide_symbols target)
  set_target_properties(${target} PROPERTIES
      C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
endfunction()

# velkor_add_external(<class> SOURCES <files> [HELP <patches>] [LINK <targets>])
#
# Builds <class>.pd_linux from <files>. The code is also available as the object library
# <target>_code (with <target> the class name with "~" spelt "_tilde") so that unit tests
# can link it against the Pd host double.
function(velkor_add_external class)
  cmake_parse_arguments(ARG "" "" "SOURCES;HELP;LINK" ${ARGN})
  string(REPLACE "~" "_tilde" target "${class}")
  add_library(${target}_code OBJECT ${ARG_SOURCES})
  target_link_libraries(${target}_code PUBLIC velkor_common velkor_plugin_flags ${ARG_LINK})
  target_include_directories(${target}_code PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  velkor_hide_symbols(${target}_code)

  add_library(${target} MODULE)
  target_link_libraries(${target} PRIVATE ${target}_code)
  velkor_use_start_files(${target} module)
  velkor_hide_symbols(${target})
  # Hidden visibility does not reach template code that the C++ library marks visible;
  # a version script keeps the plug-in's exports down to its setup function.
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  # Written only when it changes, so that configuring again relinks nothing.
  file(CONFIGURE OUTPUT ${exports} CONTENT "{ global: ${target}_setup; local: *; };\n" @ONLY)
  target_link_options(${target} PRIVATE -Wl,--version-script=${exports})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  if(BUILD_TESTING)
    add_test(NAME ${target}.ExportsOnlyItsSetup
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_exports.sh $<TARGET_FILE:${target}>
                     ${target}_setup)
    set_tests_properties(${target}.ExportsOnlyItsSetup PROPERTIES LABELS unit)
  endif()
  set_target_properties(${target} PROPERTIES
      PREFIX "" SUFFIX ".pd_linux" OUTPUT_NAME "${class}"
      LIBRARY_OUTPUT_DIRECTORY ${VELKOR_LIBDIR})
  install(TARGETS ${target} LIBRARY DESTINATION ${VELKOR_PD_DESTINATION})

  foreach(patch IN LISTS ARG_HELP)
    get_filename_component(name ${patch} NAME)
    velkor_add_patch(${patch} ${name})
  endforeach()
endfunction()

# velkor_add_patch(<source> <name>)
#
# Puts the patch <source> into the library as <name>, with @PROJECT_VERSION@ filled in.
function(velkor_add_patch source name)
  configure_file(${source} ${VELKOR_LIBDIR}/${name} @ONLY)
  install(FILES ${VELKOR_LIBDIR}/${name} DESTINATION ${VELKOR_PD_DESTINATION})
endfunction()

# velkor_add_program(<name> SOURCES <files> [LINK <targets>])
function(velkor_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELKOR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  velkor_use_start_files(${name} program)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELKOR_BINDIR})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# velkor_add_test(<name> KIND unit|pd|program SOURCES <files> [LINK <targets>])
#
# unit:    GoogleTest executable linked with the Pd host double.
# pd:      GoogleTest executable that runs patches in the real Pd (skipped under the
#          sanitizers, whose runtime Pd does not carry).
# program: GoogleTest executable that runs the programs as processes.
function(velkor_add_test name)
  cmake_parse_arguments(ARG "" "KIND" "SOURCES;LINK" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  if(ARG_KIND STREQUAL "pd" AND (VELKOR_SANITIZE OR NOT PD_EXECUTABLE))
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Tests fill option records with designated initializers and rely on the defaults of
  # the fields they leave out.
  target_compile_options(${name} PRIVATE ${VELKOR_WARNINGS} -Wno-missing-field-initializers)
  target_link_libraries(${name} PRIVATE velkor_test_support GTest::gtest_main ${ARG_LINK})
  if(ARG_KIND STREQUAL "unit")
    target_link_libraries(${name} PRIVATE pdhost)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_KIND} DISCOVERY_TIMEOUT 60)
endfunction()
