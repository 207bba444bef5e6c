#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ChipFlow.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Chat/Composer.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"
#include "TessaloomApp/Views/Chat/PinnedSkillPicker.hpp"
#include "TessaloomCore/Connectors/ConnectorEntry.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace tessaloom {

namespace {

template <typename T>
std::vector<T> without(std::vector<T> list, const T& value) {
    std::erase(list, value);
    return list;
}

// The pencil that opens the pinned-skill picker: a symbol on a soft circle.
class PencilButton : public QAbstractButton {
public:
    explicit PencilButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("표시할 스킬 편집"));
        setAccessibleName(QStringLiteral("표시할 스킬 편집"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ChatPalette::soft);
        p.drawEllipse(QRectF(0, 0, 22, 22));
        const QPixmap pm = SystemSymbol::pixmap(QStringLiteral("pencil"), 10, Brand::tabText,
                                                SystemSymbol::Weight::medium, devicePixelRatioF());
        if (pm.isNull()) return;
        const QSizeF s = pm.deviceIndependentSize();
        p.drawPixmap(QPointF((22 - s.width()) / 2, (22 - s.height()) / 2), pm);
    }
};

}  // namespace

void ChatComposer::applyAttachments() {
    ComposerKit::clearLayout(attachmentFlow_);
    const ChatConversation& current = chat_.current();
    const std::vector<ChatLibraryItem> items = library_.sources(current.id, current.projectID);
    for (const ChatLibraryItem& item : items) {
        const QString title = QString::fromStdString(item.title);
        attachmentFlow_->addWidget(new ComposerChip(ComposerChip::Style::attachment, QStringLiteral("doc"), title, title,
                                                    [this, item] {
                                                        library_.detachFromConversation(item, chat_.current().id);
                                                    },
                                                    attachments_));
    }
    for (const std::string& path : current.scope.paths) {
        const QString whole = QString::fromStdString(path);
        attachmentFlow_->addWidget(new ComposerChip(ComposerChip::Style::attachment, QStringLiteral("folder"),
                                                    QFileInfo(whole).fileName(), whole,
                                                    [this, path] {
                                                        ChatConversation c = chat_.current();
                                                        std::erase(c.scope.paths, path);
                                                        chat_.setCurrent(c);
                                                    },
                                                    attachments_));
    }
    for (ComposerChip* chip : attachments_->findChildren<ComposerChip*>()) chip->setRemoveEnabled(!busy());
    attachments_->setVisible(!items.empty() || !current.scope.paths.empty());
}

void ChatComposer::applyChips() {
    ComposerKit::clearLayout(chipRow_);
    const ChatConversation& current = chat_.current();
    const ChatScope& scope = current.scope;
    auto add = [&](const QString& icon, const QString& text, const QString& help, std::function<void()> remove) {
        auto* chip = new ComposerChip(ComposerChip::Style::strip, icon, text, help, std::move(remove), chipStrip_);
        chip->setRemoveEnabled(!busy());
        chipRow_->addWidget(chip);
    };
    const std::vector<std::string>& pinned = chat_.pinnedSkillIDs();
    for (const ChatSkill& skill : chat_.skills()) {
        if (std::ranges::find(current.skillIDs, skill.id) == current.skillIDs.end()) continue;
        if (std::ranges::find(pinned, skill.id) != pinned.end()) continue;
        add(QString::fromStdString(skill.icon), QString::fromStdString(skill.title), QStringLiteral("적용 중인 스킬"),
            [this, id = skill.id] {
                ChatConversation c = chat_.current();
                std::erase(c.skillIDs, id);
                chat_.setCurrent(c);
            });
    }
    if (!scope.useActivity) {
        add(QStringLiteral("diamond"), QStringLiteral("기록 안 씀"),
            QStringLiteral("참고할 기록 메뉴에서 범위를 바꿀 수 있어요"), {});
    } else if (!scope.focus.empty()) {
        add(QStringLiteral("diamond"), ChatFocusButton::label(scope, chat_.focusChoices()), QStringLiteral("범위 빼기"),
            [this] {
                ChatConversation c = chat_.current();
                c.scope.focus.clear();
                chat_.setCurrent(c);
            });
    }
    if (scope.useWeb)
        add(QStringLiteral("globe"), QStringLiteral("웹 검색"), QStringLiteral("웹 검색 끄기"), [this] {
            ChatConversation c = chat_.current();
            c.scope.useWeb = false;
            chat_.setCurrent(c);
        });
    for (const std::string& id : chat_.draftConnectors()) {
        const auto entry = ConnectorEntry::find(id);
        add(QStringLiteral("puzzlepiece.extension"), QString::fromStdString(entry ? entry->name : id),
            QStringLiteral("이번 요청의 참고 자료"),
            [this, id] { chat_.setDraftConnectors(without(chat_.draftConnectors(), id)); });
    }
    if (library_.busy()) {
        auto* spinner = new QProgressBar(chipStrip_);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 6);
        spinner->setAccessibleName(QStringLiteral("소스를 추가하고 있어요"));
        chipRow_->addWidget(spinner, 0, Qt::AlignVCenter);
        chipRow_->addWidget(
            ComposerKit::text(QStringLiteral("소스를 추가하고 있어요"), "SUIT-Regular", 10, Brand::gray, chipStrip_));
    }
    chipRow_->addStretch(1);
}

void ChatComposer::applySkillChips() {
    ComposerKit::clearLayout(skillRow_);
    const std::vector<std::string>& applied = chat_.current().skillIDs;
    for (const ChatSkill& skill : chat_.pinnedSkills()) {
        const bool on = std::ranges::find(applied, skill.id) != applied.end();
        auto* chip = new SkillToggleChip(QString::fromStdString(skill.title), on, skillStrip_);
        chip->setEnabled(!busy());
        connect(chip, &QAbstractButton::clicked, this, [this, id = skill.id, on] {
            ChatConversation c = chat_.current();
            if (on) std::erase(c.skillIDs, id);
            else c.skillIDs.push_back(id);
            chat_.setCurrent(c);
        });
        skillRow_->addWidget(chip);
    }
    auto* pencil = new PencilButton(skillStrip_);
    pencil->setEnabled(!busy());
    connect(pencil, &QAbstractButton::clicked, this, [this] { setShowSkillPins(true); });
    skillRow_->addWidget(pencil);
    skillRow_->addStretch(1);
    pencil_ = pencil;
}

void ChatComposer::setShowSkillPins(bool show) {
    showSkillPins_ = show;
    if (!show) {
        closePopup(skillPinsPopup_);
        return;
    }
    auto* picker = new PinnedSkillPicker(chat_, [this] {
        setShowSkillPins(false);
        state_.customizeSection = CustomizeSection::skills;
        state_.selectTab(MainTab::connectors);
        emit state_.changed();
    });
    openPopup(skillPinsPopup_, pencil_, picker, ComposerPopup::Edge::below);
}

}  // namespace tessaloom
