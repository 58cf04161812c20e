# qov_module(NAME DEPS...): one static library from every .cpp below the calling folder.
function(qov_module name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Src)
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
  # A Sources.cmake below the module folder adds what the glob cannot see (sources generated at build time);
  # it finds the library's name in QOV_MODULE.
  file(GLOB_RECURSE extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/Sources.cmake)
  set(QOV_MODULE ${name})
  foreach(extra ${extras})
    include(${extra})
  endforeach()
endfunction()

# qov_sources_below(VAR): the .cpp files of the calling folder and of its sub-folders, leaving out every sub-folder
# that has a CMakeLists.txt of its own (it builds something else).
function(qov_sources_below var)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list ${lists})
    get_filename_component(dir ${list} DIRECTORY)
    set(kept "")
    foreach(src ${srcs})
      string(FIND "${src}" "${dir}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(srcs ${kept})
  endforeach()
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()

# qov_checks_optimisation(TARGET): a program of checks (a test suite, a fuzz replay) is compiled at -Og. Its own code
# is assertions and fixtures, which g++ compiles at -Og in about 60% of the time -O2 takes; the engine under test keeps
# its optimisation in the libraries it links. Floating-point results do not depend on the level (SSE arithmetic with
# contraction off).
function(qov_checks_optimisation target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -Og)
  endif()
endfunction()

# qov_optimised_under_sanitizers(SOURCES...): sources of the calling folder whose loops run over every pixel or
# sample of the data the checks load (decoding, conversion, downsampling, drawing) are compiled at -O2 in a sanitizer
# build. At the build's -Og such a loop keeps its sums and cursors in memory, each access checked on its way there,
# and the application's checks spent a large share of their time in them (every start decodes and mipmaps the
# interface atlases); at -O2 they are checked all the same (the sanitizer flags apply at every level). Each is
# compiled on its own, outside the unity batches whose other sources keep -Og.
function(qov_optimised_under_sanitizers)
  if(QOV_SANITIZE AND (CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release"))
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O2 SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# qov_keeps_egl_loaded(TARGET): in an AddressSanitizer build the program links the EGL library, which then stays
# loaded for the whole run. SDL loads it for a window (offscreen or not) and unloads it with the last one; its Mesa back
# end keeps a display record in its globals, which the leak checker then finds unreachable, allocated from a library
# that is gone and has no frame left to name. Kept loaded, the record stays reachable, so the program needs neither a
# suppression nor the full unwinder at every allocation, which took a tenth of the application checks' time.
function(qov_keeps_egl_loaded target)
  if(QOV_SANITIZE MATCHES "address")
    find_library(QOV_EGL_LIBRARY NAMES EGL libEGL.so.1)
    if(NOT QOV_EGL_LIBRARY)
      message(WARNING "No EGL library: ${target} reports the record of SDL's offscreen windows as a leak")
      return()
    endif()
    # Nothing of the program calls it, so the linker must not drop it.
    target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${QOV_EGL_LIBRARY} -Wl,--pop-state)
  endif()
endfunction()

# qov_test(NAME [RECURSE] [LABELS l...] LIBS libs...): one GoogleTest executable from the .cpp files of the calling
# folder (with RECURSE, of its sub-folders too; a sub-folder with its own CMakeLists.txt is a separate executable),
# registered with CTest as one test (with QOV_CTEST_EACH_CASE, each of its cases as a test of its own). Tests labelled
# "gl" need an X server; the test command runs every test under a virtual one.
function(qov_test name)
  cmake_parse_arguments(T "RECURSE" "" "LABELS;LIBS" ${ARGN})
  if(T_RECURSE)
    qov_sources_below(srcs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Src ${CMAKE_SOURCE_DIR}/Tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  qov_checks_optimisation(${name})
  if(NOT QOV_CTEST_EACH_CASE)
    # A process's start and exit cost more than most tests (several times more under the sanitizers), so each
    # program runs whole; a case of its own is run with the program's --gtest_filter.
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(T_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    return()
  endif()
  set(props "")
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${props})
endfunction()

# qov_bench(NAME SOURCES... LIBS libs...)
function(qov_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Src)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# qov_test_path(TARGET MACRO PATH): hands the test program TARGET a path of the build tree as the string macro MACRO,
# written relative to the program's own folder (the calling folder's binary folder). An absolute path would make the
# program's objects differ between two checkouts, and the compiler cache could not serve the second one;
# QovTest::BesideProgram (Tests/Qov/KernelStandard/BuildPaths.h) turns it back into a full path.
function(qov_test_path target macro path)
  file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR} ${path})
  if(path MATCHES "/$")
    string(APPEND relative "/")
  endif()
  target_compile_definitions(${target} PRIVATE ${macro}="${relative}")
endfunction()
