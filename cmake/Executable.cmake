# The program itself.
add_executable(korvane ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(korvane PRIVATE korvane_core)
