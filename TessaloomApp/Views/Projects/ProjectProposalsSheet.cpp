#include "TessaloomApp/Views/Projects/ProjectProposalsSheet.hpp"

#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Projects/ProjectControls.hpp"
#include "TessaloomApp/Views/Projects/ProjectSheetParts.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaloom {
namespace {
using ProjectSheetParts::label;

const QColor kCardLine(0xE9, 0xE7, 0xE5);
// A long project name on the accept button is cut to this width; its
// accessible name keeps it whole.
constexpr int kNameOnButton = 220;

QString outcome(const ProjectState::Accepted& accepted) {
    const QString name = sentenceName(accepted.project.title);
    const auto n = static_cast<qulonglong>(accepted.items);
    if (accepted.joined) return QStringLiteral("‘%1’에 업무·채팅 %2개를 더했어요.").arg(name).arg(n);
    return QStringLiteral("‘%1’ 프로젝트를 만들고 업무·채팅 %2개를 넣었어요.").arg(name).arg(n);
}

}  // namespace

ProjectProposalCard::ProjectProposalCard(ProjectState& projects, ProjectProposal proposal, QWidget* parent)
    : QWidget(parent), projects_(projects), proposal_(std::move(proposal)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    target_ = label({}, "SUIT-Bold", 13, Brand::ink, this);
    name_ = new QLineEdit(QString::fromStdString(proposal_.title), this);
    name_->setFrame(false);
    name_->setFont(BrandFonts::face(QStringLiteral("SUIT-Bold"), 13));
    name_->setPlaceholderText(QStringLiteral("프로젝트 이름"));
    name_->setAccessibleName(QStringLiteral("프로젝트 이름"));
    column->addWidget(target_);
    column->addWidget(name_);
    goal_ = label({}, "SUIT-Regular", 12, Brand::ink, this);
    goal_->setWordWrap(true);
    column->addWidget(goal_);

    auto* disclosure = disclosure_ = new QToolButton(this);
    disclosure->setCheckable(true);
    disclosure->setAutoRaise(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 11));
    column->addWidget(disclosure);
    details_ = new QWidget(this);
    details_->hide();
    column->addWidget(details_);
    connect(disclosure, &QToolButton::toggled, this, [this, disclosure](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        details_->setVisible(open);
    });

    auto* buttons = new QHBoxLayout;
    auto* dismiss = new QPushButton(QStringLiteral("제안 무시"), this);
    dismiss->setFlat(true);
    dismiss->setFont(BrandFonts::face(QStringLiteral("SUIT-Medium"), 11));
    dismiss->setStyleSheet(QStringLiteral("QPushButton { border: none; color: rgb(115,109,104); }"));
    dismiss->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(dismiss);
    buttons->addStretch();
    accept_ = new ProjectPill({}, ProjectPill::Kind::soft, this);
    buttons->addWidget(accept_);
    column->addLayout(buttons);

    connect(dismiss, &QPushButton::clicked, this, [this] { projects_.dismiss(proposal_); });
    connect(accept_, &QAbstractButton::clicked, this, [this] {
        if (const auto done = projects_.accept(proposal_, name_->text().toStdString())) emit accepted(outcome(*done));
    });
    connect(name_, &QLineEdit::textChanged, this, &ProjectProposalCard::applyAccept);
    connect(&projects_, &ProjectState::projectsChanged, this, [this] {
        applyTarget();
        applyAccept();
    });

    setProposal(proposal_);
}

void ProjectProposalCard::setProposal(const ProjectProposal& proposal) {
    proposal_ = proposal;
    goal_->setText(QString::fromStdString(proposal_.goal));
    delete details_->layout();
    qDeleteAll(details_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* lines = new QVBoxLayout(details_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto* reason = label(QString::fromStdString(proposal_.reason), "SUIT-Regular", 10, Brand::gray, details_);
    reason->setWordWrap(true);
    lines->addWidget(reason);
    for (const ProjectItem& item : proposal_.items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(ProjectSheetParts::symbol(item.isTask() ? QStringLiteral("checklist") : QStringLiteral("bubble.left"),
                                                 11, Brand::tabText, details_));
        auto* title = label(QString::fromStdString(item.title), "SUIT-Regular", 11, Brand::tabText, details_);
        title->setAccessibleName(title->text());
        row->addWidget(title, 1);
        lines->addLayout(row);
    }
    disclosure_->setText(QStringLiteral("업무·채팅 %1개 · 제안 상세 보기").arg(proposal_.items.size()));
    disclosure_->setAccessibleName(disclosure_->text());
    applyTarget();
    applyAccept();
}

void ProjectProposalCard::applyTarget() {
    const bool existing = proposal_.projectID.has_value();
    name_->setVisible(!existing);
    target_->setVisible(existing);
    if (!existing) return;
    QString title = QString::fromStdString(proposal_.title);
    for (const ChatProject& p : projects_.projects())
        if (p.id == *proposal_.projectID) {
            title = QString::fromStdString(p.title);
            break;
        }
    target_->setText(title);
}

void ProjectProposalCard::setCanAccept(bool canAccept) {
    canAccept_ = canAccept;
    applyAccept();
}

QString ProjectProposalCard::title() const {
    return name_->text();
}

void ProjectProposalCard::applyAccept() {
    // A new project named as one already there joins it, and says so.
    QString text = QStringLiteral("프로젝트 만들기");
    QString spoken = text;
    if (proposal_.projectID) {
        text = spoken = QStringLiteral("프로젝트에 추가");
    } else if (const auto same = ProjectStore::namesake(projects_.projects(), name_->text().toStdString())) {
        const QString name = sentenceName(same->title);
        const QString shown = QFontMetrics(accept_->font()).elidedText(name, Qt::ElideRight, kNameOnButton);
        text = QStringLiteral("‘%1’에 더하기").arg(shown);
        spoken = QStringLiteral("‘%1’에 더하기").arg(name);
    }
    if (accept_->text() != text) {
        accept_->setText(text);
        accept_->updateGeometry();
    }
    accept_->setAccessibleName(spoken);
    accept_->setEnabled(canAccept_ && !Text::trimmed(name_->text().toStdString()).empty());
}

void ProjectProposalCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kCardLine, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

ProjectProposalsSheet::ProjectProposalsSheet(ProjectState& projects, ChatState* chat, QWidget* parent)
    : QDialog(parent), projects_(projects), chat_(chat) {
    setWindowTitle(QStringLiteral("프로젝트 제안"));
    setModal(true);
    ScreenParts::fill(this, Qt::white);
    setFixedWidth(600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new LibrarySheetHeader(
        QStringLiteral("프로젝트 제안"),
        QStringLiteral("관련 있는 업무와 채팅을 함께 묶어 제안합니다. 수락한 항목만 프로젝트에 들어갑니다."), this);
    connect(header, &LibrarySheetHeader::closeRequested, this, &QDialog::reject);
    column->addWidget(header);

    auto* body = new QWidget(this);
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(27, 12, 27, 12);
    inner->setSpacing(8);
    error_ = ProjectSheetParts::errorLine(body);
    inner->addWidget(error_);
    outcome_ = label({}, "SUIT-Regular", 12, Brand::ink, body);
    outcome_->setWordWrap(true);
    outcome_->hide();
    inner->addWidget(outcome_);
    answeringNote_ = label(QStringLiteral("채팅 응답이 끝나면 제안을 수락할 수 있습니다."), "SUIT-Regular", 12, Brand::gray, body);
    inner->addWidget(answeringNote_);
    stack_ = new QStackedWidget(body);
    auto* scroll = new QScrollArea(stack_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    ScreenParts::fill(list, Qt::white);
    cards_ = new QVBoxLayout(list);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(12);
    cards_->addStretch();
    scroll->setWidget(list);
    stack_->addWidget(scroll);
    auto* empty = new QWidget(stack_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    emptySymbol_ = new QLabel(empty);
    emptySymbol_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptySymbol_);
    emptyTitle_ = label({}, "SUIT-Medium", 14, Brand::ink, empty);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle_);
    auto* hint = label(QStringLiteral("같은 목표를 다루는 업무와 채팅이 쌓이면 알려드릴게요."), "SUIT-Regular", 12, Brand::gray, empty);
    hint->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch();
    stack_->addWidget(empty);
    inner->addWidget(stack_, 1);
    column->addWidget(body, 1);

    QHBoxLayout* row = nullptr;
    column->addWidget(ProjectSheetParts::footer(this, &row));
    progress_ = new QWidget(this);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->addWidget(ScreenParts::busy(progress_, QStringLiteral("새 항목 확인 중"), 16));
    progressRow->addWidget(label(QStringLiteral("새 항목 확인 중"), "SUIT-Regular", 10, Brand::gray, progress_));
    row->addWidget(progress_);
    row->addStretch();
    checkButton_ = new ProjectPill({}, ProjectPill::Kind::secondary, this);
    row->addWidget(checkButton_);
    connect(checkButton_, &QAbstractButton::clicked, this, [this] {
        if (projects_.checking())
            projects_.stop();
        else
            projects_.check();
    });

    for (auto signal : {&ProjectState::proposalsChanged, &ProjectState::checkingChanged, &ProjectState::errorChanged})
        connect(&projects_, signal, this, &ProjectProposalsSheet::apply);
    if (chat_) connect(chat_, &ChatState::activeMessageChanged, this, &ProjectProposalsSheet::apply);
    apply();
}

bool ProjectProposalsSheet::answering() const {
    return chat_ && chat_->activeMessage().has_value();
}

ProjectProposalCard* ProjectProposalsSheet::card(const std::string& proposalID) const {
    const auto it = byID_.find(proposalID);
    return it == byID_.end() ? nullptr : it->second;
}

void ProjectProposalsSheet::apply() {
    ProjectSheetParts::showError(error_, projects_.error());
    // What the last accept did stays until something else is said.
    if (projects_.error() || projects_.checking()) outcome_->hide();
    answeringNote_->setVisible(answering());

    // Cards are kept by proposal id, so a typed name outlives reloads.
    std::map<std::string, ProjectProposalCard*> kept;
    for (const ProjectProposal& proposal : projects_.proposals()) {
        ProjectProposalCard* c = card(proposal.id);
        if (c) {
            c->setProposal(proposal);
            byID_.erase(proposal.id);
        } else {
            c = new ProjectProposalCard(projects_, proposal, cards_->parentWidget());
            connect(c, &ProjectProposalCard::accepted, this, [this](const QString& text) {
                outcome_->setText(text);
                outcome_->setAccessibleName(text);
                outcome_->show();
            });
        }
        cards_->removeWidget(c);
        cards_->insertWidget(cards_->count() - 1, c);
        c->setCanAccept(!answering());
        kept[proposal.id] = c;
    }
    for (auto& [id, gone] : byID_) gone->deleteLater();
    byID_ = std::move(kept);

    const bool none = projects_.proposals().empty();
    const bool checking = projects_.checking();
    stack_->setCurrentIndex(none ? 1 : 0);
    emptySymbol_->setPixmap(SystemSymbol::pixmap(checking ? QStringLiteral("sparkles") : QStringLiteral("folder.badge.plus"),
                                                 28, Brand::sub, SystemSymbol::Weight::regular, devicePixelRatioF()));
    emptyTitle_->setText(checking ? QStringLiteral("함께 묶을 항목을 찾고 있어요") : QStringLiteral("새로운 제안이 없어요"));
    progress_->setVisible(checking);
    checkButton_->setText(checking ? QStringLiteral("확인 중단") : QStringLiteral("새 항목 확인"));
    checkButton_->setAccessibleName(checkButton_->text());
    checkButton_->updateGeometry();
    setFixedHeight(none ? 400 : 560);
}

}  // namespace tessaloom
