#include "TessaloomApp/Views/Projects/ProjectOverview.hpp"

#include "TessaloomApp/Desktop/DesktopDialogs.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/HoverMenuRow.hpp"
#include "TessaloomApp/Views/Kit/HoverScrollingText.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Library/ProjectSourcesView.hpp"
#include "TessaloomApp/Views/Projects/ProjectControls.hpp"
#include "TessaloomApp/Views/Projects/ProjectEditor.hpp"
#include "TessaloomApp/Views/Projects/ProjectSheetParts.hpp"
#include "TessaloomApp/Views/Kit/RenameDialog.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

namespace tessaloom {

namespace {

using ProjectSheetParts::label;

QString q(const std::string& text) { return QString::fromStdString(text); }

// The kinds of the kind menu, in its order: the stored value and its title.
const std::pair<const char*, const char*> kKinds[] = {
    {"", "전체"}, {"upload", "업로드"}, {"generated", "생성한 파일"}, {"note", "저장한 답변"}, {"folder", "폴더 연결"}};

QIcon symbolIcon(const QString& name, qreal size, const QColor& color, const QWidget* widget) {
    return QIcon(SystemSymbol::pixmap(name, size, color, SystemSymbol::Weight::regular, widget->devicePixelRatioF()));
}

// A borderless button that opens its menu at once and draws no indicator.
QToolButton* bareMenuButton(QMenu* menu, QSize size, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(size);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         " QToolButton::menu-indicator { image: none; width: 0; }"));
    button->setMenu(menu);
    return button;
}

// A text pull-down of the tab bar with its indicator, sized to its text.
QToolButton* textMenuButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    // The indicator is a small chevron after the title.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setLayoutDirection(Qt::RightToLeft);
    button->setIcon(symbolIcon(QStringLiteral("chevron.down"), 8, Brand::gray, parent));
    button->setIconSize(QSize(SystemSymbol::side(8), SystemSymbol::side(8)));
    button->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 11));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }"
                                         " QToolButton::menu-indicator { image: none; width: 0; }")
                              .arg(QColor(Brand::gray).name()));
    button->setAccessibleName(name);
    button->setMenu(new QMenu(button));
    return button;
}

void clearRows(QVBoxLayout* rows) {
    // Rows go later: a row's own menu may be what changed the model.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

// ---- Tabs ----------------------------------------------------------------

ProjectTab::ProjectTab(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setText(name);
    setAccessibleName(name);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSelected(false);
}

void ProjectTab::setSelected(bool selected) {
    setChecked(selected);
    setFont(BrandFonts::face(selected ? QStringLiteral("SUIT-Medium") : QStringLiteral("SUIT-Regular"), 12));
    updateGeometry();
    update();
}

QSize ProjectTab::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text()) + 32, 32}; }

void ProjectTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(on ? QPen(Brand::chipSelectedBorder, 1) : Qt::NoPen);
    p.setBrush(on ? Brand::chipSelectedFill : Brand::chipFill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(on ? Brand::chipSelectedText : Brand::tabText);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- Derived values ------------------------------------------------------

std::vector<ChatConversation> ProjectOverview::conversations(const std::vector<ChatConversation>& all,
                                                             const std::string& projectID) {
    std::vector<ChatConversation> out;
    for (const auto& c : all)
        if (c.projectID && *c.projectID == projectID) out.push_back(c);
    return out;
}

std::vector<ProjectItem> ProjectOverview::tasks(const std::vector<ProjectItem>& items, const std::string& projectID) {
    std::vector<ProjectItem> out;
    for (const auto& item : items)
        if (item.projectID && *item.projectID == projectID && item.id.starts_with("task:")) out.push_back(item);
    return out;
}

QString ProjectOverview::sourceKindTitle(const QString& kind) {
    for (const auto& [value, title] : kKinds)
        if (kind == QLatin1String(value)) return QString::fromUtf8(title);
    return QStringLiteral("전체");
}

std::optional<std::int64_t> ProjectOverview::taskNumber(const std::string& itemID) {
    if (itemID.size() <= 5) return std::nullopt;
    const char* first = itemID.data() + 5;
    const char* last = itemID.data() + itemID.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

QString ProjectOverview::previewLine(const std::map<std::string, std::string>& previews,
                                     const std::string& conversationID) {
    const auto it = previews.find(conversationID);
    if (it == previews.end()) return {};
    return q(it->second).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// ---- The page ------------------------------------------------------------

ProjectOverview::ProjectOverview(AppState& state, ProjectState& projects, ChatState& chat, ChatProject project,
                                 std::function<void(const ChatConversation&)> onConversation, QWidget* composer,
                                 QWidget* parent)
    : QScrollArea(parent), state_(state), projects_(projects), chat_(chat), project_(std::move(project)),
      onConversation_(std::move(onConversation)) {
    setAccessibleName(QStringLiteral("프로젝트"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(this);
    ScreenParts::fill(page, Qt::white);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(32, 40, 32, 40);
    outer->setSpacing(0);
    outer->addStretch(1);
    auto* host = new QWidget(page);
    host->setMaximumWidth(600);
    host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addWidget(host, 600);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(32);

    // Header.
    header_ = new QWidget(host);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    headerRow->addWidget(ProjectSheetParts::symbol(QStringLiteral("folder"), 22, Brand::ink, header_));
    title_ = label({}, "SUIT-Bold", 22, Brand::ink, header_);
    title_->setWordWrap(true);
    title_->setMaximumHeight(2 * QFontMetrics(title_->font()).lineSpacing());
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    headerRow->addWidget(title_, 1);
    auto* projectMenu = new QMenu(this);
    settingsAction_ = projectMenu->addAction(QStringLiteral("프로젝트 설정"), this, &ProjectOverview::openSettings);
    renameAction_ = projectMenu->addAction(QStringLiteral("이름 바꾸기"), this, &ProjectOverview::askToRename);
    projectMenu->addSeparator();
    deleteAction_ = projectMenu->addAction(QStringLiteral("프로젝트 삭제"), this, &ProjectOverview::askToDelete);
    menuButton_ = bareMenuButton(projectMenu, {30, 30}, header_);
    menuButton_->setIcon(symbolIcon(QStringLiteral("ellipsis"), 16, Brand::tabText, this));
    menuButton_->setIconSize(QSize(SystemSymbol::side(16), SystemSymbol::side(16)));
    menuButton_->setToolTip(QStringLiteral("프로젝트 메뉴"));
    menuButton_->setAccessibleName(QStringLiteral("프로젝트 메뉴"));
    headerRow->addWidget(menuButton_, 0, Qt::AlignVCenter);
    column->addWidget(header_);

    // The composer the chat screen gives.
    if (composer) {
        composer->setParent(host);
        column->addWidget(composer);
    }

    // Tab bar.
    auto* tabBar = new QHBoxLayout;
    tabBar->setSpacing(8);
    chatTab_ = new ProjectTab(QStringLiteral("채팅"), host);
    sourcesTab_ = new ProjectTab(QStringLiteral("소스"), host);
    tabBar->addWidget(chatTab_);
    tabBar->addWidget(sourcesTab_);
    tabBar->addStretch(1);
    sortMenu_ = textMenuButton(QStringLiteral("정렬"), host);
    sortMenu_->menu()->addAction(QStringLiteral("최신순"), this, [this] { setNewestFirst(true); });
    sortMenu_->menu()->addAction(QStringLiteral("오래된순"), this, [this] { setNewestFirst(false); });
    kindMenu_ = textMenuButton(QStringLiteral("종류"), host);
    for (const auto& [value, title] : kKinds)
        kindMenu_->menu()->addAction(QString::fromUtf8(title), this,
                                     [this, kind = QString::fromUtf8(value)] { setSourceKind(kind); });
    tabBar->addWidget(sortMenu_);
    tabBar->addSpacing(4);
    tabBar->addWidget(kindMenu_);
    column->addLayout(tabBar);
    connect(chatTab_, &QAbstractButton::clicked, this, [this] { setTab(QStringLiteral("채팅")); });
    connect(sourcesTab_, &QAbstractButton::clicked, this, [this] { setTab(QStringLiteral("소스")); });

    // The chats tab: the conversations, then the linked tasks.
    chatList_ = new QWidget(host);
    auto* list = new QVBoxLayout(chatList_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    empty_ = new QWidget(chatList_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(label(QStringLiteral("첫 채팅을 시작해보세요"), "SUIT-Medium", 14, Brand::ink, empty_));
    emptyColumn->addWidget(label(QStringLiteral("위 입력창에서 질문하면 이 프로젝트에 새 채팅이 만들어집니다."),
                                 "SUIT-Regular", 12, Brand::gray, empty_));
    list->addWidget(empty_);
    conversationRows_ = new QVBoxLayout;
    conversationRows_->setSpacing(0);
    list->addLayout(conversationRows_);

    auto* disclosure = new ScreenParts::PlainRow(chatList_);
    auto* disclosureRow = new QHBoxLayout(disclosure);
    disclosureRow->setContentsMargins(16, 28, 16, 0);
    disclosureRow->setSpacing(6);
    disclosureText_ = label({}, "SUIT-Regular", 12, Brand::gray, disclosure);
    disclosureText_->setForegroundRole(QPalette::WindowText);
    disclosureSymbol_ = new QLabel(disclosure);
    disclosureRow->addWidget(disclosureText_);
    disclosureRow->addWidget(disclosureSymbol_);
    disclosureRow->addStretch(1);
    disclosure_ = disclosure;
    list->addWidget(disclosure_);
    connect(disclosure_, &QAbstractButton::clicked, this, [this] { setTasksOpen(!tasksOpen_); });
    taskBox_ = new QWidget(chatList_);
    taskRows_ = new QVBoxLayout(taskBox_);
    taskRows_->setContentsMargins(0, 0, 0, 0);
    taskRows_->setSpacing(0);
    taskBox_->hide();
    list->addWidget(taskBox_);
    column->addWidget(chatList_);

    // The sources tab is made when it is first shown.
    sources_ = nullptr;

    projectsError_ = ProjectSheetParts::errorLine(host);
    chatError_ = ProjectSheetParts::errorLine(host);
    column->addWidget(projectsError_);
    column->addWidget(chatError_);
    column->addStretch(1);
    setWidget(page);

    connect(&chat_, &ChatState::conversationsChanged, this, &ProjectOverview::applyConversations);
    connect(&chat_, &ChatState::conversationPreviewsChanged, this, &ProjectOverview::applyConversations);
    connect(&chat_, &ChatState::activeMessageChanged, this, &ProjectOverview::applyBusy);
    connect(&chat_, &ChatState::errorChanged, this, &ProjectOverview::applyErrors);
    connect(&projects_, &ProjectState::itemsChanged, this, &ProjectOverview::applyTasks);
    connect(&projects_, &ProjectState::errorChanged, this, &ProjectOverview::applyErrors);

    applyHeader();
    applyTabs();
    applyConversations();
    applyTasks();
    applyErrors();
}

ProjectOverview::~ProjectOverview() = default;

ProjectEditor* ProjectOverview::settingsSheet() const { return settingsSheet_.data(); }

void ProjectOverview::setProject(ChatProject project) {
    const bool other = project.id != project_.id;
    project_ = std::move(project);
    applyHeader();
    if (sources_) sources_->apply(project_, sourceKind_, newestFirst_);
    if (other) {
        applyConversations();
        applyTasks();
    }
}

void ProjectOverview::applyHeader() {
    title_->setText(q(project_.title));
    title_->setAccessibleName(title_->text());
}

// ---- Tabs and menus --------------------------------------------------------

void ProjectOverview::setTab(const QString& tab) {
    tab_ = tab;
    applyTabs();
}

void ProjectOverview::setSourceKind(const QString& kind) {
    sourceKind_ = kind;
    applyTabs();
}

void ProjectOverview::setNewestFirst(bool newestFirst) {
    newestFirst_ = newestFirst;
    applyTabs();
}

void ProjectOverview::applyTabs() {
    const bool sources = tab_ == QStringLiteral("소스");
    chatTab_->setSelected(!sources);
    sourcesTab_->setSelected(sources);
    sortMenu_->setVisible(sources);
    kindMenu_->setVisible(sources);
    sortMenu_->setText(newestFirst_ ? QStringLiteral("최신순") : QStringLiteral("오래된순"));
    kindMenu_->setText(sourceKindTitle(sourceKind_));
    chatList_->setVisible(!sources);
    if (sources && !sources_) {
        ProjectFolderActions folders;
        folders.connectFiles = [this](const ChatProject& p) {
            QPointer<ProjectState> projects(&projects_);
            DesktopDialogs::askFolders(
                this,
                QStringLiteral("이 프로젝트에서 원본을 읽을 폴더를 선택하세요. 파일 업로드는 자료 보관함에서 추가할 수 있습니다."),
                [projects, p](const std::vector<std::string>& chosen) {
                    if (projects) projects->connectFolders(p, chosen);
                });
        };
        folders.disconnect = [this](const std::string& path, const ChatProject& p) { projects_.disconnect(path, p); };
        folders.reveal = [this](const std::string& path) { state_.files().revealInFileManager(path); };
        sources_ = new ProjectSourcesView(chat_.library(), std::move(folders), chatList_->parentWidget());
        auto* column = static_cast<QVBoxLayout*>(chatList_->parentWidget()->layout());
        column->insertWidget(column->indexOf(chatList_) + 1, sources_);
    }
    if (sources_) {
        sources_->setVisible(sources);
        if (sources) sources_->apply(project_, sourceKind_, newestFirst_);
    }
}

// ---- Conversations ---------------------------------------------------------

void ProjectOverview::forgetRows(std::string_view prefix) {
    std::erase_if(rowsByID_, [prefix](const auto& entry) { return entry.first.starts_with(prefix); });
    std::erase_if(moveMenus_, [prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

void ProjectOverview::applyConversations() {
    forgetRows("conversation:");
    clearRows(conversationRows_);
    const auto shown = conversations(chat_.conversations(), project_.id);
    empty_->setVisible(shown.empty());
    for (const auto& conversation : shown) {
        conversationRows_->addWidget(makeConversationRow(conversation));
        auto* line = new QWidget(chatList_);
        line->setFixedHeight(1);
        ScreenParts::fill(line, Brand::cardLine);
        conversationRows_->addWidget(line);
    }
    applyBusy();
}

QWidget* ProjectOverview::makeConversationRow(const ChatConversation& conversation) {
    const std::string id = conversation.id;
    auto* row = new HoverMenuRow(chatList_);
    row->onPointer = [this, id](bool inside) {
        if (inside) setHovered(id);
        else if (hovered_ == id) setHovered(std::nullopt);
    };
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);

    auto* open = new ScreenParts::PlainRow(row);
    open->setAccessibleName(q(conversation.title));
    auto* texts = new QVBoxLayout(open);
    texts->setContentsMargins(0, 17, 0, 17);
    texts->setSpacing(5);
    auto* title = new HoverScrollingText(q(conversation.title), open);
    title->setFont(BrandFonts::face(QStringLiteral("SUIT-Medium"), 12));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Brand::tabText);
    title->setPalette(pal);
    texts->addWidget(title);
    row->onHoveredChanged = [title](bool on) { title->setRowHovered(on); };
    const QString preview = previewLine(chat_.conversationPreviews(), id);
    if (!preview.isEmpty()) {
        auto* line = new ElidedLabel(preview, Qt::ElideRight, open);
        line->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 11));
        QPalette lp = line->palette();
        lp.setColor(QPalette::WindowText, Brand::gray);
        line->setPalette(lp);
        // Inside a button a label would take the button's text colour.
        line->setForegroundRole(QPalette::WindowText);
        line->setAccessibleName(preview);
        texts->addWidget(line);
    }
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(open, 1);
    connect(open, &QAbstractButton::clicked, this, [this, conversation] {
        if (onConversation_) onConversation_(conversation);
    });

    layout->addWidget(label(LibraryLook::date(conversation.updatedAt, "M월 d일"), "SUIT-Regular", 11, Brand::gray, row));

    const std::string itemID = "conversation:" + id;
    auto* move = new ProjectMoveMenu(projects_, itemID, row);
    auto* rowMenu = new QMenu(row);
    rowMenu->addMenu(move);
    layout->addWidget(row->addMenuButton(q(conversation.title) + QStringLiteral(" 채팅 메뉴"), rowMenu));

    // The secondary click shows the same move menu.
    auto* context = new QMenu(row);
    context->addMenu(move);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    open->setContextMenuPolicy(Qt::CustomContextMenu);
    const auto showContext = [context](const QPoint&) { context->popup(QCursor::pos()); };
    connect(row, &QWidget::customContextMenuRequested, this, showContext);
    connect(open, &QWidget::customContextMenuRequested, this, showContext);

    row->setHovered(hovered_ == id);
    rowsByID_[itemID] = row;
    moveMenus_[itemID] = move;
    return row;
}

void ProjectOverview::setHovered(const std::optional<std::string>& id) {
    hovered_ = id;
    for (const auto& [itemID, row] : rowsByID_)
        if (itemID.starts_with("conversation:"))
            static_cast<HoverMenuRow*>(row)->setHovered(hovered_ && itemID == "conversation:" + *hovered_);
}

void ProjectOverview::applyBusy() {
    // An answer being written keeps its conversation where it is, and the
    // project itself unchanged until it ends.
    const auto& active = chat_.activeMessage();
    settingsAction_->setEnabled(!active);
    deleteAction_->setEnabled(!active);
    for (const auto& [itemID, menu] : moveMenus_) {
        if (!itemID.starts_with("conversation:")) continue;
        const bool writing = active && "conversation:" + active->conversationID == itemID;
        menu->setEnabled(!writing);
        menu->menuAction()->setEnabled(!writing);
    }
}

// ---- Linked tasks ----------------------------------------------------------

void ProjectOverview::applyTasks() {
    forgetRows("task:");
    clearRows(taskRows_);
    const auto shown = tasks(projects_.items(), project_.id);
    disclosure_->setVisible(!shown.empty());
    disclosureText_->setText(QStringLiteral("연결된 업무 %1").arg(shown.size()));
    disclosure_->setAccessibleName(disclosureText_->text());
    disclosureSymbol_->setPixmap(SystemSymbol::pixmap(tasksOpen_ ? QStringLiteral("chevron.down")
                                                                 : QStringLiteral("chevron.right"),
                                                      9, Brand::gray, SystemSymbol::Weight::medium, devicePixelRatioF()));
    for (const auto& item : shown) taskRows_->addWidget(makeTaskRow(item));
    taskBox_->setVisible(tasksOpen_ && !shown.empty());
}

QWidget* ProjectOverview::makeTaskRow(const ProjectItem& item) {
    auto* row = new QWidget(taskBox_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 9, 16, 9);
    layout->setSpacing(12);
    auto* symbol = ProjectSheetParts::symbol(QStringLiteral("checklist"), 12, Brand::tabText, row);
    auto* title = label(q(item.title), "SUIT-Regular", 12, Brand::tabText, row);
    title->setAccessibleName(title->text());
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(symbol);
    titleRow->addWidget(title);
    layout->addLayout(titleRow);
    layout->addStretch(1);
    if (const auto number = taskNumber(item.id)) {
        auto* resume = new QToolButton(row);
        resume->setText(QStringLiteral("다시 열기"));
        resume->setAccessibleName(QStringLiteral("다시 열기"));
        resume->setAutoRaise(true);
        resume->setCursor(Qt::PointingHandCursor);
        resume->setFont(BrandFonts::face(QStringLiteral("SUIT-Medium"), 11));
        resume->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                                  .arg(QColor(Brand::tabText).name()));
        connect(resume, &QAbstractButton::clicked, this,
                [this, id = *number] { state_.tasks().prepareResumeTask(id); });
        layout->addWidget(resume);
    }
    auto* move = new ProjectMoveMenu(projects_, item.id, row);
    auto* rowMenu = new QMenu(row);
    rowMenu->addMenu(move);
    auto* menuButton = bareMenuButton(rowMenu, {24, 28}, row);
    menuButton->setIcon(symbolIcon(QStringLiteral("ellipsis"), 12, Brand::gray, this));
    menuButton->setAccessibleName(q(item.title) + QStringLiteral(" 업무 메뉴"));
    layout->addWidget(menuButton);
    rowsByID_[item.id] = row;
    moveMenus_[item.id] = move;
    return row;
}

void ProjectOverview::setTasksOpen(bool open) {
    tasksOpen_ = open;
    disclosureSymbol_->setPixmap(SystemSymbol::pixmap(open ? QStringLiteral("chevron.down")
                                                           : QStringLiteral("chevron.right"),
                                                      9, Brand::gray, SystemSymbol::Weight::medium, devicePixelRatioF()));
    const bool any = taskRows_->count() > 0;
    if (!isVisible() || !any) {
        taskBox_->setVisible(open && any);
        return;
    }
    // The list folds open and shut over 0.15 seconds, easing out.
    auto* fold = new QPropertyAnimation(taskBox_, "maximumHeight", taskBox_);
    fold->setDuration(150);
    fold->setEasingCurve(QEasingCurve::OutQuad);
    const int full = taskBox_->sizeHint().height();
    fold->setStartValue(open ? 0 : taskBox_->height());
    fold->setEndValue(open ? full : 0);
    if (open) {
        taskBox_->setMaximumHeight(0);
        taskBox_->show();
    }
    connect(fold, &QPropertyAnimation::finished, taskBox_, [this, open] {
        taskBox_->setMaximumHeight(QWIDGETSIZE_MAX);
        if (!open && !tasksOpen_) taskBox_->hide();
    });
    fold->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Errors ----------------------------------------------------------------

void ProjectOverview::applyErrors() {
    ProjectSheetParts::showError(projectsError_, projects_.error());
    ProjectSheetParts::showError(chatError_, chat_.error());
}

// ---- Rows by id --------------------------------------------------------------

QWidget* ProjectOverview::conversationRow(const std::string& conversationID) const {
    const auto it = rowsByID_.find("conversation:" + conversationID);
    return it == rowsByID_.end() ? nullptr : it->second;
}

QWidget* ProjectOverview::taskRow(const std::string& itemID) const {
    const auto it = rowsByID_.find(itemID);
    return it == rowsByID_.end() ? nullptr : it->second;
}

QMenu* ProjectOverview::moveMenu(const std::string& itemID) const {
    const auto it = moveMenus_.find(itemID);
    return it == moveMenus_.end() ? nullptr : it->second;
}

// ---- The project menu's dialogs ------------------------------------------------

void ProjectOverview::openSettings() {
    if (settingsSheet_) return;
    settingsSheet_ = new ProjectEditor(projects_, project_, [](const ChatProject&) {}, this);
    settingsSheet_->setAttribute(Qt::WA_DeleteOnClose);
    settingsSheet_->open();
}

void ProjectOverview::askToRename() {
    if (renameDialog_) return;
    // Filled with the stored title every time, so an abandoned edit is gone.
    renameDialog_ = openRenameDialog(this, QStringLiteral("프로젝트 이름 바꾸기"), QStringLiteral("프로젝트 이름"),
                                     q(project_.title),
                                     [this](const QString& name) { projects_.rename(project_, name.toStdString()); });
}

void ProjectOverview::askToDelete() {
    if (deleteDialog_) return;
    auto* box = new BrandAlert(this, QStringLiteral("프로젝트를 삭제할까요?"),
                               QStringLiteral("업무·대화·파일은 남으며, 프로젝트로 묶인 상태만 해제됩니다."));
    deleteDialog_ = box;
    BrandButton* cancel = box->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    box->addButton(QStringLiteral("삭제"), BrandAlert::Role::destructive, [this] { projects_.remove(project_); });
    box->setDefaultButton(cancel);
    box->open();
}

}  // namespace tessaloom
