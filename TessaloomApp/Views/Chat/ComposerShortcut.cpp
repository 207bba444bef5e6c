#include "TessaloomApp/Desktop/ConnectorSignIns.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomApp/Views/Chat/Composer.hpp"
#include "TessaloomApp/Views/Kit/CatalogKit.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Connectors/ConnectorEntry.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

// The floating list of the shortcut menu: white, rounded 8, a line border.
class ShortcutPanel : public QFrame {
public:
    explicit ShortcutPanel(QWidget* parent) : QFrame(parent) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 26));
        shadow->setBlurRadius(20);
        shadow->setOffset(0, 3);
        setGraphicsEffect(shadow);
        setAccessibleName(QStringLiteral("바로가기 메뉴"));
    }

protected:
    void paintEvent(QPaintEvent*) override { ComposerKit::paintPanel(this, Brand::line, 8); }
};

// One row of the shortcut menu, filled while highlighted.
class ShortcutRow : public ScreenParts::PlainRow {
public:
    ShortcutRow(QWidget* parent, bool highlighted) : PlainRow(parent), highlighted_(highlighted) { setFixedHeight(26); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!highlighted_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::chipSelectedFill);
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }

private:
    bool highlighted_;
};

}  // namespace

bool ChatComposer::isSignedIn(const std::string& connectorID) const {
    // The sign-ins as last read. A secret store that could not answer counts
    // as no sign-in: the user is sent to the connectors page, which says
    // what is wrong.
    const ConnectorSignIns& signIns = state_.signIns();
    return !signIns.failure() && signIns.isConnected(connectorID);
}

void ChatComposer::signInsRead() {
    if (!shortcut_ || shortcut_->kind != ChatShortcut::Kind::connector) return;
    const auto before = connectedConnectors_;
    takeSignIns();
    if (connectedConnectors_ != before) applyShortcutMenu();
}

void ChatComposer::takeSignIns() {
    connectedConnectors_.clear();
    for (const ConnectorEntry& entry : ConnectorEntry::all())
        if (isSignedIn(entry.id)) connectedConnectors_.insert(entry.id);
}

void ChatComposer::updateShortcut(std::optional<ChatShortcut> next) {
    if (next == shortcut_) return;
    if (dismissedShortcut_ != next) dismissedShortcut_.reset();
    if (next && next == dismissedShortcut_) return;
    if (next && next->kind == ChatShortcut::Kind::connector &&
        (!shortcut_ || shortcut_->kind == ChatShortcut::Kind::skill)) {
        // The menu opens on the sign-ins last read and follows the keyring's answer.
        takeSignIns();
        state_.signIns().refresh();
    }
    shortcutCaret_.reset();
    shortcut_ = std::move(next);
    shortcutIndex_ = 0;
    applyShortcutMenu();
}

std::vector<ChatComposer::ShortcutChoice> ChatComposer::shortcutChoices() const {
    if (!shortcut_) return {};
    std::vector<ShortcutChoice> all;
    if (shortcut_->kind == ChatShortcut::Kind::skill) {
        for (const ChatSkill& s : chat_.skills())
            all.push_back({s.id, QString::fromStdString(s.title), QString::fromStdString(s.icon), true});
    } else {
        for (const ConnectorEntry& c : ConnectorEntry::all())
            all.push_back({c.id, QString::fromStdString(c.name), QString::fromStdString(c.icon()),
                           connectedConnectors_.contains(c.id)});
    }
    const QString& query = shortcut_->query;
    std::vector<ShortcutChoice> connected, others;
    for (ShortcutChoice& c : all) {
        if (!query.isEmpty() && !c.name.contains(query, Qt::CaseInsensitive) &&
            !QString::fromStdString(c.id).contains(query, Qt::CaseInsensitive))
            continue;
        (c.connected ? connected : others).push_back(std::move(c));
    }
    connected.insert(connected.end(), others.begin(), others.end());
    return connected;
}

bool ChatComposer::handleShortcutKey(std::uint16_t keyCode) {
    if (!shortcut_ || busy()) return false;
    const std::vector<ShortcutChoice> choices = shortcutChoices();
    const int count = static_cast<int>(choices.size());
    switch (keyCode) {
    case ChatKeyCode::escape:
        dismissedShortcut_ = shortcut_;
        shortcut_.reset();
        applyShortcutMenu();
        return true;
    case ChatKeyCode::down:
    case ChatKeyCode::up:
        if (count == 0) return false;
        shortcutIndex_ = (shortcutIndex_ + (keyCode == ChatKeyCode::down ? 1 : -1) + count) % count;
        applyShortcutMenu();
        return true;
    case ChatKeyCode::returnKey:
    case ChatKeyCode::keypadEnter:
    case ChatKeyCode::tab: {
        const bool chosen = shortcutIndex_ >= 0 && shortcutIndex_ < count;
        if (chosen) chooseShortcut(choices[shortcutIndex_]);
        // While the menu is open Return never sends, even with nothing to
        // choose; Tab then goes on to the text.
        return chosen || keyCode != ChatKeyCode::tab;
    }
    default: return false;
    }
}

void ChatComposer::chooseShortcut(const ShortcutChoice& choice) {
    if (!shortcut_) return;
    const TextRange range = shortcut_->range;
    QString draft = QString::fromStdString(chat_.draft());
    if (draft.size() < range.end()) return;
    if (shortcut_->kind == ChatShortcut::Kind::skill) {
        chat_.selectSkill(choice.id);
    } else if (!choice.connected) {
        shortcut_.reset();
        applyShortcutMenu();
        if (onOpenConnectors) onOpenConnectors();
        return;
    } else {
        std::vector<std::string> ids = chat_.draftConnectors();
        if (std::ranges::find(ids, choice.id) == ids.end()) {
            ids.push_back(choice.id);
            chat_.setDraftConnectors(ids);
        }
    }
    draft.remove(range.location, range.length);
    // The caret goes where the token began once the input takes the focus.
    shortcutCaret_ = TextRange{range.location, 0};
    shortcut_.reset();
    chat_.setDraft(draft.toStdString());
    applyShortcutMenu();
    raiseInputFocus(shortcutCaret_);
}

void ChatComposer::applyShortcutMenu() {
    const bool open = shortcut_ && !busy();
    card_->raise();
    if (!open) {
        if (shortcutMenu_) shortcutMenu_->hide();
        return;
    }
    // The menu floats over whatever lies above the card, so it belongs to
    // the window, not to the composer that would clip it.
    QWidget* host = window();
    if (!shortcutMenu_ || shortcutMenu_->parentWidget() != host) {
        if (shortcutMenu_) shortcutMenu_->deleteLater();
        shortcutMenu_ = new ShortcutPanel(host);
    } else {
        delete shortcutMenu_->layout();
        // A row may be the sender of the click that got us here.
        for (QWidget* child : shortcutMenu_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->hide();
            child->deleteLater();
        }
    }
    auto* stack = new QVBoxLayout(shortcutMenu_);
    stack->setContentsMargins(6, 6, 6, 6);
    stack->setSpacing(2);
    const bool skill = shortcut_->kind == ChatShortcut::Kind::skill;
    auto* header = ComposerKit::text(skill ? QStringLiteral("스킬 선택") : QStringLiteral("이번 요청의 커넥터"),
                                     "SUIT-Regular", 10, Brand::gray, shortcutMenu_);
    header->setContentsMargins(8, 4, 8, 4);
    stack->addWidget(header);
    const std::vector<ShortcutChoice> choices = shortcutChoices();
    if (choices.empty()) {
        auto* none = ComposerKit::text(QStringLiteral("일치하는 항목이 없어요"), "SUIT-Regular", 11, Brand::gray,
                                       shortcutMenu_);
        none->setContentsMargins(8, 8, 8, 8);
        stack->addWidget(none);
    } else {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        QWidget* highlighted = nullptr;
        for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
            const ShortcutChoice& c = choices[i];
            auto* row = new ShortcutRow(list, i == shortcutIndex_);
            row->setAccessibleName(c.connected ? c.name : c.name + QStringLiteral(" 연결 필요"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(8, 0, 8, 0);
            line->setSpacing(8);
            if (skill) {
                auto* icon = new SymbolView(c.icon, 12, Brand::tabText, row);
                icon->setFixedSize(14, 14);
                line->addWidget(icon);
            } else if (auto entry = ConnectorEntry::find(c.id)) {
                auto* logo = new ConnectorLogo(*entry, 14, false, row);
                logo->setAttribute(Qt::WA_TransparentForMouseEvents);
                line->addWidget(logo);
            }
            auto* name = ComposerKit::text(c.name, "SUIT-Regular", 11, Brand::text, row);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(name);
            line->addStretch(1);
            line->addSpacing(4);
            if (!c.connected) {
                auto* need = ComposerKit::text(QStringLiteral("연결 필요"), "SUIT-Regular", 9, Brand::gray, row);
                need->setAttribute(Qt::WA_TransparentForMouseEvents);
                line->addWidget(need);
            }
            connect(row, &QAbstractButton::clicked, this, [this, c] { chooseShortcut(c); });
            rows->addWidget(row);
            if (i == shortcutIndex_) highlighted = row;
        }
        auto* scroll = ComposerKit::clearScroll(shortcutMenu_);
        scroll->setWidget(list);
        const int shown = std::min(static_cast<int>(choices.size()), 7);
        scroll->setFixedHeight(shown * 28 - 2);
        stack->addWidget(scroll);
        if (highlighted) {
            list->adjustSize();
            scroll->ensureWidgetVisible(highlighted, 0, 0);
        }
    }
    shortcutMenu_->setFixedWidth(210);
    shortcutMenu_->adjustSize();
    shortcutMenuHeight_ = shortcutMenu_->height();
    const QPoint cardTop = card_->mapTo(host, QPoint(0, 0));
    shortcutMenu_->move(cardTop + QPoint(12, -(5 + shortcutMenuHeight_)));
    shortcutMenu_->show();
    shortcutMenu_->raise();
}

}  // namespace tessaloom
