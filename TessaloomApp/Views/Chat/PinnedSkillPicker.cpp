#include "TessaloomApp/Views/Chat/PinnedSkillPicker.hpp"

#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaloom {

namespace {

// A plain row with its content laid out from the leading edge, 30 high,
// under the hover shade of corner radius 6.
std::pair<ScreenParts::PlainRow*, QWidget*> hoverRow(QWidget* parent) {
    auto* button = new ScreenParts::PlainRow(nullptr);
    button->setFixedHeight(30);
    auto* highlight = new HoverHighlight(button, 6, true, parent);
    return {button, highlight};
}

}  // namespace

PinnedSkillPicker::PinnedSkillPicker(ChatState& chat, std::function<void()> onManage, QWidget* parent)
    : QWidget(parent), chat_(chat), onManage_(std::move(onManage)) {
    setFixedWidth(264);
    setAccessibleName(QStringLiteral("채팅에 표시할 스킬"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 0);
    header->addWidget(ComposerKit::text(QStringLiteral("채팅에 표시할 스킬"), "SUIT-SemiBold", 12, Brand::tabText, this));
    header->addStretch(1);
    count_ = ComposerKit::text({}, "SUIT-Regular", 11, Brand::gray, this);
    header->addWidget(count_);
    column->addLayout(header);

    auto* note = ComposerKit::text(QStringLiteral("최대 6개까지 표시할 수 있어요."), "SUIT-Regular", 10, Brand::gray, this);
    note->setContentsMargins(8, 0, 8, 0);
    column->addWidget(note);

    scroll_ = ComposerKit::clearScroll(this);
    column->addWidget(scroll_);

    column->addWidget(ScreenParts::rule(this));

    auto [manage, manageBox] = hoverRow(this);
    manage->setAccessibleName(QStringLiteral("스킬 관리"));
    auto* manageRow = new QHBoxLayout(manage);
    manageRow->setContentsMargins(8, 0, 8, 0);
    manageRow->setSpacing(8);
    manageRow->addWidget(new SymbolView(QStringLiteral("slider.horizontal.3"), 12, Brand::tabText, manage));
    auto* manageText = ComposerKit::text(QStringLiteral("스킬 관리"), "SUIT-Regular", 12, Brand::tabText, manage);
    manageText->setAttribute(Qt::WA_TransparentForMouseEvents);
    manageRow->addWidget(manageText);
    manageRow->addStretch(1);
    manageRow->addWidget(new SymbolView(QStringLiteral("arrow.up.right"), 10, Brand::tabText, manage));
    connect(manage, &QAbstractButton::clicked, this, [this] {
        if (onManage_) onManage_();
    });
    column->addWidget(manageBox);

    connect(&chat_, &ChatState::skillsChanged, this, [this] { apply(); });
    connect(&chat_, &ChatState::pinnedSkillIDsChanged, this, [this] { apply(); });
    apply();
}

void PinnedSkillPicker::apply() {
    const std::vector<std::string>& pinned = chat_.pinnedSkillIDs();
    count_->setText(QStringLiteral("%1/6").arg(pinned.size()));
    const bool full = static_cast<int>(pinned.size()) >= kMaximumPins;

    // The rows are rebuilt in a fresh list; the old one goes once the click
    // that may have got us here has returned.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const ChatSkill& skill : chat_.skills()) {
        const bool on = std::ranges::find(pinned, skill.id) != pinned.end();
        auto [button, box] = hoverRow(list);
        const QString title = QString::fromStdString(skill.title);
        button->setAccessibleName(title + (on ? QStringLiteral(" 표시 해제") : QStringLiteral(" 표시")));
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(8, 0, 8, 0);
        line->setSpacing(9);
        line->addWidget(new SymbolView(on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 12,
                                       on ? Brand::accent : Brand::gray, button));
        auto* name = ComposerKit::text(title, "SUIT-Regular", 12, Brand::tabText, button);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name);
        line->addStretch(1);
        // Six pins fill the row under the composer; a pin can always go.
        button->setEnabled(on || !full);
        if (!button->isEnabled()) {
            auto* dim = new QGraphicsOpacityEffect(box);
            dim->setOpacity(0.4);
            box->setGraphicsEffect(dim);
        }
        connect(button, &QAbstractButton::clicked, this, [this, id = skill.id] { chat_.togglePinnedSkill(id); });
        rows->addWidget(box);
    }
    rows->addStretch(1);
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(list);
    rows_ = rows;
    scroll_->setFixedHeight(32 * std::min<int>(static_cast<int>(chat_.skills().size()), 8));
}

}  // namespace tessaloom
