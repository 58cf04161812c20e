qov_bench(SolverBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SolverBench.cpp LIBS TrellanGame)
target_include_directories(SolverBench PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
