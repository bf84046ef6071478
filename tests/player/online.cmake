# Tests of online play: the Steam client layer and its stand-in, the netplay glue.
# Players of online matches in one process, over copies of the stand-in client library.
add_library(qarn_online_rig STATIC ${CMAKE_CURRENT_LIST_DIR}/rig/online_rig.cpp)
target_include_directories(qarn_online_rig PUBLIC ${CMAKE_CURRENT_LIST_DIR}/rig)
target_link_libraries(qarn_online_rig PUBLIC qarn_netplay qarn_online_toy qarn_lobby_wire GTest::gtest)
target_compile_definitions(qarn_online_rig PRIVATE QARN_STEAM_STANDIN="$<TARGET_FILE:steam_api64>")
add_dependencies(qarn_online_rig steam_api64)
qarn_warnings(qarn_online_rig)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/steam ${CMAKE_CURRENT_BINARY_DIR}/steam)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/netplay ${CMAKE_CURRENT_BINARY_DIR}/netplay)
