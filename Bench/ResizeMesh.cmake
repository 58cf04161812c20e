# A member's mesh asked for another length: from the rebuilt-mesh cache against rebuilt every time.
qov_bench(BenchResizeMesh SOURCES ${CMAKE_CURRENT_LIST_DIR}/ResizeMeshBench.cpp LIBS TrellanGame)
