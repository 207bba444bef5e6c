#include "TessaloomApp/Views/Connectors/CustomizeView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/SkillCatalogView.hpp"
#include "TessaloomApp/Views/Kit/CatalogKit.hpp"
#include "TessaloomApp/Views/Connectors/ConnectorCatalogView.hpp"
#include "TessaloomApp/Views/Files/FilesKit.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr const char* kConnectorsIcon = "M16 12a4 4 0 1 1-8 0a4 4 0 1 1 8 0ZM16 8v5a3 3 0 0 0 6 0v-1a10 10 0 1 0-4 8";
constexpr const char* kSkillsIcon =
    "M9.94 15.5A2 2 0 0 0 8.5 14.06L2.37 12.48a.5.5 0 0 1 0-.96L8.5 9.94A2 2 0 0 0 9.94 8.5l1.58-6.13a.5.5 0 0 1 .96 "
    "0L14.06 8.5A2 2 0 0 0 15.5 9.94l6.13 1.58a.5.5 0 0 1 0 .96L15.5 14.06a2 2 0 0 0-1.44 1.44l-1.58 6.13a.5.5 0 0 "
    "1-.96 0Z";

// A plain button whose children draw; filled while selected.
class ColumnRow : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    bool selectedLook = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!selectedLook) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(234, 229, 223));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
};

ColumnRow* columnRow(QWidget* icon, const QString& text, int height, qreal size, QWidget* parent) {
    auto* row = new ColumnRow(parent);
    row->setAccessibleName(text);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(height);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 0, 10, 0);
    line->setSpacing(size > 12 ? 10 : 9);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(icon);
    auto* label = FilesText::label(text, "SUIT-Regular", size, Brand::ink, row);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setForegroundRole(QPalette::WindowText);
    line->addWidget(label, 1);
    return row;
}

}  // namespace

CustomizeView::CustomizeView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* left = new QWidget(this);
    left->setFixedWidth(261);
    FilesText::fill(left, Brand::paper);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = FilesText::label(QStringLiteral("맞춤 설정"), "SUIT-Bold", 20, Brand::ink, left);
    auto* titleBox = new QHBoxLayout;
    titleBox->setContentsMargins(22, 18, 0, 16);
    titleBox->addWidget(title);
    column->addLayout(titleBox);
    for (const auto& [section, text, icon] :
         {std::tuple{CustomizeSection::connectors, QStringLiteral("커넥터"), kConnectorsIcon},
          std::tuple{CustomizeSection::skills, QStringLiteral("스킬"), kSkillsIcon}}) {
        auto* glyph = new SVGIconView(QString::fromLatin1(icon));
        glyph->setStroke(Brand::ink, 1.6);
        glyph->setFixedSize(14, 14);
        auto* row = columnRow(glyph, text, 32, 13, left);
        row->setProperty("section", static_cast<int>(section));
        connect(row, &QAbstractButton::clicked, this, [this, s = section] {
            state_.customizeSection = s;
            catalog_->select(std::nullopt);
            emit state_.changed();
        });
        auto* box = new QHBoxLayout;
        box->setContentsMargins(12, 0, 12, 2);
        box->addWidget(new HoverHighlight(row, 7, true, left));
        column->addLayout(box);
        sectionRows_.push_back(row);
    }
    auto* heading = FilesText::label(QStringLiteral("설치됨"), "SUIT-Regular", 12, Brand::gray, left);
    auto* headingBox = new QHBoxLayout;
    headingBox->setContentsMargins(22, 18, 0, 6);
    headingBox->addWidget(heading);
    column->addLayout(headingBox);
    installed_ = new QVBoxLayout;
    installed_->setSpacing(0);
    column->addLayout(installed_);
    column->addStretch();
    root->addWidget(left);
    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    FilesText::fill(divider, Brand::line);
    root->addWidget(divider);

    pages_ = new QStackedWidget(this);
    catalog_ = new ConnectorCatalogView(state_, pages_);
    catalog_->onConnectedChanged = [this] { rebuildInstalled(); };
    catalog_->onUseInChat = [this](const std::string& id, const std::string& prompt) { useInChat(id, prompt); };
    pages_->addWidget(catalog_);
    // Without a chat controller (a preview) the skills section is a plain page.
    QWidget* skills;
    if (ChatState* chat = state_.chat()) {
        skills_ = new SkillCatalogView(*chat, [this](const std::string& id) { startSkill(id); }, pages_);
        skills = skills_;
    } else {
        skills = new QWidget(pages_);
        FilesText::fill(skills, Qt::white);
    }
    pages_->addWidget(skills);
    root->addWidget(pages_, 1);

    connect(&state_, &AppState::changed, this, &CustomizeView::apply);
    rebuildInstalled();
    apply();
}

void CustomizeView::startSkill(const std::string& skillID) {
    ChatState* chat = state_.chat();
    if (!chat) return;
    chat->newConversation(std::nullopt, {});
    chat->selectSkill(skillID);
    state_.selectTab(MainTab::chat);
}

void CustomizeView::useInChat(const std::string& connectorID, const std::string& prompt) {
    ChatState* chat = state_.chat();
    if (!chat) return;
    chat->newConversation(std::nullopt, {});
    ChatConversation conversation = chat->current();
    // GitHub is read through its own switch, not the connector list.
    if (connectorID == "github") conversation.scope.useGitHub = true;
    else conversation.scope.connectors.push_back(connectorID);
    chat->setCurrent(conversation);
    chat->saveScope();
    chat->setDraft(prompt);
    state_.selectTab(MainTab::chat);
}

void CustomizeView::rebuildInstalled() {
    while (QLayoutItem* item = installed_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    bool any = false;
    for (const ConnectorEntry& e : ConnectorEntry::all()) {
        if (!catalog_->connected.contains(e.id)) continue;
        any = true;
        auto* row = columnRow(new ConnectorLogo(e, 16, false), QString::fromStdString(e.name), 30, 12, nullptr);
        connect(row, &QAbstractButton::clicked, this, [this, id = e.id] {
            state_.customizeSection = CustomizeSection::connectors;
            catalog_->select(id);
            emit state_.changed();
        });
        auto* holder = new QWidget;
        auto* box = new QHBoxLayout(holder);
        box->setContentsMargins(12, 0, 12, 0);
        box->addWidget(new HoverHighlight(row, 7, true, holder));
        installed_->addWidget(holder);
    }
    if (!any) {
        auto* none = FilesText::label(QStringLiteral("설치한 커넥터가 없어요"), "SUIT-Regular", 13, Brand::ink, nullptr);
        none->setContentsMargins(22, 4, 0, 0);
        installed_->addWidget(none);
    }
}

// The installed list follows the keyring each time the tab is shown, also
// while the skills section hides the connector page.
void CustomizeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    catalog_->refresh();
}

void CustomizeView::apply() {
    for (QWidget* w : sectionRows_) {
        auto* row = static_cast<ColumnRow*>(w);
        row->selectedLook = row->property("section").toInt() == static_cast<int>(state_.customizeSection);
        if (auto* h = qobject_cast<HoverHighlight*>(row->parentWidget())) h->setActive(!row->selectedLook);
        row->update();
    }
    pages_->setCurrentIndex(state_.customizeSection == CustomizeSection::connectors ? 0 : 1);
}

}  // namespace tessaloom
