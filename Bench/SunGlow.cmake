# The sun's glow on the OpenGL display (Mesa under Xvfb): a frame of the game's kernel over the sunny sample sky
# with the sun in the main view, against the same frame under the clear sky without a sun.
qov_bench(SunGlowBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SunGlowBench.cpp LIBS TrellanGame QovProgramPlugins)
target_include_directories(SunGlowBench PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
qov_test_path(SunGlowBench QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
if(TARGET TrellanData)
  add_dependencies(SunGlowBench TrellanData)
endif()
