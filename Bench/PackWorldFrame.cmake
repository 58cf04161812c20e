# A frame of each pack's first level with its world at 1024 x 768 on the OpenGL display (run under a virtual X
# server): the frame's time, each world part's and the reflection's share, the draw calls, and the void frame.
# The levels load through qovtool's render set-up, the game's own kernel, viewport, sky and reflection.
qov_bench(BenchPackWorldFrame
          SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackWorldFrameBench.cpp ${CMAKE_CURRENT_LIST_DIR}/SampleSpans.cpp
                  ${CMAKE_SOURCE_DIR}/Tools/qovtool/HeadlessHost.cpp
          LIBS TrellanGame QovProgramPlugins)
target_include_directories(BenchPackWorldFrame PRIVATE ${CMAKE_SOURCE_DIR}/Tests ${CMAKE_SOURCE_DIR}/Tools/qovtool)
qov_test_path(BenchPackWorldFrame QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
if(TARGET TrellanData)
  add_dependencies(BenchPackWorldFrame TrellanData)
endif()
