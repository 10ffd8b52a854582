# The fonts SAUCE names (fonts.h), generated at build time by fontgen from the
# installed Debian fonts (console-setup-linux's VGA console fonts,
# console-data's VGA font, fonts-amiga's TrueType font) and the pack's own
# 8x8 VGA font: origins and licences in fonts/README.md.
set(PACK_CONSOLEFONTS /usr/share/consolefonts CACHE PATH "console-setup-linux's console fonts")
set(PACK_AMIGA_TTF /usr/share/fonts/truetype/amiga/Amiga-Regular.ttf CACHE FILEPATH "fonts-amiga's font")
if(NOT EXISTS ${PACK_CONSOLEFONTS}/Uni2-VGA16.psf.gz OR NOT EXISTS ${PACK_CONSOLEFONTS}/default8x16.psf.gz)
  message(FATAL_ERROR "No console fonts in ${PACK_CONSOLEFONTS}: install console-setup-linux and console-data (make deps)")
endif()
if(NOT EXISTS ${PACK_AMIGA_TTF})
  message(FATAL_ERROR "No ${PACK_AMIGA_TTF}: install fonts-amiga (make deps)")
endif()

if(EMSCRIPTEN)
  set(pack_tool_fontgen ${PACK_HOST_TOOLS}/formats/fontgen)
else()
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  add_executable(fontgen ${CMAKE_CURRENT_LIST_DIR}/fonts/fontgen.cpp)
  target_link_libraries(fontgen PRIVATE ZLIB::ZLIB PkgConfig::FREETYPE)
  set(pack_tool_fontgen fontgen)
endif()

set(pack_fonts_data ${CMAKE_CURRENT_BINARY_DIR}/fonts_data.cpp)
# The 8x8 font the pack's own 50-row mode draws with (platform/machine/fonts).
set(pack_vga_8x8 ${CMAKE_SOURCE_DIR}/platform/machine/fonts/font8x8.bin)
file(GLOB pack_console_fonts ${PACK_CONSOLEFONTS}/*-VGA*.psf.gz ${PACK_CONSOLEFONTS}/default8x16.psf.gz)
add_custom_command(OUTPUT ${pack_fonts_data}
  COMMAND ${pack_tool_fontgen} ${pack_fonts_data} ${PACK_CONSOLEFONTS} ${PACK_AMIGA_TTF} ${pack_vga_8x8}
  DEPENDS ${pack_tool_fontgen} ${pack_console_fonts} ${PACK_AMIGA_TTF} ${pack_vga_8x8}
  COMMENT "Generating the SAUCE fonts")
add_library(pack_fonts STATIC ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp ${pack_fonts_data})
target_include_directories(pack_fonts PUBLIC ${CMAKE_SOURCE_DIR})

pack_unit_test(fonts_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/fonts_test.cpp
  LIBS pack_fonts)
target_compile_definitions(fonts_test PRIVATE "PACK_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
if(NOT EMSCRIPTEN)
  add_test(NAME fontgen_damaged_fonts
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fonts/fontgen_test.sh $<TARGET_FILE:fontgen> ${PACK_CONSOLEFONTS} ${PACK_AMIGA_TTF}
    ${pack_vga_8x8})
endif()
