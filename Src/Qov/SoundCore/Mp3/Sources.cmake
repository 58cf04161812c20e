# Included by qov_module for the sound library: the standard's Layer III tables are generated from the copies in
# Data/ by a small host program, so the build reads nothing outside the source tree.
set(mp3_data ${CMAKE_CURRENT_LIST_DIR}/Data)
set(mp3_out ${CMAKE_CURRENT_BINARY_DIR}/Mp3StandardTables.cpp)
if(NOT TARGET Mp3TableGen)
  add_executable(Mp3TableGen ${CMAKE_SOURCE_DIR}/Tools/mp3tables/Mp3TableGen.cpp)
endif()
add_custom_command(
  OUTPUT ${mp3_out}
  COMMAND Mp3TableGen ${mp3_data} ${mp3_out}
  DEPENDS Mp3TableGen ${mp3_data}/huffman.txt ${mp3_data}/sfbands.txt ${mp3_data}/window.txt
  COMMENT "Generating the Layer III tables"
  VERBATIM)
target_sources(${QOV_MODULE} PRIVATE ${mp3_out})
set_source_files_properties(${mp3_out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
