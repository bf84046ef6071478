# Our own cartridge for the row "nam1975" and the stand-in cartridge system ROMs, built from the
# sources beside this file. Included by demo/CMakeLists.txt before it packs neogeo.zip: the system
# ROMs go into that archive beside the zoom table (QARN_CART_BIOS_MEMBERS), and the cartridge and a
# copy of that archive into <build>/demo/roms.
set(cart_src ${CMAKE_CURRENT_SOURCE_DIR}/cart)
set(cart_obj ${CMAKE_CURRENT_BINARY_DIR}/obj/cart)
set(cart_bios_dir ${CMAKE_CURRENT_BINARY_DIR}/cart)
set(cart_roms ${CMAKE_CURRENT_BINARY_DIR}/roms)
file(MAKE_DIRECTORY ${cart_obj} ${cart_bios_dir} ${cart_roms})
set(QARN_DEMO_ROMS_DIR ${cart_roms} CACHE INTERNAL "")

qarn_m68k_program(OUTPUT ${cart_obj}/bios.bin SOURCE ${cart_src}/bios.s ADDRESS 0xC00000
  INCLUDES ${cart_src} DEPENDS ${cart_src}/cart.inc ${cart_src}/fix_text.inc)
qarn_m68k_program(OUTPUT ${cart_obj}/game.bin SOURCE ${cart_src}/game.s ADDRESS 0
  INCLUDES ${cart_src} DEPENDS ${cart_src}/cart.inc ${cart_src}/fix_text.inc)
foreach(z80 sm1 sound)
  add_custom_command(OUTPUT ${cart_obj}/${z80}.bin
    COMMAND ${QARN_Z80ASM} -o ${cart_obj}/${z80}.bin ${cart_src}/${z80}.z80
    DEPENDS ${cart_src}/${z80}.z80
    COMMENT "Assembling ${cart_src}/${z80}.z80")
endforeach()

set(cart_tools ${cart_src}/mkcart.py ${CMAKE_CURRENT_SOURCE_DIR}/tools/cdlib.py ${CMAKE_CURRENT_SOURCE_DIR}/tools/mkassets.py)
set(QARN_CART_BIOS_FILES ${cart_bios_dir}/sp-s3.sp1 ${cart_bios_dir}/sm1.sm1 ${cart_bios_dir}/sfix.sfix)
set(QARN_CART_BIOS_MEMBERS
  sp-s3.sp1=${cart_bios_dir}/sp-s3.sp1 sm1.sm1=${cart_bios_dir}/sm1.sm1 sfix.sfix=${cart_bios_dir}/sfix.sfix)
add_custom_command(OUTPUT ${QARN_CART_BIOS_FILES}
  COMMAND ${Python3_EXECUTABLE} ${cart_src}/mkcart.py bios ${cart_bios_dir} ${cart_obj}/bios.bin ${cart_obj}/sm1.bin
  DEPENDS ${cart_obj}/bios.bin ${cart_obj}/sm1.bin ${cart_tools}
  COMMENT "Padding the cartridge system ROMs to their sizes and CRCs")

# The ROM list, lengths and CRC-32s come from the cartridge rows' data file.
set(cart_rows ${CMAKE_SOURCE_DIR}/src/cind/drv/neogeo/neo_cart_rows.txt)
add_custom_command(OUTPUT ${cart_roms}/nam1975.zip
  COMMAND ${Python3_EXECUTABLE} ${cart_src}/mkcart.py cart ${cart_rows} ${cart_roms}/nam1975.zip
          ${cart_obj}/game.bin ${cart_obj}/sound.bin
  DEPENDS ${cart_obj}/game.bin ${cart_obj}/sound.bin ${cart_rows} ${cart_tools}
  COMMENT "Making our cartridge nam1975.zip")
add_custom_command(OUTPUT ${cart_roms}/neogeo.zip
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/system/zyvo/neogeo.zip ${cart_roms}/neogeo.zip
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/system/zyvo/neogeo.zip)
add_custom_target(demo_cart ALL DEPENDS ${cart_roms}/nam1975.zip ${cart_roms}/neogeo.zip)
