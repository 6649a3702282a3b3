// The start-up floor: a bare Qt program that shows one empty window and
// reports when it is on screen, the same way the console's benchmark child does.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    printf("shown\n");
    fflush(stdout);
    return 0;
}
