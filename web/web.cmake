# The page's build (Emscripten): the libraries come from web/deps.sh's
# prefix, the build-time tools from the native build (PACK_HOST_TOOLS, a
# build folder of the default preset), and nothing but the one module of
# web/ is built. Only the definitions the tree's CMake files need are made.
set(PACK_WEB_DEPS ${CMAKE_SOURCE_DIR}/build-web/deps/prefix CACHE PATH "web/deps.sh's prefix")
set(PACK_HOST_TOOLS ${CMAKE_SOURCE_DIR}/build CACHE PATH "The native build with the build-time tools")
set(PACK_BENCH OFF)
find_package(PkgConfig)
# Other targets wait for the native pack folder; here it is only read.
add_custom_target(pack)
list(APPEND CMAKE_FIND_ROOT_PATH ${PACK_WEB_DEPS})
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# Bulk memory: memcpy and memmove of any length become one instruction of
# the engine's own (the console's scrolls move 4 KB at a time) instead of
# the C library's loop. Every browser with WebAssembly since 2021 has it;
# page.js checks for it before loading the module.
add_compile_options(-mbulk-memory)
add_link_options(-mbulk-memory)

foreach(tool embed artconv)
  set(path ${PACK_HOST_TOOLS}/${tool})
  if(tool STREQUAL artconv)
    set(path ${PACK_HOST_TOOLS}/tools/art/artconv)
  endif()
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "The page's build runs the native ${tool} (${path}): build the native tree first")
  endif()
  set(pack_tool_${tool} ${path})
endforeach()

set(ZLIB_ROOT ${PACK_WEB_DEPS})
find_package(ZLIB REQUIRED)
set(PNG_ROOT ${PACK_WEB_DEPS})
find_package(PNG REQUIRED)
add_library(PkgConfig::XMP STATIC IMPORTED)
set_target_properties(PkgConfig::XMP PROPERTIES IMPORTED_LOCATION ${PACK_WEB_DEPS}/lib/libxmp.a
  INTERFACE_INCLUDE_DIRECTORIES ${PACK_WEB_DEPS}/include)
set(XMP_FOUND TRUE)

# One thread in the page: nothing to link for threads.
add_library(Threads::Threads INTERFACE IMPORTED)
# The tests are defined (so the tree's CMake files stand) but never built here.
foreach(stub GTest::gtest GTest::gtest_main PkgConfig::SDL2)
  add_library(${stub} INTERFACE IMPORTED)
endforeach()
# The audio module is compiled against SDL2's headers: in the page it loads
# no SDL and stays silent (the page's own sound comes later).
set(pack_sdl_config ${CMAKE_BINARY_DIR}/sdl_config)
file(COPY /usr/include/x86_64-linux-gnu/SDL2/_real_SDL_config.h DESTINATION ${pack_sdl_config}/SDL2)
set(SDL2_INCLUDE_DIRS /usr/include/SDL2 ${pack_sdl_config})
