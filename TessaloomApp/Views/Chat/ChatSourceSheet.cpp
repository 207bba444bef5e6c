#include "TessaloomApp/Views/Chat/ChatSourceSheet.hpp"

#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom {

ChatSourceSheet::ChatSourceSheet(const ChatSource& source, QWidget* parent) : QDialog(parent), source_(source) {
    const QString title = QString::fromStdString(source_.title);
    const QString location = QString::fromStdString(source_.location);
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    frame_ = new ChatDialogFrame(title, std::nullopt, 600, 400, this);
    column->addWidget(frame_);
    connect(frame_, &ChatDialogFrame::closeRequested, this, &QDialog::reject);

    auto* scroll = new QScrollArea(frame_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(27, 24, 27, 24);
    stack->setSpacing(14);
    if (!location.isEmpty()) {
        location_ = ChatText::label(location, "SUIT-Regular", 11, Brand::gray, content, true);
        stack->addWidget(location_);
    }
    excerpt_ = ChatText::label(QString::fromStdString(source_.excerpt), "SUIT-Regular", 13, Brand::tabText, content,
                               true, 6);
    stack->addWidget(excerpt_);
    stack->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    frame_->setBody(scroll);

    frame_->footer()->addStretch(1);
    const QUrl url(location);
    const QString scheme = url.scheme();
    if (url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))) {
        auto* open = new ChatDialogButton(QStringLiteral("원문 열기"), false, frame_);
        open->setSymbol(QStringLiteral("arrow.up.right"), 11, true, 6);
        connect(open, &QAbstractButton::clicked, this, [this, url] { emit openURLRequested(url); });
        open_ = open;
    } else if (location.startsWith(QChar('/'))) {
        auto* reveal = new ChatDialogButton(QStringLiteral("파일 관리자에서 보기"), false, frame_);
        reveal->setSymbol(QStringLiteral("arrow.up.right"), 11, true, 6);
        connect(reveal, &QAbstractButton::clicked, this, [this, location] { emit revealRequested(location); });
        open_ = reveal;
    }
    if (open_) frame_->footer()->addWidget(open_);
    auto* close = new ChatDialogButton(QStringLiteral("닫기"), false, frame_);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    frame_->footer()->addWidget(close);
    close_ = close;
}

}  // namespace tessaloom
