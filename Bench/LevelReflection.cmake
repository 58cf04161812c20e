# A frame of the sample level Tremor on the OpenGL display (run under a virtual X server) with the water's
# reflection pass and without it.
qov_bench(BenchLevelReflection SOURCES ${CMAKE_CURRENT_LIST_DIR}/LevelReflectionBench.cpp
          LIBS TrellanGame QovProgramPlugins)
target_include_directories(BenchLevelReflection PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
qov_test_path(BenchLevelReflection QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
if(TARGET TrellanData)
  add_dependencies(BenchLevelReflection TrellanData)
endif()
