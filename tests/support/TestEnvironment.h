#pragma once

#include <QByteArray>

#include <clocale>

// The environment every test runs in, whoever starts it (ctest, a shell, a
// debugger): the offscreen platform, a fixed locale, and the build folder for
// screenshots. Variables already set win, but for the locale: it is C.UTF-8
// unless KX_TEST_LOCALE names another one (a test that runs itself again in
// a user's locale sets it for the child). Qt reads the locale's date and
// number formats from LC_ALL once, at the first use of QLocale::system().
inline void setTestEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray locale = qEnvironmentVariableIsEmpty("KX_TEST_LOCALE")
                                  ? QByteArray("C.UTF-8")
                                  : qgetenv("KX_TEST_LOCALE");
    qputenv("LC_ALL", locale);
    qputenv("LANG", locale);
    // The C library keeps C.UTF-8 where the locale is not installed.
    if (!std::setlocale(LC_ALL, locale.constData()))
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
