// Entry of the program. The window arrives with the main window; until then the
// program only reports what it is.

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Vantor IP Scanner 1.0\n");
    return 0;
}
