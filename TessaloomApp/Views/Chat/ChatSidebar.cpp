#include "TessaloomApp/Views/Chat/ChatSidebar.hpp"

#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Chat/SidebarPopRow.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr QColor kNavSelected(234, 229, 223);
constexpr QColor kSystemRed(255, 59, 48);

// A symbol that is a button over its whole frame.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, const QString& name, QSize size, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol) {
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
        apply(symbol, name);
    }
    void apply(const QString& symbol, const QString& name) {
        symbol_ = symbol;
        setToolTip(name);
        setAccessibleName(name);
        update();
    }
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int side = SystemSymbol::side(15);
        p.drawPixmap(
            QPointF((width() - side) / 2.0, (height() - side) / 2.0),
            SystemSymbol::pixmap(symbol_, 15, Brand::tabText, SystemSymbol::Weight::regular, devicePixelRatioF()));
    }

private:
    QString symbol_;
};

QString message(const std::exception& e) { return QString::fromStdString(shownFailure(e, "채팅 선택 작업 실패")); }

// A project title as a menu entry: an ampersand in it is text, not a
// keyboard mnemonic.
QString menuText(const std::string& title) {
    return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QPushButton* plainButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 11));
    b->setAccessibleName(title);
    b->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 2px 4px; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(Brand::tabText.name(), Brand::sub.name()));
    return b;
}

}  // namespace

// MARK: navigation row

SidebarNavRow::SidebarNavRow(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarNavRow::setMarked(bool marked) {
    if (marked == marked_) return;
    marked_ = marked;
    update();
}

void SidebarNavRow::setTrailing(const QString& trailing) {
    if (trailing == trailing_) return;
    trailing_ = trailing;
    setAccessibleDescription(trailing);
    update();
}

QSize SidebarNavRow::sizeHint() const { return {200, 32}; }

void SidebarNavRow::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarNavRow::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarNavRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (marked_) {
        p.setPen(Qt::NoPen);
        p.setBrush(kNavSelected);
        p.drawRoundedRect(r, 7, 7);
    }
    if (hover_) paintHoverShade(p, r, 7, 1);
    const int side = SystemSymbol::side(14);
    p.drawPixmap(QPointF(10 + (16 - side) / 2.0, (height() - side) / 2.0),
                 SystemSymbol::pixmap(symbol_, 14, Brand::ink, SystemSymbol::Weight::regular, devicePixelRatioF()));
    const QFont titleFont =
        BrandFonts::face(marked_ ? QStringLiteral("SUIT-Medium") : QStringLiteral("SUIT-Regular"), 13);
    int right = width() - 10;
    if (!trailing_.isEmpty()) {
        const QFont trailingFont = BrandFonts::face(QStringLiteral("SUIT-Regular"), 11);
        p.setFont(trailingFont);
        p.setPen(Brand::gray);
        const int w = QFontMetrics(trailingFont).horizontalAdvance(trailing_);
        p.drawText(QRect(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, trailing_);
        right -= w + 8;
    }
    p.setFont(titleFont);
    p.setPen(Brand::ink);
    p.drawText(QRect(10 + 16 + 10, 0, right - 36, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// MARK: sidebar

ChatSidebar::ChatSidebar(ChatState& chat, ProjectState& projects, QWidget* parent)
    : QWidget(parent), chat_(chat), projects_(projects) {
    setFixedWidth(kWidth);
    setAccessibleName(QStringLiteral("채팅 목록 사이드바"));
    ScreenParts::fill(this, Brand::paper);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    header->setFixedHeight(56);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(10);
    collapse_ = new SymbolButton(QStringLiteral("sidebar.left"), QStringLiteral("목록 접기"), {24, 24}, header);
    auto* title = new QLabel(QStringLiteral("채팅"), header);
    title->setFont(BrandFonts::face(QStringLiteral("SUIT-Bold"), 20));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, Brand::ink);
    title->setPalette(titlePalette);
    selectToggle_ = new SymbolButton(QStringLiteral("checklist"), QStringLiteral("채팅 선택"), {28, 24}, header);
    headerRow->addWidget(collapse_);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(selectToggle_);
    column->addWidget(header);
    connect(collapse_, &QAbstractButton::clicked, this, &ChatSidebar::collapseRequested);
    connect(selectToggle_, &QAbstractButton::clicked, this, [this] { setSelecting(!state_.selecting); });

    // Navigation rows.
    auto* navBox = new QWidget(this);
    auto* navColumn = new QVBoxLayout(navBox);
    navColumn->setContentsMargins(10, 0, 10, 8);
    navColumn->setSpacing(2);
    const std::pair<const char*, const char*> rows[] = {{"plus", "새 대화"},
                                                        {"magnifyingglass", "검색"},
                                                        {"folder", "프로젝트"},
                                                        {"square.on.square", "결과물"},
                                                        {"clock", "예약 작업"}};
    for (const auto& [symbol, text] : rows) {
        auto* row = new SidebarNavRow(QString::fromUtf8(symbol), QString::fromUtf8(text), navBox);
        navColumn->addWidget(row);
        nav_.append(row);
    }
    column->addWidget(navBox);
    connect(nav_[0], &QAbstractButton::clicked, this, [this] {
        chat_.newConversation(std::nullopt, {});
        navigate(ChatPane::chat());
    });
    connect(nav_[1], &QAbstractButton::clicked, this, &ChatSidebar::searchRequested);
    connect(nav_[2], &QAbstractButton::clicked, this, [this] { navigate(ChatPane::projects()); });
    connect(nav_[3], &QAbstractButton::clicked, this, [this] { navigate(ChatPane::results()); });
    connect(nav_[4], &QAbstractButton::clicked, this, &ChatSidebar::schedulesRequested);

    // The sections.
    list_ = new SidebarListView(this);
    list_->setContentsMargins(0, 0, 0, 0);
    auto* listBox = new QWidget(this);
    auto* listRow = new QHBoxLayout(listBox);
    listRow->setContentsMargins(10, 0, 10, 0);
    listRow->addWidget(list_);
    column->addWidget(listBox, 1);
    connect(list_, &SidebarListView::headerToggled, this, [this](const std::string& key) {
        bool& open = key == SidebarRows::pinnedKey   ? state_.pinnedOpen
                     : key == SidebarRows::recentKey ? state_.recentOpen
                                                     : state_.projectsOpen;
        open = !open;
        refresh();
    });
    connect(list_, &SidebarListView::projectToggled, this, [this](const std::string& id) {
        if (!state_.collapsedProjects.erase(id)) state_.collapsedProjects.insert(id);
        refresh();
    });
    connect(list_, &SidebarListView::projectOpened, this, [this](const std::string& id) {
        chat_.newConversation(id, {});
        navigate(ChatPane::project(id));
    });
    connect(list_, &SidebarListView::conversationOpened, this, [this](const std::string& id) {
        if (const auto c = conversation(id)) {
            chat_.select(*c);
            navigate(ChatPane::chat());
        }
    });
    connect(list_, &SidebarListView::selectionToggled, this, &ChatSidebar::toggleSelected);
    connect(list_, &SidebarListView::menuRequested, this, &ChatSidebar::openPopMenu);
    connect(list_, &SidebarListView::contextRequested, this, &ChatSidebar::openContextMenu);

    // The selection bar.
    bar_ = new QWidget(this);
    auto* barColumn = new QVBoxLayout(bar_);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    barColumn->addWidget(ScreenParts::rule(bar_));
    auto* barBody = new QWidget(bar_);
    auto* lines = new QVBoxLayout(barBody);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(10);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    count_ = new QLabel(barBody);
    count_->setFont(BrandFonts::face(QStringLiteral("SUIT-Medium"), 12));
    QPalette tab = count_->palette();
    tab.setColor(QPalette::WindowText, Brand::tabText);
    count_->setPalette(tab);
    selectAll_ = plainButton(QStringLiteral("전체 선택"), barBody);
    done_ = plainButton(QStringLiteral("완료"), barBody);
    first->addWidget(count_);
    first->addStretch(1);
    first->addWidget(selectAll_);
    first->addWidget(done_);
    lines->addLayout(first);
    actions_ = new QWidget(barBody);
    auto* second = new QHBoxLayout(actions_);
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(12);
    moveButton_ = new QToolButton(actions_);
    moveButton_->setText(QStringLiteral("이동"));
    moveButton_->setAccessibleName(QStringLiteral("이동"));
    moveButton_->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("folder"), 12, Brand::tabText,
                                                    SystemSymbol::Weight::regular, devicePixelRatioF())));
    moveButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    moveButton_->setPopupMode(QToolButton::InstantPopup);
    moveButton_->setAutoRaise(true);
    moveButton_->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    moveButton_->setCursor(Qt::PointingHandCursor);
    moveMenu_ = new QMenu(moveButton_);
    moveButton_->setMenu(moveMenu_);
    auto* remove = new QToolButton(actions_);
    remove->setText(QStringLiteral("삭제"));
    remove->setAccessibleName(QStringLiteral("삭제"));
    remove->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("trash"), 12, PopRow::red, SystemSymbol::Weight::regular,
                                               devicePixelRatioF())));
    remove->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    remove->setAutoRaise(true);
    remove->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(PopRow::red.name()));
    deleteSelected_ = remove;
    second->addWidget(moveButton_);
    second->addWidget(remove);
    second->addStretch(1);
    lines->addWidget(actions_);
    errorLabel_ = new QLabel(barBody);
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 11));
    QPalette red = errorLabel_->palette();
    red.setColor(QPalette::WindowText, kSystemRed);
    errorLabel_->setPalette(red);
    lines->addWidget(errorLabel_);
    barColumn->addWidget(barBody);
    column->addWidget(bar_);
    connect(selectAll_, &QAbstractButton::clicked, this, &ChatSidebar::selectAll);
    connect(done_, &QAbstractButton::clicked, this, [this] { setSelecting(false); });
    connect(remove, &QAbstractButton::clicked, this, &ChatSidebar::askBatchDelete);
    connect(moveMenu_, &QMenu::aboutToShow, this, [this] {
        moveMenu_->clear();
        for (const ChatProject& project : projects_.projects()) {
            const std::string id = project.id;
            moveMenu_->addAction(menuText(project.title), this, [this, id] { batchMove(id); });
        }
        moveMenu_->addSeparator();
        moveMenu_->addAction(QStringLiteral("일반 채팅으로 이동"), this, [this] { batchMove(std::nullopt); });
    });

    // The models.
    const auto changed = [this] { refresh(); };
    connect(&chat_, &ChatState::conversationsChanged, this, [this] {
        pruneSelection();
        refresh();
    });
    connect(&chat_, &ChatState::currentChanged, this, changed);
    connect(&chat_, &ChatState::messagesChanged, this, [this] { refreshNav(); });
    // The live answer is published once a frame while it streams; only a
    // change of the answering conversation concerns the list.
    connect(&chat_, &ChatState::activeMessageChanged, this, [this] {
        const auto& active = chat_.activeMessage();
        const std::optional<std::string> busy = active ? std::optional(active->conversationID) : std::nullopt;
        if (busy == busyID_) return;
        busyID_ = busy;
        refresh();
    });
    connect(&chat_, &ChatState::automationsChanged, this, [this] { refreshNav(); });
    connect(&projects_, &ProjectState::projectsChanged, this, changed);

    for (const auto& c : chat_.conversations()) knownIDs_.push_back(c.id);
    if (const auto& active = chat_.activeMessage()) busyID_ = active->conversationID;
    refresh();
}

PopMenu* ChatSidebar::popMenu() const { return pop_; }
QMenu* ChatSidebar::contextMenu() const { return context_; }
BrandAlert* ChatSidebar::deleteAlert() const { return alert_; }

void ChatSidebar::setPane(const ChatPane& pane) {
    if (pane == pane_) return;
    pane_ = pane;
    refresh();
}

void ChatSidebar::setSearching(bool searching) {
    if (searching == searching_) return;
    searching_ = searching;
    refreshNav();
}

void ChatSidebar::navigate(const ChatPane& pane) {
    if (!(pane == pane_)) {
        pane_ = pane;
        refresh();
    }
    emit paneChanged(pane_);
}

std::optional<ChatConversation> ChatSidebar::conversation(const std::string& id) const {
    for (const auto& c : chat_.conversations())
        if (c.id == id) return c;
    return std::nullopt;
}

bool ChatSidebar::isBusy(const std::string& id) const {
    const auto& active = chat_.activeMessage();
    return (active && active->conversationID == id) || chat_.deleting().contains(id);
}

std::optional<std::string> ChatSidebar::projectOf(const std::string& conversationID) const {
    return projects_.projectOf("conversation:" + conversationID);
}

void ChatSidebar::refresh() {
    SidebarContent content;
    content.conversations = chat_.conversations();
    content.pinned = chat_.pinnedConversations();
    content.recent = chat_.recentConversations();
    for (const ChatProject& p : projects_.projects()) content.projects.push_back({p.id, p.title});
    content.conversationsLoading = !chat_.listsRead();
    content.projectsLoading = !projects_.listsRead();
    if (pane_.kind == ChatPane::Kind::chat) content.currentID = chat_.current().id;
    if (const auto& active = chat_.activeMessage()) content.busyID = active->conversationID;
    content.deletingIDs = chat_.deleting();
    list_->rowModel()->setRows(SidebarRows::build(content, state_));
    refreshNav();
    refreshBar();
}

void ChatSidebar::refreshNav() {
    nav_[0]->setMarked(pane_.kind == ChatPane::Kind::chat && chat_.messages().empty() && !searching_);
    nav_[1]->setMarked(searching_);
    nav_[2]->setMarked(pane_.kind == ChatPane::Kind::projects || pane_.kind == ChatPane::Kind::project);
    nav_[3]->setMarked(pane_.kind == ChatPane::Kind::results);
    nav_[4]->setTrailing(QString::number(chat_.automations().size()));
}

void ChatSidebar::refreshBar() {
    bar_->setVisible(state_.selecting);
    static_cast<SymbolButton*>(selectToggle_)
        ->apply(state_.selecting ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("checklist"),
                state_.selecting ? QStringLiteral("선택 취소") : QStringLiteral("채팅 선택"));
    selectToggle_->setEnabled(!deletingBatch_);
    count_->setText(QStringLiteral("%1개 선택").arg(state_.selected.size()));
    selectAll_->setEnabled(!deletingBatch_);
    done_->setEnabled(!deletingBatch_);
    actions_->setEnabled(!state_.selected.empty() && !deletingBatch_);
    errorLabel_->setVisible(selectionError_.has_value());
    errorLabel_->setText(selectionError_.value_or(QString()));
    if (alert_) alert_->setTitle(QStringLiteral("채팅 %1개를 삭제할까요?").arg(state_.selected.size()));
}

void ChatSidebar::pruneSelection() {
    std::vector<std::string> ids;
    for (const auto& c : chat_.conversations()) ids.push_back(c.id);
    if (ids == knownIDs_) return;
    knownIDs_ = ids;
    std::set<std::string> kept;
    const std::set<std::string> present(ids.begin(), ids.end());
    for (const auto& id : state_.selected)
        if (present.contains(id)) kept.insert(id);
    state_.selected = std::move(kept);
}

void ChatSidebar::setSelecting(bool on) {
    state_.selecting = on;
    state_.selected.clear();
    selectionError_.reset();
    refresh();
}

void ChatSidebar::toggleSelected(const std::string& id) {
    if (!state_.selected.erase(id)) state_.selected.insert(id);
    refresh();
}

void ChatSidebar::selectAll() {
    state_.selected.clear();
    for (const auto& c : chat_.conversations())
        if (!isBusy(c.id)) state_.selected.insert(c.id);
    refresh();
}

void ChatSidebar::finishBatch(const std::function<void()>& operation) {
    try {
        operation();
        state_.selecting = false;
        state_.selected.clear();
        selectionError_.reset();
    } catch (const std::exception& e) {
        selectionError_ = message(e);
    }
    refresh();
}

// The selection stays until the store has deleted the conversations, so
// that a failure is told on the selection bar, beside what was chosen.
void ChatSidebar::deleteBatch(const std::set<std::string>& ids) {
    QPointer<ChatSidebar> self(this);
    try {
        chat_.deleteConversations(ids, [self](const std::optional<std::string>& failure) {
            if (self) self->batchDeleted(failure);
        });
    } catch (const std::exception& e) {
        selectionError_ = message(e);
        refresh();
        return;
    }
    deletingBatch_ = true;
    selectionError_.reset();
    refresh();
}

void ChatSidebar::batchDeleted(const std::optional<std::string>& failure) {
    deletingBatch_ = false;
    if (failure) {
        selectionError_ = QString::fromStdString(*failure);
    } else {
        state_.selecting = false;
        state_.selected.clear();
        selectionError_.reset();
    }
    refresh();
}

void ChatSidebar::batchMove(const std::optional<std::string>& projectID) {
    const auto ids = state_.selected;
    finishBatch([&] { chat_.moveConversations(ids, projectID); });
}

void ChatSidebar::askBatchDelete() {
    if (state_.selected.empty() || alert_) return;
    auto* box = new BrandAlert(this, QStringLiteral("채팅 %1개를 삭제할까요?").arg(state_.selected.size()),
                               QStringLiteral("선택한 채팅의 메시지와 결과물이 삭제됩니다. 되돌릴 수 없습니다."));
    BrandButton* cancel = box->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    box->addButton(QStringLiteral("삭제"), BrandAlert::Role::destructive, [this] { deleteBatch(state_.selected); });
    box->setDefaultButton(cancel);
    alert_ = box;
    box->open();
}

void ChatSidebar::openPopMenu(int row) {
    if (row < 0 || row >= list_->rowModel()->rowCount()) return;
    const SidebarRow r = list_->rowModel()->row(row);
    const auto c = conversation(r.id);
    if (!c) return;
    if (pop_) pop_->close();
    auto* menu = new PopMenu(190, this);
    pop_ = menu;
    const bool pinned = c->pinnedAt.has_value();
    const ChatConversation item = *c;
    menu->addRow(new PopRow(pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"),
                            pinned ? QStringLiteral("고정 해제") : QStringLiteral("고정"), Brand::text),
                 [this, item] { chat_.togglePin(item); });
    menu->addRow(new PopRow(QStringLiteral("pencil"), QStringLiteral("이름 바꾸기"), Brand::text),
                 [this, item] { emit renameRequested(item); });
    std::vector<MoveRow::Project> projects;
    for (const ChatProject& p : projects_.projects()) projects.push_back({p.id, p.title});
    const std::string itemID = "conversation:" + item.id;
    menu->addWidget(new MoveRow(
        std::move(projects), projectOf(item.id), [menu] { menu->close(); },
        [this, itemID](const std::optional<std::string>& project) { projects_.move(itemID, project); }));
    menu->addDivider();
    menu->addRow(new PopRow(QStringLiteral("trash"), QStringLiteral("삭제"), PopRow::red),
                 [this, item] { emit deleteRequested(item); });
    list_->setMenuRow(row);
    connect(menu, &PopMenu::closed, list_, [list = list_] { list->setMenuRow(-1); });
    menu->popupAt(list_->menuButtonRect(row).bottomLeft());
}

void ChatSidebar::openContextMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= list_->rowModel()->rowCount()) return;
    const auto c = conversation(list_->rowModel()->row(row).id);
    if (!c) return;
    if (context_) context_->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    context_ = menu;
    const ChatConversation item = *c;
    const bool busy = isBusy(item.id);
    const bool pinned = item.pinnedAt.has_value();
    const auto icon = [this](const char* name, const QColor& color) {
        return QIcon(SystemSymbol::pixmap(QString::fromUtf8(name), 13, color, SystemSymbol::Weight::regular,
                                          devicePixelRatioF()));
    };
    menu->addAction(icon(pinned ? "pin.slash" : "pin", Brand::text),
                    pinned ? QStringLiteral("고정 해제") : QStringLiteral("고정"), this,
                    [this, item] { chat_.togglePin(item); });
    menu->addAction(icon("pencil", Brand::text), QStringLiteral("이름 바꾸기"), this,
                    [this, item] { emit renameRequested(item); });
    auto* move = menu->addMenu(icon("folder", Brand::text), QStringLiteral("프로젝트로 옮기기"));
    move->setEnabled(!busy);
    const std::string itemID = "conversation:" + item.id;
    const auto current = projectOf(item.id);
    for (const ChatProject& project : projects_.projects()) {
        const std::string id = project.id;
        auto* action =
            move->addAction(menuText(project.title), this, [this, itemID, id] { projects_.move(itemID, id); });
        action->setEnabled(!(current && *current == id));
    }
    move->addSeparator();
    auto* plain = move->addAction(QStringLiteral("일반 채팅으로 옮기기"), this,
                                  [this, itemID] { projects_.move(itemID, std::nullopt); });
    plain->setEnabled(current.has_value());
    menu->addSeparator();
    auto* remove = menu->addAction(icon("trash", PopRow::red), QStringLiteral("삭제"), this,
                                   [this, item] { emit deleteRequested(item); });
    remove->setEnabled(!busy);
    menu->popup(globalPos);
}

}  // namespace tessaloom
