# The video layers' tests (included from this folder's CMakeLists.txt).
qarn_add_test(neo_video_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sprite_column_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sprite_layer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_layer_test.cpp
  LIBS qarn_core
  TIMEOUT 300)

qarn_add_fuzzer(fuzz_blend_tables
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_blend_tables.cpp
  LIBS qarn_core
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fixtures/blend-corpus
  SECONDS 20)
