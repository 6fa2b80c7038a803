# The Select Messages window with 100,000 rows: filling, sorting and selecting, without a server.
add_executable(bench_selectwindow ${CMAKE_CURRENT_LIST_DIR}/bench_selectwindow.cpp)
target_include_directories(bench_selectwindow PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_selectwindow PRIVATE plsr_test_support plsr_ui Qt6::Test)
