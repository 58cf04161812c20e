# The lighting system's evaluation: 100 lights over 2,000 meshes, a few flagged against all flagged.
qov_bench(LightingBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LightingBench.cpp LIBS TrellanGame)
