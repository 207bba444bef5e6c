#include "TessaloomApp/Views/Chat/FocusPicker.hpp"

#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ChipFlow.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <map>

namespace tessaloom {

namespace {

// A field of work as a chip that narrows the task rows.
class FieldChip : public QAbstractButton {
public:
    FieldChip(const TaskText::FieldStat& field, bool on, QWidget* parent)
        : QAbstractButton(parent), color_(field.color), on_(on) {
        setText(field.name);
        setCursor(Qt::PointingHandCursor);
        setFont(BrandFonts::face(on ? QStringLiteral("SUIT-Medium") : QStringLiteral("SUIT-Regular"), 11));
        setAccessibleName(field.name + QStringLiteral(" 분야 ") + (on ? QStringLiteral("골라짐") : QStringLiteral("안 골라짐")));
        setFixedHeight(24);
    }
    QSize sizeHint() const override { return {9 + 7 + 5 + fontMetrics().horizontalAdvance(text()) + 9, 24}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(on_ ? Brand::chipSelectedBorder : Brand::line, 1));
        p.setBrush(on_ ? Brand::chipSelectedFill : Brand::chipFill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(9, (height() - 7) / 2.0, 7, 7));
        p.setPen(on_ ? Brand::chipSelectedText : Brand::tabText);
        p.setFont(font());
        p.drawText(QRect(9 + 7 + 5, 0, width() - 21 - 9, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QColor color_;
    bool on_;
};

// A coloured dot of 7 by 7.
class Dot : public QWidget {
public:
    Dot(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
        setFixedSize(7, 7);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(0, 0, 7, 7));
    }

private:
    QColor color_;
};

// A checkable row of the list: a mark, the title and the detail, 31 high,
// under the hover shade.
QWidget* listRow(QWidget* parent, const QString& accessible, const std::function<void(QHBoxLayout*, QWidget*)>& fill,
                 const std::function<void()>& action) {
    auto* button = new ScreenParts::PlainRow(nullptr);
    button->setFixedHeight(31);
    button->setAccessibleName(accessible);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(8, 0, 8, 0);
    line->setSpacing(9);
    fill(line, button);
    for (QWidget* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(button, &QAbstractButton::clicked, button, action);
    return new HoverHighlight(button, 5, true, parent);
}

QString onText(bool on) { return on ? QStringLiteral("고름") : QStringLiteral("안 고름"); }

}  // namespace

ChatFocusTree::ChatFocusTree(ChatState& chat, bool movesCursor, int maxHeight, QWidget* parent)
    : QWidget(parent), chat_(chat), movesCursor_(movesCursor), maxHeight_(maxHeight) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(32);
    auto* searchLine = new QHBoxLayout(searchRow);
    searchLine->setContentsMargins(14, 0, 14, 0);
    searchLine->setSpacing(7);
    searchLine->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 11, Brand::gray, searchRow));
    search_ = new QLineEdit(searchRow);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("업무·분야 검색"));
    search_->setAccessibleName(QStringLiteral("업무·분야 검색"));
    search_->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchLine->addWidget(search_, 1);
    stack->addWidget(searchRow);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });

    auto* ruleBox = new QWidget(this);
    auto* ruleLine = new QHBoxLayout(ruleBox);
    ruleLine->setContentsMargins(12, 0, 12, 0);
    ruleLine->addWidget(ScreenParts::rule(ruleBox));
    stack->addWidget(ruleBox);

    scroll_ = ComposerKit::clearScroll(this);
    stack->addWidget(scroll_);

    connect(&chat_, &ChatState::currentChanged, this, [this] { apply(); });
    connect(&chat_, &ChatState::focusChoicesChanged, this, [this] { apply(); });
    apply();
}

void ChatFocusTree::setQuery(const QString& query) {
    query_ = query;
    if (search_->text() != query) search_->setText(query);
    apply();
}

void ChatFocusTree::toggleField(const QString& name) {
    if (!fieldFilter_.erase(name)) fieldFilter_.insert(name);
    apply();
}

void ChatFocusTree::apply() {
    const ChatScope& scope = chat_.current().scope;
    const std::vector<ChatFocus> selection = scope.useActivity ? scope.focus : std::vector<ChatFocus>{};
    // Only spaces and tabs are trimmed: a line break is part of the search.
    QString search = query_;
    while (!search.isEmpty() && (search.front() == u' ' || search.front() == u'\t')) search.remove(0, 1);
    while (!search.isEmpty() && (search.back() == u' ' || search.back() == u'\t')) search.chop(1);
    const std::vector<TaskItem>& tasks = chat_.focusChoices().tasks;
    const std::vector<TaskText::FieldStat> fieldList = fields(chat_.focusChoices());
    std::map<QString, QColor> colors;
    std::set<QString> active;
    for (const auto& f : fieldList) {
        colors[f.name] = f.color;
        if (fieldFilter_.contains(f.name)) active.insert(f.name);
    }

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(6, 6, 6, 0);
    rows->setSpacing(1);
    auto fixedRow = [&](const QString& title, const QString& detail, bool checked, std::function<void()> action) {
        rows->addWidget(listRow(
            content, title + u' ' + onText(checked),
            [&](QHBoxLayout* line, QWidget* button) {
                auto* mark = new SymbolView(QStringLiteral("checkmark"), 11, checked ? Brand::ink : Qt::transparent,
                                            button, SystemSymbol::Weight::semibold);
                mark->setFixedWidth(13);
                line->addWidget(mark);
                line->addWidget(ComposerKit::text(title, "SUIT-Regular", 12, Brand::ink, button));
                line->addStretch(1);
                line->addSpacing(8);
                line->addWidget(ComposerKit::text(detail, "SUIT-Regular", 10, Brand::gray, button));
            },
            action));
    };
    if (search.isEmpty())
        fixedRow(QStringLiteral("모든 기록"), QStringLiteral("기본"), scope.useActivity && scope.focus.empty(),
                 [this] { chat_.setFocus({}, movesCursor_); });
    if (!fieldList.empty()) {
        auto* chipBox = new QWidget(content);
        auto* flow = new ChatChipFlow(6, chipBox);
        flow->setContentsMargins(8, 6, 8, 6);
        for (const auto& f : fieldList) {
            auto* chip = new FieldChip(f, active.contains(f.name), chipBox);
            connect(chip, &QAbstractButton::clicked, this, [this, name = f.name] { toggleField(name); });
            flow->addWidget(chip);
        }
        rows->addWidget(chipBox);
    }
    for (const TaskItem& t : visible(tasks, active, search)) {
        const bool on = isOn(t, tasks, selection);
        const QString title = QString::fromStdString(t.focus.title);
        const QString field = t.field ? QString::fromStdString(*t.field) : TaskText::noField;
        const auto color = colors.find(field);
        rows->addWidget(listRow(
            content, title + u' ' + onText(on),
            [&](QHBoxLayout* line, QWidget* button) {
                line->addWidget(new SymbolView(on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 13,
                                               on ? Brand::accentDark : Brand::gray, button));
                line->addWidget(new Dot(color != colors.end() ? color->second : Brand::sub, button));
                line->addWidget(ComposerKit::text(title, "SUIT-Regular", 12, Brand::ink, button));
                line->addStretch(1);
            },
            [this, t] {
                const ChatScope& now = chat_.current().scope;
                const std::vector<ChatFocus> selected = now.useActivity ? now.focus : std::vector<ChatFocus>{};
                chat_.setFocus(toggle(t, chat_.focusChoices().tasks, selected), movesCursor_);
            }));
    }
    if (search.isEmpty()) {
        auto* ruleBox = new QWidget(content);
        auto* ruleLine = new QHBoxLayout(ruleBox);
        ruleLine->setContentsMargins(6, 6, 6, 6);
        ruleLine->addWidget(ScreenParts::rule(ruleBox));
        rows->addWidget(ruleBox);
        fixedRow(QStringLiteral("기록 안 씀"), QStringLiteral("웹·파일·보관함만"), !scope.useActivity, [this] {
            ChatConversation c = chat_.current();
            c.scope.focus.clear();
            chat_.setCurrent(c);
            c.scope.useActivity = false;
            chat_.setCurrent(c);
        });
    }
    // The old list goes once the click that may have got us here returned;
    // the new one keeps the place the user scrolled to.
    const int scrolled = scroll_->verticalScrollBar()->value();
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(content);
    content_ = content;
    content->adjustSize();
    scroll_->setFixedHeight(std::min(content->sizeHint().height(), maxHeight_));
    scroll_->verticalScrollBar()->setValue(scrolled);
}

ChatFocusPicker::ChatFocusPicker(ChatState& chat, QWidget* parent) : QWidget(parent) {
    setFixedWidth(438);
    setAccessibleName(QStringLiteral("참고할 기록"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 8, 0, 8);
    tree_ = new ChatFocusTree(chat, false, 400, this);
    stack->addWidget(tree_);
}

void ChatFocusPicker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Whether or not anything was chosen, the keyboard goes back to the
    // composer's input.
    emit closed();
}

}  // namespace tessaloom
