# Online play: the Steam client layer and the netplay glue, each a library of its own that the game
# program links.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/steam ${CMAKE_CURRENT_BINARY_DIR}/steam)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/netplay ${CMAKE_CURRENT_BINARY_DIR}/netplay)
