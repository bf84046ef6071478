# Archive readers (zip, 7z), the archive front and the ROM loader.
target_sources(qarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sz_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/un7z.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load.cpp)
target_link_libraries(qarn_core PUBLIC z zstd lzma bz2)
