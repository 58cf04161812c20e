# Loading a sample level with its scenery (meshes on the null display) against the same level without it.
qov_bench(SceneryBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SceneryBench.cpp LIBS TrellanGame QovProgramPlugins)
target_include_directories(SceneryBench PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
qov_test_path(SceneryBench QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
if(TARGET TrellanData)
  add_dependencies(SceneryBench TrellanData)
endif()
