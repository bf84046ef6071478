# The CD controller and the drive link with its sector pacing.
target_sources(qarn_core PRIVATE
  neo_cd_link.cpp
  neo_cdc.cpp)
