# Packed relative relocations for the programs (dz_program), where the linker makes them.
include(CheckLinkerFlag)
check_linker_flag(CXX -Wl,-z,pack-relative-relocs DZ_PACK_RELATIVE_RELOCS)

# dz_add_test(target SOURCES a_test.cpp ... LIBS dz_screen ...)
# Each test runs in its own process so module-level state starts fresh.
function(dz_add_test target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} dz_testing GTest::gmock GTest::gtest_main)
  # A test sets up its files with calls whose results the shipped code must look at; the
  # test's own assertions say what matters there.
  target_compile_options(${target} PRIVATE -Wno-unused-result)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# dz_add_fuzzers(library a_fuzzer.cpp ...): with DZ_FUZZ, each file a libFuzzer program
# of its own on the library.
function(dz_add_fuzzers library)
  if(DZ_FUZZ)
    foreach(f IN LISTS ARGN)
      get_filename_component(fuzzer ${f} NAME_WE)
      add_executable(${fuzzer} ${f})
      target_link_libraries(${fuzzer} PRIVATE ${library} dz_testing)
      target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
      target_compile_options(${fuzzer} PRIVATE -Wno-unused-result)
    endforeach()
  endif()
endfunction()

# dz_folder_library(name LIBS ... [PRIVATE_LIBS ...]): a static library of this folder's
# *.cpp files, and when tests are on, one test program of its *_test.cpp files (tests
# beside the behaviour). PRIVATE_LIBS stay out of the library's interface (a database
# client behind an engine). Each *_fuzzer.cpp is a libFuzzer program of its own, built
# only with DZ_FUZZ.
function(dz_folder_library name)
  cmake_parse_arguments(F "" "" "LIBS;PRIVATE_LIBS;EXCLUDE;TEST_LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(srcs "")
  set(tests "")
  set(fuzzers "")
  foreach(f IN LISTS all)
    get_filename_component(base ${f} NAME)
    if(base IN_LIST F_EXCLUDE)
      continue()
    elseif(base MATCHES "_fuzzer\\.cpp$")
      list(APPEND fuzzers ${f})
    elseif(base MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    else()
      list(APPEND srcs ${f})
    endif()
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${F_LIBS})
  if(F_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${F_PRIVATE_LIBS})
  endif()
  if(DZ_TESTS AND tests)
    dz_add_test(${name}_tests SOURCES ${tests} LIBS ${name} ${F_TEST_LIBS})
  endif()
  dz_add_fuzzers(${name} ${fuzzers})
endfunction()

# dz_program(name LIBS ...): a program folder. Its main.cpp becomes the program name;
# everything else goes into the library name_parts, so the pure pieces have unit tests
# beside them, and when tests are on, the *_test.cpp files into name_tests; each
# *_fuzzer.cpp is a libFuzzer program on the parts, built only with DZ_FUZZ.
#
# SHARED_CXX_RUNTIME: a program that links a C++ shared library (dzfile: the date library) keeps
# the shared libstdc++, so the two share one; the others carry theirs, which spares each start the
# loading and symbol binding of libstdc++ and libgcc_s (about a fifth of DZVIEW's start-up). Their
# symbols stay inside the program (it exports none), so the server engine's module, which brings
# the shared libstdc++ when DZ_SERVER is set, binds only its own. Relative relocations are packed
# (DT_RELR) where the linker can: fewer to apply and fewer pages written at each start.
function(dz_program name)
  cmake_parse_arguments(P "SHARED_CXX_RUNTIME" "" "LIBS" ${ARGN})
  file(GLOB parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(tests ${parts})
  list(FILTER parts EXCLUDE REGEX "(_test|_fuzzer|/main)\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")

  add_library(${name}_parts STATIC ${parts})
  target_link_libraries(${name}_parts PUBLIC ${P_LIBS})

  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_parts)
  if(NOT P_SHARED_CXX_RUNTIME AND NOT DZ_SANITIZE AND NOT DZ_FUZZ)
    # Only the parts of libstdc++ the program calls, a smaller image to map at each start; its
    # few imports (libc, SQLite) bound before main, their table then made read-only.
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,-z,now)
  endif()
  if(DZ_PACK_RELATIVE_RELOCS)
    target_link_options(${name} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION bin)

  if(DZ_TESTS AND tests)
    dz_add_test(${name}_tests SOURCES ${tests} LIBS ${name}_parts)
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzzer.cpp)
  dz_add_fuzzers(${name}_parts ${fuzzers})
endfunction()
