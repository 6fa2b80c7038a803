# How long the main window takes to appear, against a bare Qt window in the same program.
add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(bench_startup PRIVATE plsr_ui)
