# The level water's tiling of its outlines, and one frame's update of its manager and material.
qov_bench(LevelWaterBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LevelWaterBench.cpp LIBS TrellanGame QovProgramPlugins)
