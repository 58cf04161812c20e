# The bridge material drawing 1,000 pieces a frame one chunk a piece against batches of 14 pieces a draw.
qov_bench(BenchBridgeBatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/BridgeBatchBench.cpp LIBS TrellanGame)
