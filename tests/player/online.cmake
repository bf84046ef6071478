# Tests of online play: the Steam client layer and its stand-in, the netplay glue.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/steam ${CMAKE_CURRENT_BINARY_DIR}/steam)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/netplay ${CMAKE_CURRENT_BINARY_DIR}/netplay)
