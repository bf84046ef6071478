# The framework's periphery: input helpers, cheat files, the high-score saver and the ROM-set list.
target_sources(qarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cheat_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hiscore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/romset_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trackball.cpp)
