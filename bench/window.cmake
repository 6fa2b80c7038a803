# The same clean through the real main window and through the engine alone: what the window's
# drawing costs on a large mailbox.
add_executable(bench_window ${CMAKE_CURRENT_LIST_DIR}/bench_window.cpp)
target_include_directories(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_window PRIVATE plsr_test_support plsr_ui)
