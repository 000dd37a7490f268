# Peak memory of loading an area file (included from tools/CMakeLists.txt).
add_executable(load_rss ${CMAKE_CURRENT_LIST_DIR}/load_rss.cc)
target_link_libraries(load_rss PRIVATE vornel_core)
