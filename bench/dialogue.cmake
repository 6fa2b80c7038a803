# The engine alone, fed a huge mailbox's replies: how much the step machine costs per message.
add_executable(bench_dialogue ${CMAKE_CURRENT_LIST_DIR}/bench_dialogue.cpp ${CMAKE_CURRENT_LIST_DIR}/HeadlessWindow.h
                              ${PROJECT_SOURCE_DIR}/tests/support/FakeConnection.h)
target_include_directories(bench_dialogue PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_dialogue PRIVATE plsr_clean)
