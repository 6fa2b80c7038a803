# plsr-clean emptying a large mailbox on a pseudo-terminal: time, and how often the bar redraws.
add_executable(bench_plsrclean ${CMAKE_CURRENT_LIST_DIR}/bench_plsrclean.cpp)
target_include_directories(bench_plsrclean PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_plsrclean PRIVATE plsr_test_support util)
target_compile_definitions(bench_plsrclean PRIVATE PLSR_CLEAN_BINARY="$<TARGET_FILE:plsr-clean>")
add_dependencies(bench_plsrclean plsr-clean)
