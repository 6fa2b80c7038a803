# plsr-clean --all over many named accounts: --jobs N against one after another.
add_executable(bench_accounts ${CMAKE_CURRENT_LIST_DIR}/bench_accounts.cpp)
target_include_directories(bench_accounts PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_accounts PRIVATE plsr_test_support)
target_compile_definitions(bench_accounts PRIVATE PLSR_CLEAN_BINARY="$<TARGET_FILE:plsr-clean>")
add_dependencies(bench_accounts plsr-clean)
