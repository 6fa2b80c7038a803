#pragma once
// main() for the GUI tests of the program's own windows: the application object is the
// program's (TApplication), so that handlers hand their failures on as they do in the program.

#include "platform/gui/Application.h"

#include <QTest>

#define PLSR_GUI_TEST_MAIN(TestObject)                                                                       \
    int main(int argc, char** argv) {                                                                        \
        plsr::TApplication application(argc, argv);                                                          \
        application.setAttribute(Qt::AA_Use96Dpi, true);                                                     \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
