#include "TessaloomApp/Views/Kit/BrandAlert.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tessaloom {

namespace {
constexpr int kWidth = 400;
constexpr int kInset = 24;
}  // namespace

BrandAlert::BrandAlert(QWidget* parent, const QString& title, const QString& message) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    ScreenParts::fill(this, Qt::white);
    setFixedWidth(kWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kInset, kInset, kInset, 20);
    column_->setSpacing(10);
    column_->setSizeConstraint(QLayout::SetFixedSize);
    title_ = PlainLabel::make({}, "SUIT-SemiBold", 15, Brand::ink, this);
    title_->setWordWrap(true);
    title_->setFixedWidth(kWidth - 2 * kInset);
    column_->addWidget(title_);
    message_ = PlainLabel::make({}, "SUIT-Regular", 12, Brand::tabText, this);
    message_->setWordWrap(true);
    message_->setFixedWidth(kWidth - 2 * kInset);
    column_->addWidget(message_);
    buttonRow_ = new QWidget(this);
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight, buttonRow_);
    row->setContentsMargins(0, 10, 0, 0);
    row->setSpacing(8);
    column_->addWidget(buttonRow_);
    setTitle(title);
    setMessage(message);
}

void BrandAlert::setBody(QWidget* body) {
    body->setParent(this);
    column_->insertWidget(column_->indexOf(buttonRow_), body);
}

BrandButton* BrandAlert::addButton(const QString& text, Role role, std::function<void()> action) {
    const auto kind = role == Role::cancel    ? BrandButton::Kind::secondary
                      : role == Role::confirm ? BrandButton::Kind::primary
                                              : BrandButton::Kind::destructive;
    auto* button = new BrandButton(text, kind, buttonRow_);
    button->setFont(BrandFonts::face("SUIT-Medium", 12));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    buttons_.append(button);
    cancels_.append(role == Role::cancel);
    if (role != Role::cancel) default_ = button;
    arrangeButtons();
    connect(button, &QAbstractButton::clicked, this, [this, role, action = std::move(action)] {
        if (role == Role::cancel) {
            reject();
            return;
        }
        if (action) action();
        accept();
    });
    return button;
}

void BrandAlert::arrangeButtons() {
    auto* row = static_cast<QBoxLayout*>(buttonRow_->layout());
    while (QLayoutItem* item = row->takeAt(0)) delete item;
    int wanted = 0;
    for (BrandButton* b : buttons_) wanted += b->sizeHint().width() + row->spacing();
    // Side by side at the right edge while they fit; otherwise one under
    // the other across the whole width, the ways out of the question last.
    const bool fits = wanted - row->spacing() <= kWidth - 2 * kInset;
    row->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (fits) {
        row->addStretch(1);
        for (BrandButton* b : buttons_) {
            b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            row->addWidget(b);
        }
        return;
    }
    for (bool cancel : {false, true})
        for (qsizetype i = 0; i < buttons_.size(); ++i) {
            if (cancels_[i] != cancel) continue;
            buttons_[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            row->addWidget(buttons_[i]);
        }
}

void BrandAlert::setDefaultButton(BrandButton* button) { default_ = button; }

BrandButton* BrandAlert::button(const QString& text) const {
    for (BrandButton* b : buttons_)
        if (b->text() == text) return b;
    return nullptr;
}

QString BrandAlert::title() const { return title_->text(); }

QString BrandAlert::message() const { return message_->text(); }

void BrandAlert::setTitle(const QString& title) {
    setWindowTitle(title);
    setAccessibleName(title);
    title_->setText(title);
}

void BrandAlert::setMessage(const QString& message) {
    setAccessibleDescription(message);
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

void BrandAlert::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // A button with the keyboard focus answers for itself.
        auto* focused = qobject_cast<BrandButton*>(focusWidget());
        BrandButton* pressed = focused && buttons_.contains(focused) ? focused : default_;
        if (pressed && pressed->isEnabled()) pressed->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tessaloom
