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

# The layers on the demo disc and the raster disc, through the headless session and neocd-run.
if(TARGET neocd_session AND TARGET neocd-run AND TARGET demo)
  find_package(ZLIB REQUIRED)
  qarn_add_test(neo_video_demo_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_picture_test.cpp ${CMAKE_CURRENT_LIST_DIR}/raster_picture_test.cpp
    LIBS neocd_session ZLIB::ZLIB
    TIMEOUT 300)
  target_compile_definitions(neo_video_demo_tests PRIVATE
    QARN_DEMO_DIR="${QARN_DEMO_DIR}"
    QARN_NEOCD_RUN="$<TARGET_FILE:neocd-run>"
    QARN_PICTURE_OUT="${CMAKE_CURRENT_BINARY_DIR}/pictures")
  add_dependencies(neo_video_demo_tests demo neocd-run)
endif()
