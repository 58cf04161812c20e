# Readers bounded by what they read: a compressed file of 7.4 MB stating 512 MB refused by the game's level and
# design reader and by qovtool's config dump and profile show (time and peak memory), and the shipped levels read.
if(TARGET qovtool)
  qov_bench(BoundedReadersBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/BoundedReadersBench.cpp LIBS TrellanGame)
  target_include_directories(BoundedReadersBench PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
  qov_test_path(BoundedReadersBench QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
  qov_test_path(BoundedReadersBench QOV_BENCH_TOOL ${CMAKE_BINARY_DIR}/bin/qovtool)
  add_dependencies(BoundedReadersBench qovtool)
  if(TARGET TrellanData)
    add_dependencies(BoundedReadersBench TrellanData)
  endif()
endif()
