# The sample levels' meadow placed by a level's grass manager, and a frame that culls and draws its patches.
qov_bench(GrassBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GrassBench.cpp LIBS TrellanGame QovProgramPlugins)
target_include_directories(GrassBench PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
qov_test_path(GrassBench QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
if(TARGET TrellanData)
  add_dependencies(GrassBench TrellanData)
endif()
