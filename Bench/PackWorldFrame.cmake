# A frame of each pack's first level with its world at 1024 x 768 on the OpenGL display (run under a virtual X
# server), the load test's page drawn over it: the frame's time, each world part's, the reflection's and the page's
# share, the draw calls, the pixels drawn, and the void frame. The levels load through qovtool's render set-up, the
# game's own kernel, viewport, sky and reflection; the page through the game's desktop and sprite controls.
qov_bench(BenchPackWorldFrame
          SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackWorldFrameBench.cpp ${CMAKE_CURRENT_LIST_DIR}/SampleSpans.cpp
                  ${CMAKE_SOURCE_DIR}/Tools/qovtool/HeadlessHost.cpp
          LIBS TrellanGame QovProgramPlugins)
target_include_directories(BenchPackWorldFrame PRIVATE ${CMAKE_SOURCE_DIR}/Tests ${CMAKE_SOURCE_DIR}/Tools/qovtool)
qov_test_path(BenchPackWorldFrame QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
if(TARGET TrellanData)
  add_dependencies(BenchPackWorldFrame TrellanData)
endif()
