// A Qt window for the Wayland collector tests. Usage:
//   wayland_qt_window APP_ID TITLE LINE...
// The application id is what the compositor reports for the window; the
// lines are shown as a page of text. Prints "ready" once the window is drawn.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromUtf8(argv[1]));
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[2]));
    window.setStyleSheet(QStringLiteral("background: #fff; color: #000;"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(24, 24, 24, 24);
    QStringList lines;
    for (int i = 3; i < argc; ++i) lines << QString::fromUtf8(argv[i]);
    auto* label = new QLabel(lines.join(QLatin1Char('\n')), &window);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(18);
    label->setFont(font);
    layout->addWidget(label);
    window.resize(900, 300);
    window.show();
    QTimer::singleShot(600, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
