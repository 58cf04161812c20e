# The height map built from a sample level's landscape file on the null display, and a frame of 400 static
# scenery meshes drawn by mesh groups against each mesh drawing itself.
qov_bench(LandscapeBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LandscapeBench.cpp LIBS TrellanGame QovProgramPlugins)
target_include_directories(LandscapeBench PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
qov_test_path(LandscapeBench QOV_BENCH_DATA ${CMAKE_BINARY_DIR}/Data/)
if(TARGET TrellanData)
  add_dependencies(LandscapeBench TrellanData)
endif()
