#include "TessaloomApp/Views/Projects/ProjectListView.hpp"

#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Projects/ProjectEditor.hpp"
#include "TessaloomApp/Views/Projects/ProjectProposalsSheet.hpp"
#include "TessaloomApp/Views/Projects/ProjectSheetParts.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QEnterEvent>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tessaloom {
namespace {
using ProjectSheetParts::label;

const QColor kCardLine(0xE9, 0xE7, 0xE5);
const QColor kRowHover(0xF3, 0xEF, 0xEA);

// A capsule button of the page: symbol and text, filled or outlined.
class PageButton : public ScreenParts::PlainRow {
public:
    PageButton(const QString& symbol, const QString& text, bool filled, QWidget* parent)
        : PlainRow(parent), filled_(filled) {
        setAccessibleName(text);
        setFixedHeight(32);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(6);
        const QColor ink = filled ? QColor(Qt::white) : Brand::tabText;
        row->addWidget(ProjectSheetParts::symbol(symbol, 12, ink, this));
        row->addWidget(label(text, "SUIT-Medium", 12, ink, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(filled_ ? Qt::NoPen : QPen(Brand::line, 1));
        p.setBrush(filled_ ? QBrush(Brand::accent) : Qt::NoBrush);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    bool filled_;
};

// One project: symbol, title, two lines of goal, and the update date at the
// bottom; the whole card takes the click.
class ProjectCard : public ScreenParts::PlainRow {
public:
    ProjectCard(const ChatProject& project, QWidget* parent) : PlainRow(parent) {
        const QString title = QString::fromStdString(project.title);
        setAccessibleName(title);
        setFixedHeight(140);
        setAttribute(Qt::WA_Hover);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(15, 15, 15, 15);
        column->setSpacing(6);
        column->addWidget(ProjectSheetParts::symbol(QStringLiteral("folder"), 16, Brand::ink, this));
        auto* name = label({}, "SUIT-Medium", 13, Brand::ink, this);
        name->setText(QFontMetrics(name->font()).elidedText(title, Qt::ElideRight, 264));
        column->addWidget(name);
        auto* goal = label(QString::fromStdString(project.goal), "SUIT-Regular", 11, Brand::gray, this);
        goal->setWordWrap(true);
        goal->setMaximumHeight(2 * QFontMetrics(goal->font()).height() + 3);
        goal->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        column->addWidget(goal);
        column->addStretch();
        column->addWidget(label(QStringLiteral("업데이트 ") + LibraryLook::date(project.updatedAt, "M월 d일"), "SUIT-Regular",
                                10, Brand::gray, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kCardLine, 1));
        p.setBrush(underMouse() ? kRowHover : QColor(Qt::white));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return PlainRow::event(e);
    }
};

}  // namespace

std::size_t ProjectListView::proposalCount(const std::vector<ProjectProposal>& proposals) {
    std::size_t n = 0;
    for (const auto& p : proposals) n += p.items.size();
    return n;
}

ProjectListView::ProjectListView(ProjectState& projects, ChatState* chat, std::function<void(const ChatProject&)> onOpen,
                                 QWidget* parent)
    : QScrollArea(parent), projects_(projects), chat_(chat), onOpen_(std::move(onOpen)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    auto* page = new QWidget(this);
    ScreenParts::fill(page, Qt::white);
    auto* outer = new QHBoxLayout(page);
    outer->addStretch();
    auto* columnHost = new QWidget(page);
    columnHost->setFixedWidth(600);
    outer->addWidget(columnHost);
    outer->addStretch();
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(0);
    auto* title = label(QStringLiteral("프로젝트"), "SUIT-Bold", 20, Brand::ink, columnHost);
    title->setAccessibleName(title->text());
    column->addWidget(title);
    column->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* create = new PageButton(QStringLiteral("plus"), QStringLiteral("새 프로젝트 만들기"), true, columnHost);
    auto* proposals = new PageButton(QStringLiteral("sparkles"), QStringLiteral("프로젝트 제안"), false, columnHost);
    buttons->addWidget(create);
    buttons->addWidget(proposals);
    buttons->addStretch();
    column->addLayout(buttons);
    connect(create, &QAbstractButton::clicked, this, &ProjectListView::openEditor);
    connect(proposals, &QAbstractButton::clicked, this, &ProjectListView::openProposals);

    hint_ = label({}, "SUIT-Regular", 12, Brand::tabText, columnHost);
    hint_->setContentsMargins(0, 12, 0, 0);
    column->addWidget(hint_);
    gap_ = new QSpacerItem(0, 38, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(gap_);
    grid_ = new QWidget(columnHost);
    cards_ = new QGridLayout(grid_);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setHorizontalSpacing(12);
    cards_->setVerticalSpacing(12);
    cards_->setColumnStretch(0, 1);
    cards_->setColumnStretch(1, 1);
    column->addWidget(grid_);

    empty_ = new QWidget(columnHost);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 200 - 38, 0, 0);
    emptyColumn->setSpacing(8);
    auto* emptySymbol = ProjectSheetParts::symbol(QStringLiteral("folder"), 20, Brand::gray, empty_);
    emptySymbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptySymbol);
    auto* emptyTitle = label(QStringLiteral("아직 프로젝트가 없어요"), "SUIT-Medium", 13, Brand::ink, empty_);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyText = label(QStringLiteral("채팅, 파일, 공통 지침을 한곳에 모아두세요.\n프로젝트의 모든 채팅에서 함께 활용할 수 있습니다."),
                            "SUIT-Regular", 12, Brand::tabText, empty_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    column->addWidget(empty_);
    column->addStretch();
    setWidget(page);

    connect(&projects_, &ProjectState::projectsChanged, this, &ProjectListView::apply);
    connect(&projects_, &ProjectState::proposalsChanged, this, &ProjectListView::apply);
    apply();
}

void ProjectListView::apply() {
    const bool waiting = !projects_.proposals().empty();
    hint_->setVisible(waiting);
    hint_->setText(QStringLiteral("함께 묶을 만한 업무와 채팅이 %1건 있어요.").arg(proposalCount(projects_.proposals())));
    gap_->changeSize(0, waiting ? 22 : 38, QSizePolicy::Minimum, QSizePolicy::Fixed);

    while (QLayoutItem* item = cards_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& all = projects_.projects();
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto* card = new ProjectCard(all[i], grid_);
        connect(card, &QAbstractButton::clicked, this, [this, project = all[i]] {
            if (onOpen_) onOpen_(project);
        });
        cards_->addWidget(card, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    grid_->setVisible(!all.empty());
    empty_->setVisible(all.empty());
    if (layout()) layout()->invalidate();
    widget()->layout()->invalidate();
}

void ProjectListView::openEditor() {
    auto* editor = new ProjectEditor(projects_, std::nullopt, [this](const ChatProject& saved) {
        if (onOpen_) onOpen_(saved);
    }, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
}

void ProjectListView::openProposals() {
    auto* sheet = new ProjectProposalsSheet(projects_, chat_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

}  // namespace tessaloom
