// The yardstick of `kestrel-window-bench start`: a bare Qt window (Qt Widgets only), shown and
// painted, then ended.   kestrel-bare-window [--maximised]
#include <QApplication>
#include <QMainWindow>
#include <QWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(730, 500);
    if (QCoreApplication::arguments().contains(QStringLiteral("--maximised")))
        window.setWindowState(Qt::WindowMaximized);
    window.show();
    // Qt paints the window as it handles the first expose.
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
