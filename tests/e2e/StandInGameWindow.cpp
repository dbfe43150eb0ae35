// A stand-in for the game's window: a plain top-level window titled by its first argument, which
// prints its X window id and stays until it is killed. Run under a game executable's name (a link
// named Wow.exe) or as the child of such a process, as Wine runs the game.

#include <QApplication>
#include <QWidget>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("stand-in"));
    window.resize(320, 200);
    window.show();
    std::printf("window 0x%llx\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return app.exec();
}
