# The link label and the About box.
plsr_add_test(tst_vantuurllabel GUI SOURCES tst_vantuurllabel.cpp LIBS plsr_ui)
plsr_add_test(tst_about GUI SOURCES tst_about.cpp LIBS plsr_ui)

# The main window, the application object, message boxes and help.
plsr_add_test(tst_umainform GUI SOURCES tst_umainform.cpp LIBS plsr_ui)
plsr_add_test(tst_usettings GUI SOURCES tst_usettings.cpp LIBS plsr_ui plsr_test_support)
# The settings window on a screen scaled by 2, as a 900-pixel screen at that scale.
add_test(NAME tst_usettings_scale2 COMMAND tst_usettings fitsTheScreenAndNamesItsFile)
set_tests_properties(tst_usettings_scale2 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2"
                     TIMEOUT 120)
plsr_add_test(tst_messageboxes GUI SOURCES platform/gui/tst_messageboxes.cpp LIBS plsr_platform_gui)
plsr_add_test(tst_application GUI SOURCES platform/gui/tst_application.cpp LIBS plsr_platform_gui)
# The help pages are the program's resources, so the help test links the program's units.
plsr_add_test(tst_help GUI SOURCES platform/gui/tst_help.cpp LIBS plsr_ui)
plsr_add_test(tst_statusbar GUI SOURCES platform/gui/tst_statusbar.cpp LIBS plsr_platform_gui)

# Not a test: takes the README's pictures of the real windows (scripts/screenshot).
add_executable(plsr_screenshot screenshot/plsr_screenshot.cpp)
target_link_libraries(plsr_screenshot PRIVATE plsr_ui Qt6::Test)
target_include_directories(plsr_screenshot PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The program itself, started with an empty environment: no display, no Qt abort.
add_test(NAME tst_plsr_startup COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tst_plsr_startup.sh $<TARGET_FILE:plsr>
                                       ${PROJECT_VERSION})
# The program itself on a Wayland-only session, under a headless Weston.
add_test(NAME tst_plsr_wayland COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tst_plsr_wayland.sh $<TARGET_FILE:plsr>)
set_tests_properties(tst_plsr_wayland PROPERTIES TIMEOUT 120)
# The "&Select Messages..." window and its table, with the engine's side played by the test.
plsr_add_test(tst_uselect GUI SOURCES tst_uselect.cpp LIBS plsr_ui plsr_test_support)
# The box of a stopped clean.
plsr_add_test(tst_stoppedclean SOURCES tst_stoppedclean.cpp LIBS plsr_ui)
plsr_add_test(tst_uaccounts GUI SOURCES tst_uaccounts.cpp LIBS plsr_ui plsr_test_support)
