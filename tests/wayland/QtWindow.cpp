// A Qt window for the Wayland collector tests. Usage:
//   wayland_qt_window APP_ID TITLE LINE...
// The application id is what the compositor reports for the window; the
// lines are shown as a page of text. Prints "ready" once the compositor has
// the window's first frame, and reads "title <text>" commands on standard
// input (answering "ok" once the compositor has the new title).
#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <string>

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
    // Qt paints an exposed window at once; a round trip after that makes
    // sure the compositor has taken the frame.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
        poll.stop();
        QGuiApplication::sync();
        std::puts("ready");
        std::fflush(stdout);
    });
    poll.start(20);

    std::string input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        input.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
            const std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            if (!line.starts_with("title ")) continue;
            window.setWindowTitle(QString::fromStdString(line.substr(6)));
            QGuiApplication::sync();
            std::puts("ok");
            std::fflush(stdout);
        }
    });
    return app.exec();
}
