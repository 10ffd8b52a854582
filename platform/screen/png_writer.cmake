# The PNG writer on its own, linking only libpng: the build-time art tools
# use it without the rest of the host.
add_library(pc_png STATIC ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp)
target_include_directories(pc_png PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(pc_png PUBLIC PNG::PNG Threads::Threads)
