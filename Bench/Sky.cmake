# A sample level's sky: its per-frame update and its day-time fan-out, and a frame of the render kernel with the
# sky's passes against a frame that only clears (null display).
qov_bench(SkyBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SkyBench.cpp LIBS TrellanGame QovProgramPlugins)
target_include_directories(SkyBench PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
qov_test_path(SkyBench QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
if(TARGET TrellanData)
  add_dependencies(SkyBench TrellanData)
endif()
