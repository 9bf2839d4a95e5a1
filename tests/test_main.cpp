// Every test program runs inside a QApplication-like object on the offscreen platform, so timers, signals,
// painting and fonts behave as in the program; the tests of the layers without Qt Gui get the core application.
#include <gtest/gtest.h>

#if defined(TOLVIK_TESTS_WITH_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(TOLVIK_TESTS_WITHOUT_GUI)
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
