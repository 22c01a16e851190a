// A second yardstick for `kestrel-window-bench start`: a plain Qt window (Qt Widgets only) with the
// widgets the program's window shows at its start and nothing of the program: menu bar, tool bar,
// a logo-sized label, the bus group (label, combo box, two buttons) and a status bar with three
// texts. Shown and painted, then ended. What the window costs beyond this is the program's own.
//   kestrel-content-window
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(730, 500);
    window.setWindowTitle(QStringLiteral("Kestrel CANopen"));
    for (const char* title : {"&File", "&View", "E&xtras", "&Help"})
        window.menuBar()->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));
    QToolBar* bar = window.addToolBar(QString());
    for (const char* text : {"Exit", "Search"})
        bar->addAction(QString::fromLatin1(text));

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    auto* logo = new QLabel;
    logo->setFixedSize(120, 90);
    column->addWidget(logo);
    auto* group = new QGroupBox(QStringLiteral("CAN Initialization"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(new QLabel(QStringLiteral("Bitrate")));
    auto* bitrates = new QComboBox;
    bitrates->addItems({QStringLiteral("1 Mbit/s"), QStringLiteral("500 kbit/s"), QStringLiteral("250 kbit/s")});
    groupLayout->addWidget(bitrates);
    groupLayout->addWidget(new QPushButton(QStringLiteral("CAN Init")));
    groupLayout->addWidget(new QPushButton(QStringLiteral("CAN Close")));
    column->addWidget(group);
    column->addStretch(1);
    window.setCentralWidget(central);
    for (const char* text : {"Simulator", "250 kbit/s", "Bus closed"})
        window.statusBar()->addWidget(new QLabel(QString::fromLatin1(text)));

    window.show();
    // Qt paints the window as it handles the first expose.
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
