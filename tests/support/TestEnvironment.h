#pragma once

#include <QByteArray>

#include <clocale>

// The environment every test runs in, whoever starts it (ctest, a shell, a
// debugger): the offscreen platform, a fixed locale, and the build folder for
// screenshots. Variables already set win.
inline void setTestEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    std::setlocale(LC_ALL, "C.UTF-8");
#ifdef KX_BUILD_DIR
    if (qEnvironmentVariableIsEmpty("KX_BUILD_DIR"))
        qputenv("KX_BUILD_DIR", KX_BUILD_DIR);
#endif
#ifdef KX_SOURCE_DIR
    if (qEnvironmentVariableIsEmpty("KX_SOURCE_DIR"))
        qputenv("KX_SOURCE_DIR", KX_SOURCE_DIR);
#endif
}

// Sanitizer settings of the test programs: leaks inside the platform's
// libraries are not ours to report; undefined behaviour stops the test.
extern "C" __attribute__((visibility("default"), used)) inline const char* __asan_default_options()
{
    return "detect_leaks=0";
}
extern "C" __attribute__((visibility("default"), used)) inline const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
