#include "TessaloomApp/Views/Tasks/DigestEditSheet.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tessaloom {

DigestEditSheet::DigestEditSheet(const Digest& digest, std::function<void(const QString&)> save,
                                 std::function<void()> cancel, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("요약 고치기"));
    setAccessibleName(QStringLiteral("요약 고치기"));
    setFixedWidth(640);
    TasksKit::fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* h = new QVBoxLayout(header);
    h->setContentsMargins(32, 26, 32, 18);
    h->setSpacing(10);
    h->addWidget(TasksKit::text(QStringLiteral("요약 고치기"), "SUIT-Bold", 22, Brand::ink, header));
    h->addWidget(TasksKit::text(QString::fromStdString(digest.title), "SUIT-Regular", 12, Brand::gray, header));
    column->addWidget(header);

    auto* editorBox = new QWidget(this);
    auto* e = new QVBoxLayout(editorBox);
    e->setContentsMargins(32, 18, 32, 0);
    editor_ = new QPlainTextEdit(QString::fromStdString(digest.body), editorBox);
    editor_->setFont(BrandFonts::face("SUIT-Regular", 12));
    editor_->setMinimumHeight(320);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgb(249,248,247); border: none; border-radius: 6px; padding: 12px; }"));
    editor_->setAccessibleName(QStringLiteral("요약 본문"));
    e->addWidget(editor_);
    column->addWidget(editorBox);

    auto* note = TasksKit::text(
        QStringLiteral("저장하면 '수정함'으로 바뀌고 자동으로 다시 만들지 않아요. 채팅도 고친 내용을 요약으로 읽어요."),
        "SUIT-Regular", 11, Brand::gray, this);
    note->setWordWrap(true);
    note->setContentsMargins(32, 12, 32, 12);
    column->addWidget(note);

    QHBoxLayout* footer = TasksKit::sheetFooter(column, this);
    auto* cancelButton = new BrandButton(QStringLiteral("취소"), BrandButton::Kind::secondary);
    save_ = new BrandButton(QStringLiteral("저장"), BrandButton::Kind::primary);
    footer->addWidget(cancelButton);
    footer->addWidget(save_);

    // Closing in any way but saving is a cancel.
    connect(save_, &QAbstractButton::clicked, this, [this, save] {
        if (!save_->isEnabled()) return;
        const QString text = editor_->toPlainText();
        accept();
        save(text);
    });
    connect(cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [cancel] { cancel(); });
    const auto enable = [this] { save_->setEnabled(!editor_->toPlainText().trimmed().isEmpty()); };
    connect(editor_, &QPlainTextEdit::textChanged, this, enable);
    enable();
}

void DigestEditSheet::keyPressEvent(QKeyEvent* event) {
    // Return saves, as a sheet's default button does; inside the editor it
    // starts a new line, since the editor keeps it for itself. Escape cancels.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (save_->isEnabled()) save_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tessaloom
