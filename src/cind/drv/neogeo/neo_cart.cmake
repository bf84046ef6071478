# The cartridge driver list: rows 3 to 704 of the driver table. Their records, ROM lists and ROM
# accessors are generated from neo_cart_rows.txt at build time; the set-up code is written by hand.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(NEO_CART_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/cart)
set(NEO_CART_GENERATOR ${CMAKE_SOURCE_DIR}/tools/neo-cart-gen/neo_cart_gen.py)
set(NEO_CART_GENERATED
  ${NEO_CART_GEN_DIR}/neo_cart_rows.h
  ${NEO_CART_GEN_DIR}/neo_cart_driverlist.inc
  ${NEO_CART_GEN_DIR}/neo_cart_rows.cpp)
add_custom_command(OUTPUT ${NEO_CART_GENERATED}
  COMMAND Python3::Interpreter ${NEO_CART_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/neo_cart_rows.txt ${NEO_CART_GEN_DIR}
  DEPENDS ${NEO_CART_GENERATOR} ${CMAKE_CURRENT_SOURCE_DIR}/neo_cart_rows.txt
  COMMENT "Generating the cartridge rows")
add_custom_target(neo_cart_rows DEPENDS ${NEO_CART_GENERATED})
add_dependencies(qarn_core neo_cart_rows)

target_sources(qarn_core PRIVATE
  neo_cart_dips.cpp
  neo_cart_inputs.cpp
  neo_cart_patches.cpp
  neo_cart_roms.cpp
  neo_cart_setup.cpp
  neo_cart_versions.cpp
  ${NEO_CART_GEN_DIR}/neo_cart_rows.cpp)
# driverlist.cpp takes the rows' entries from the generated files.
target_include_directories(qarn_core PRIVATE ${NEO_CART_GEN_DIR})
