# Included by qov_module for the interface library: the built-in on-screen font "font8a" is rendered from DejaVu
# Sans Mono by a small host program when the library is built.
set(font8a_out ${CMAKE_CURRENT_BINARY_DIR}/Font8aData.cpp)
if(NOT TARGET Font8aGen)
  add_executable(Font8aGen ${CMAKE_SOURCE_DIR}/Tools/font8a/Font8aGen.cpp)
  target_include_directories(Font8aGen PRIVATE ${CMAKE_SOURCE_DIR}/Src)
  target_link_libraries(Font8aGen PRIVATE QovPlatform)
endif()
add_custom_command(
  OUTPUT ${font8a_out}
  COMMAND Font8aGen ${font8a_out}
  DEPENDS Font8aGen
  COMMENT "Rendering the built-in font font8a"
  VERBATIM)
target_sources(${QOV_MODULE} PRIVATE ${font8a_out})
set_source_files_properties(${font8a_out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
