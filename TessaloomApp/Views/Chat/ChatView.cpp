#include "TessaloomApp/Views/Chat/ChatView.hpp"
#include "TessaloomApp/Views/Projects/ProjectListView.hpp"
#include "TessaloomApp/Views/Projects/ProjectOverview.hpp"

#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "TessaloomApp/Views/Chat/ChatAutomationViews.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/ChatSidebar.hpp"
#include "TessaloomApp/Views/Chat/ChatSourceSheet.hpp"
#include "TessaloomApp/Views/Chat/ChatStartBackground.hpp"
#include "TessaloomApp/Views/Chat/ChatTranscript.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Chat/Composer.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"
#include "TessaloomApp/Views/Chat/ResultCard.hpp"
#include "TessaloomApp/Views/Chat/SearchPanel.hpp"
#include "TessaloomApp/Views/Kit/GazingMark.hpp"
#include "TessaloomApp/Views/Kit/HoverScrollingText.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Library/LibraryView.hpp"
#include "TessaloomApp/Views/Kit/RenameDialog.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace tessaloom {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

constexpr const char* kOffsetX = "chatSearchOffsetX";
constexpr const char* kOffsetY = "chatSearchOffsetY";
constexpr const char* kNotice = "질문과 조회한 자료는 연결한 AI로 전송돼요. 웹 검색과 커넥터는 허용한 범위만 사용해요.";

// A column at most 600 wide, centred in the full width, with the given outer
// insets: under the conversation's column, which the question rail never
// moves, it stands where the column stands.
class CentredColumn : public QWidget {
public:
    CentredColumn(QWidget* content, QMargins insets, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(insets);
        row->setSpacing(0);
        row->addStretch(1);
        content->setParent(this);
        content->setMaximumWidth(600);
        content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(content, 600);
        row->addStretch(1);
    }
};

// A strip on the soft fill with line rules along the given edges.
class SoftStrip : public QWidget {
public:
    SoftStrip(bool topRule, QWidget* parent) : QWidget(parent), topRule_(topRule) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ChatPalette::soft);
        if (topRule_) p.fillRect(QRect(0, 0, width(), 1), Brand::line);
        p.fillRect(QRect(0, height() - 1, width(), 1), Brand::line);
    }

private:
    bool topRule_;
};

QLabel* symbolLabel(const QString& name, qreal size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SystemSymbol::pixmap(name, size, color, SystemSymbol::Weight::regular, parent->devicePixelRatioF()));
    return label;
}

void setUpComposer(ChatComposer* composer, AppState& state, bool notice) {
    composer->setModelName(q(ClientFactory::chat(state.settings).shownModel()));
    composer->setPendingRecords(state.pendingCount);
    composer->setShowsNotice(notice);
    composer->openSettings = [&state] { state.selectTab(MainTab::settings); };
    composer->tidyNow = [&state] { state.runBatch(true); };
    composer->onOpenConnectors = [&state] { state.selectTab(MainTab::connectors); };
}

// The white stand-in for a project that is gone; once it is on screen the
// chat screen goes back to the projects list.
class GoneProjectPage : public QWidget {
public:
    GoneProjectPage(std::function<void()> onShown, QWidget* parent) : QWidget(parent), onShown_(std::move(onShown)) {
        ScreenParts::fill(this, Qt::white);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        QTimer::singleShot(0, this, [this] { onShown_(); });
    }

private:
    std::function<void()> onShown_;
};

std::vector<QString> skillTitles(const ChatState& chat) {
    std::vector<QString> titles;
    const auto& ids = chat.current().skillIDs;
    for (const auto& skill : chat.skills())
        if (std::find(ids.begin(), ids.end(), skill.id) != ids.end()) titles.push_back(q(skill.title));
    return titles;
}

}  // namespace

// ---- Search placement ---------------------------------------------------

namespace ChatSearchPlacement {

QPointF base(double width, double height) { return {(width - 72 - kPanelWidth) * 0.5, (height - 52 - 342) * 0.5}; }

QPointF position(double width, double height, QPointF offset, QPointF drag) {
    const QPointF b = base(width, height);
    const double maxX = std::max(width - kPanelWidth, 0.0);
    const double maxY = std::max(height - 48, 0.0);
    return {std::min(maxX, std::max(0.0, b.x() + offset.x() + drag.x())),
            std::min(maxY, std::max(0.0, b.y() + offset.y() + drag.y()))};
}

QPointF offsetAfterDrag(double width, double height, QPointF offset, QPointF translation) {
    const QPointF b = base(width, height);
    const double maxX = std::max(width - kPanelWidth, 0.0);
    const double maxY = std::max(height - 48, 0.0);
    const double x = std::clamp(b.x() + offset.x() + translation.x(), 0.0, maxX);
    const double y = std::clamp(b.y() + offset.y() + translation.y(), 0.0, maxY);
    return {x - b.x(), y - b.y()};
}

}  // namespace ChatSearchPlacement

// ---- Search overlay -----------------------------------------------------

ChatSearchOverlay::ChatSearchOverlay(AppState& state, ChatState& chat, QWidget* parent)
    : QWidget(parent), state_(state) {
    setAccessibleName(QStringLiteral("대화 검색"));
    auto& defaults = state_.userDefaults();
    offset_ = {defaults.doubleValue(kOffsetX).value_or(0), defaults.doubleValue(kOffsetY).value_or(0)};
    auto* panel = new ChatSearchPanel(chat, this);
    panel->setFixedWidth(int(ChatSearchPlacement::kPanelWidth));
    panel_ = panel;
    connect(panel, &ChatSearchPanel::closed, this, &ChatSearchOverlay::closeRequested);
    connect(panel, &ChatSearchPanel::opened, this, &ChatSearchOverlay::opened);
    // The drag covers the whole panel and leaves the panel's own gestures be.
    panel->installEventFilter(this);
    for (auto* child : panel->findChildren<QWidget*>()) child->installEventFilter(this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ChatSearchOverlay::closeRequested);
}

void ChatSearchOverlay::place(QPointF drag) {
    panel_->adjustSize();
    panel_->move(ChatSearchPlacement::position(width(), height(), offset_, drag).toPoint());
}

void ChatSearchOverlay::endDrag(QPointF translation) {
    offset_ = ChatSearchPlacement::offsetAfterDrag(width(), height(), offset_, translation);
    state_.userDefaults().setDouble(kOffsetX, offset_.x());
    state_.userDefaults().setDouble(kOffsetY, offset_.y());
    place();
}

void ChatSearchOverlay::mousePressEvent(QMouseEvent* event) {
    if (!panel_->geometry().contains(event->position().toPoint())) emit closeRequested();
}

void ChatSearchOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 20));
}

void ChatSearchOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool ChatSearchOverlay::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) pressAt_ = e->globalPosition();
        dragging_ = false;
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressAt_ || !(e->buttons() & Qt::LeftButton)) break;
        const QPointF delta = e->globalPosition() - *pressAt_;
        if (!dragging_ && std::hypot(delta.x(), delta.y()) < 4) break;
        dragging_ = true;
        place(delta);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const bool was = dragging_;
        if (pressAt_ && dragging_) endDrag(e->globalPosition() - *pressAt_);
        pressAt_.reset();
        dragging_ = false;
        if (was) return true;
        break;
    }
    default:
        break;
    }
    Q_UNUSED(watched);
    return QWidget::eventFilter(watched, event);
}

// ---- Conversation pane ---------------------------------------------------

ChatConversationPane::ChatConversationPane(AppState& state, ChatState& chat, ChatScreenState& screen, QWidget* parent)
    : QWidget(parent), state_(state), chat_(chat), screen_(screen) {
    ScreenParts::fill(this, Qt::white);
    background_ = new ChatStartBackground(this);
    background_->lower();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // Header.
    header_ = new QWidget(this);
    header_->setFixedHeight(65);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(1);
    sidebarButton_ = new ChatIconButton(QStringLiteral("sidebar.left"), QStringLiteral("대화 목록 표시 전환"), header_);
    newButton_ = new ChatIconButton(QStringLiteral("square.and.pencil"), QStringLiteral("새 대화"), header_);
    buttons->addWidget(sidebarButton_);
    buttons->addWidget(newButton_);
    headerRow->addLayout(buttons);
    title_ = new HoverScrollingText({}, header_);
    title_->setFont(BrandFonts::face("SUIT-Medium", 14));
    QPalette ink = title_->palette();
    ink.setColor(QPalette::WindowText, Brand::ink);
    title_->setPalette(ink);
    headerRow->addWidget(title_, 1);
    connect(sidebarButton_, &QAbstractButton::clicked, this, [this] { screen_.setSidebarVisible(true); });
    connect(newButton_, &QAbstractButton::clicked, this, [this] {
        chat_.newConversation(std::nullopt, {});
        screen_.setPane(ChatPane::chat());
    });
    column_->addWidget(header_);

    // Banner: an answer is being written in another conversation.
    banner_ = new SoftStrip(false, this);
    banner_->setFixedHeight(47);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(28, 0, 28, 0);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(ScreenParts::busy(banner_, QStringLiteral("다른 대화에서 작업 중"), 16));
    auto* working = ChatText::label(QStringLiteral("다른 대화에서 작업 중"), "SUIT-Regular", 11, Brand::tabText, banner_);
    working->setWordWrap(false);
    bannerRow->addWidget(working);
    auto* move = new QPushButton(QStringLiteral("이동"), banner_);
    move->setFlat(true);
    move->setCursor(Qt::PointingHandCursor);
    move->setFont(BrandFonts::face("SUIT-Medium", 11));
    move->setAccessibleName(QStringLiteral("이동"));
    move->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: rgb(%1,%2,%3); }")
                            .arg(Brand::ink.red())
                            .arg(Brand::ink.green())
                            .arg(Brand::ink.blue()));
    connect(move, &QAbstractButton::clicked, this, [this] {
        const auto& active = chat_.activeMessage();
        if (!active) return;
        for (const auto& c : chat_.conversations())
            if (c.id == active->conversationID) return chat_.select(c);
    });
    move_ = move;
    bannerRow->addWidget(move);
    bannerRow->addStretch(1);
    bannerHost_ = new CentredColumn(banner_, {32, 24, 32, 0}, this);
    column_->addWidget(bannerHost_);

    // Start page.
    startPage_ = new QWidget(this);
    auto* start = new QVBoxLayout(startPage_);
    start->setContentsMargins(0, 0, 0, 14);
    start->setSpacing(0);
    start->addStretch(1);
    auto* block = new QWidget(startPage_);
    block->setFixedWidth(600);
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(0);
    auto* headline = ChatText::label(QStringLiteral("쌓아 온 기록으로 다음 일을 시작해요"), "SUIT-Regular", 24, Brand::ink, block);
    QFont headlineFont = headline->font();
    headlineFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.48);
    headline->setFont(headlineFont);
    headline->setWordWrap(false);
    headline->setAlignment(Qt::AlignHCenter);
    blockColumn->addWidget(headline);
    blockColumn->addSpacing(28);
    startComposerHost_ = new QWidget(block);
    auto* hostColumn = new QVBoxLayout(startComposerHost_);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    // The mascot lies behind the block, so the composer's card covers its
    // lower part; the page, not the block, holds it, so its head is not cut.
    mascot_ = new GazingMark(104, startPage_);
    mascot_->setFixedSize(104, 104);
    mascot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    startComposerHost_->installEventFilter(this);
    block->installEventFilter(this);
    startComposer_ = new ChatComposer(chat_, chat_.library(), state_, startComposerHost_);
    setUpComposer(startComposer_, state_, false);
    hostColumn->addWidget(startComposer_);
    blockColumn->addWidget(startComposerHost_);
    // The newest results of earlier chats, when there are any.
    results_ = new QWidget(block);
    auto* resultsColumn = new QVBoxLayout(results_);
    resultsColumn->setContentsMargins(0, 36, 0, 0);
    resultsColumn->setSpacing(12);
    auto* resultsHead = new QHBoxLayout;
    resultsHead->setContentsMargins(4, 0, 4, 0);
    auto* recent = ChatText::label(QStringLiteral("최근 결과물"), "SUIT-Regular", 12, Brand::tabText, results_);
    recent->setWordWrap(false);
    resultsHead->addWidget(recent);
    resultsHead->addStretch(1);
    auto* all = new QPushButton(QStringLiteral("모두 보기"), results_);
    all->setFlat(true);
    all->setCursor(Qt::PointingHandCursor);
    all->setFont(BrandFonts::face("SUIT-Regular", 12));
    all->setAccessibleName(QStringLiteral("모두 보기"));
    all->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: rgb(%1,%2,%3); }")
                           .arg(Brand::tabText.red())
                           .arg(Brand::tabText.green())
                           .arg(Brand::tabText.blue()));
    connect(all, &QAbstractButton::clicked, this, [this] { screen_.setPane(ChatPane::results()); });
    resultsHead->addWidget(all);
    resultsColumn->addLayout(resultsHead);
    resultCards_ = new QHBoxLayout;
    resultCards_->setSpacing(12);
    resultsColumn->addLayout(resultCards_);
    blockColumn->addWidget(results_);
    start->addWidget(block, 0, Qt::AlignHCenter);
    start->addStretch(1);
    auto* notice = ChatText::label(QString::fromUtf8(kNotice), "SUIT-Regular", 9, Brand::gray, startPage_);
    notice->setWordWrap(false);
    notice->setAlignment(Qt::AlignHCenter);
    start->addWidget(notice);
    column_->addWidget(startPage_, 1);

    // Transcript.
    transcript_ = new ChatTranscript(screen_, ChatAnswerTextFactory::rendered(), this);
    connect(transcript_, &ChatTranscript::retryRequested, this, [this](const std::string& answerID) {
        if (const auto draft = ChatAnswers::retryDraft(chat_.messages(), answerID)) chat_.setDraft(*draft);
    });
    column_->addWidget(transcript_, 1);

    // Error strip.
    errorStrip_ = new SoftStrip(true, this);
    auto* errorRow = new QHBoxLayout(errorStrip_);
    errorRow->setContentsMargins(14, 10, 14, 10);
    errorRow->setSpacing(6);
    errorRow->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle"), 11, Brand::ink, errorStrip_), 0,
                        Qt::AlignTop);
    errorText_ = ChatText::label({}, "SUIT-Regular", 11, Brand::ink, errorStrip_, true);
    errorRow->addWidget(errorText_, 1);
    errorHost_ = new CentredColumn(errorStrip_, {32, 8, 32, 0}, this);
    column_->addWidget(errorHost_);

    // Bottom composer.
    composer_ = new ChatComposer(chat_, chat_.library(), state_, this);
    setUpComposer(composer_, state_, true);
    composerHost_ = new CentredColumn(composer_, {32, 8, 32, 14}, this);
    column_->addWidget(composerHost_);

    connect(&chat_, &ChatState::messagesChanged, this, &ChatConversationPane::apply);
    connect(&chat_, &ChatState::activeMessageChanged, this, [this] {
        applyBanner();
        applyTranscript();
    });
    connect(&chat_, &ChatState::errorChanged, this, &ChatConversationPane::applyError);
    connect(&chat_, &ChatState::currentChanged, this, &ChatConversationPane::apply);
    connect(&chat_, &ChatState::skillsChanged, this, &ChatConversationPane::applyTranscript);
    connect(&chat_, &ChatState::draftChanged, this, [this] { mascot_->setSmiling(!chat_.draft().empty()); });
    connect(&screen_, &ChatScreenState::sidebarVisibleChanged, this, &ChatConversationPane::applyHeader);
    connect(&chat_.library(), &LibraryState::itemsChanged, this, &ChatConversationPane::applyResults);
    apply();
}

void ChatConversationPane::apply() {
    const bool empty = chat_.messages().empty();
    background_->setVisible(empty);
    startPage_->setVisible(empty);
    transcript_->setVisible(!empty);
    composerHost_->setVisible(!empty);
    // On the start page the strip is the last thing in the column: it keeps
    // the composer's distance from the window's edge.
    errorHost_->layout()->setContentsMargins(32, 8, 32, empty ? 14 : 0);
    mascot_->setSmiling(!chat_.draft().empty());
    applyHeader();
    applyBanner();
    applyError();
    applyTranscript();
    if (empty) applyResults();
    placeMascot();
}

void ChatConversationPane::applyResults() {
    const auto results = chat_.library().results(3);
    while (QLayoutItem* item = resultCards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& item : results) {
        auto* card = new ChatResultCard(chat_.library(), item, results_);
        connect(card, &ChatResultCard::opened, this, [this](const ChatLibraryItem& i) { screen_.setPreviewItem(i); });
        resultCards_->addWidget(card);
    }
    resultCards_->addStretch(1);
    results_->setVisible(!results.empty());
}

void ChatConversationPane::applyHeader() {
    const bool empty = chat_.messages().empty();
    const bool sidebar = screen_.sidebarVisible();
    header_->setVisible(!empty || !sidebar);
    sidebarButton_->setVisible(!sidebar);
    newButton_->setVisible(!sidebar);
    title_->setVisible(!empty);
    title_->apply(q(chat_.current().title));
    title_->setAccessibleName(q(chat_.current().title));
    header_->layout()->setContentsMargins(sidebar ? 28 : 21, 20, 28, 0);
    header_->layout()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ChatConversationPane::applyBanner() {
    const auto& active = chat_.activeMessage();
    bannerHost_->setVisible(active && active->conversationID != chat_.current().id);
}

void ChatConversationPane::applyError() {
    const auto& error = chat_.error();
    errorHost_->setVisible(error.has_value());
    if (error) {
        errorText_->setText(q(*error));
        errorText_->setProperty("plainText", q(*error));
        errorText_->setAccessibleName(q(*error));
    }
}

void ChatConversationPane::applyTranscript() {
    if (chat_.messages().empty() && !transcript_->isVisible()) {
        transcript_->apply(chat_.current().id, {}, {}, chat_.activeMessage().has_value());
        return;
    }
    transcript_->apply(chat_.current().id, chat_.messages(), skillTitles(chat_), chat_.activeMessage().has_value());
}

void ChatConversationPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    placeMascot();
}

void ChatConversationPane::placeMascot() {
    // Anchored at the composer's top-right corner, 20 to the left and 68 up,
    // so it peeks over the composer's upper edge.
    const QPoint corner = startComposerHost_->mapTo(startPage_, QPoint(startComposerHost_->width(), 0));
    mascot_->move(corner.x() - 20 - mascot_->width(), corner.y() - 68);
    mascot_->stackUnder(startComposerHost_->parentWidget());
}

bool ChatConversationPane::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == startComposerHost_ || watched == startComposerHost_->parentWidget()) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeMascot();
    return QWidget::eventFilter(watched, event);
}

// ---- The chat tab --------------------------------------------------------

ChatView::ChatView(AppState& state, ChatState& chat, QWidget* parent)
    : QWidget(parent), state_(state), chat_(chat), screen_(new ChatScreenState(this)) {
    setAccessibleName(QStringLiteral("채팅"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebarColumn_ = new QWidget(this);
    auto* sideRow = new QHBoxLayout(sidebarColumn_);
    sideRow->setContentsMargins(0, 0, 0, 0);
    sideRow->setSpacing(0);
    sidebar_ = new ChatSidebar(chat_, chat_.projects(), sidebarColumn_);
    sidebar_->setFixedWidth(ChatSidebar::kWidth);
    sideRow->addWidget(sidebar_);
    auto* line = new QWidget(sidebarColumn_);
    line->setFixedWidth(1);
    ScreenParts::fill(line, Brand::line);
    sideRow->addWidget(line);
    row->addWidget(sidebarColumn_);
    connect(sidebar_, &ChatSidebar::paneChanged, this, [this](const ChatPane& p) { screen_->setPane(p); });
    connect(sidebar_, &ChatSidebar::searchRequested, this, [this] { screen_->setShowSearch(true); });
    connect(sidebar_, &ChatSidebar::schedulesRequested, this, [this] { screen_->setShowSchedules(true); });
    connect(sidebar_, &ChatSidebar::collapseRequested, this, [this] { screen_->setSidebarVisible(false); });
    connect(sidebar_, &ChatSidebar::renameRequested, this, &ChatView::askToRename);
    connect(sidebar_, &ChatSidebar::deleteRequested, this, &ChatView::askToDelete);
    connect(screen_, &ChatScreenState::sidebarVisibleChanged, this,
            [this] { sidebarColumn_->setVisible(screen_->sidebarVisible()); });
    connect(screen_, &ChatScreenState::showSearchChanged, this, [this] { sidebar_->setSearching(screen_->showSearch()); });
    main_ = new QStackedWidget(this);
    ScreenParts::fill(main_, Qt::white);
    pane_ = new ChatConversationPane(state_, chat_, *screen_, main_);
    main_->addWidget(pane_);
    row->addWidget(main_, 1);

    overlay_ = new ChatSearchOverlay(state_, chat_, this);
    overlay_->hide();
    connect(overlay_, &ChatSearchOverlay::closeRequested, this, [this] { screen_->setShowSearch(false); });
    connect(overlay_, &ChatSearchOverlay::opened, this, [this](const ChatConversation& c) {
        chat_.select(c);
        screen_->setPane(ChatPane::chat());
        screen_->setShowSearch(false);
    });
    connect(screen_, &ChatScreenState::showSearchChanged, this, [this] {
        overlay_->setVisible(screen_->showSearch());
        if (!screen_->showSearch()) return;
        overlay_->setGeometry(rect());
        overlay_->raise();
        overlay_->place();
        overlay_->panel()->setFocus();
    });
    connect(screen_, &ChatScreenState::paneChanged, this, &ChatView::applyPane);
    // A project's page shows the stored project as it is now, and goes when
    // the project does.
    connect(&chat_.projects(), &ProjectState::projectsChanged, this, [this] {
        if (screen_->pane().kind == ChatPane::Kind::project) applyPane();
    });
    for (auto signal : {&ChatScreenState::artifactChanged, &ChatScreenState::sourceChanged,
                        &ChatScreenState::pendingAutomationChanged, &ChatScreenState::showSchedulesChanged,
                        &ChatScreenState::previewItemChanged})
        connect(screen_, signal, this, &ChatView::applySheets);
    connect(&chat_, &ChatState::automationsChanged, this, [this] {
        if (schedulesSheet_)
            schedulesSheet_->apply(chat_.automations(), chat_.conversations(), chat_.focusChoices(),
                                   chat_.library().items());
    });

    observedConversation_ = chat_.current().id;
    observedScope_ = chat_.current().scope;
    observedSkills_ = chat_.current().skillIDs;
    connect(&chat_, &ChatState::currentChanged, this, &ChatView::applyScopeSaving);
    applyPane();
}

ChatView::~ChatView() = default;

QDialog* ChatView::artifactPreview() const { return artifactSheet_.data(); }
ChatSourceSheet* ChatView::sourceSheet() const { return sourceSheet_.data(); }
ChatAutomationApproval* ChatView::approvalSheet() const { return approvalSheet_.data(); }
ChatSchedulesView* ChatView::schedulesSheet() const { return schedulesSheet_.data(); }
LibraryPreview* ChatView::libraryPreview() const { return previewSheet_.data(); }

bool ChatView::openLink(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) return false;
    return QDesktopServices::openUrl(url);
}

void ChatView::applyScopeSaving() {
    // A changed scope or changed skills are saved at once, in one write; the
    // controller stores only conversations that are already stored.
    const auto& current = chat_.current();
    const bool scopeChanged = !(current.scope == observedScope_);
    const bool skillsChanged = current.skillIDs != observedSkills_;
    observedConversation_ = current.id;
    observedScope_ = current.scope;
    observedSkills_ = current.skillIDs;
    if (scopeChanged || skillsChanged) chat_.saveScope();
}

void ChatView::applyPane() {
    const ChatPane& pane = screen_->pane();
    sidebar_->setPane(pane);
    if (pane.kind == ChatPane::Kind::results) {
        if (!results_) {
            results_ = new LibraryView(chat_.library(), state_, QString(), QStringLiteral("결과물"), main_);
            main_->addWidget(results_);
        }
        main_->setCurrentWidget(results_);
        return;
    }
    if (pane.kind == ChatPane::Kind::projects) {
        if (!projects_) {
            projects_ = new ProjectListView(chat_.projects(), &chat_, [this](const ChatProject& project) {
                // The page's composer starts a chat inside the project.
                chat_.newConversation(project.id, {});
                screen_->setPane(ChatPane::project(project.id));
            }, main_);
            main_->addWidget(projects_);
        }
        main_->setCurrentWidget(projects_);
        return;
    }
    if (pane.kind == ChatPane::Kind::project) {
        applyProjectPage(pane.projectID);
        return;
    }
    main_->setCurrentWidget(pane_);
}

void ChatView::applyProjectPage(const std::string& projectID) {
    const auto& all = chat_.projects().projects();
    const auto found = std::find_if(all.begin(), all.end(), [&](const ChatProject& p) { return p.id == projectID; });
    if (found == all.end()) {
        if (!goneProject_) {
            goneProject_ = new GoneProjectPage([this] {
                if (screen_->pane().kind == ChatPane::Kind::project && main_->currentWidget() == goneProject_)
                    screen_->setPane(ChatPane::projects());
            }, main_);
            main_->addWidget(goneProject_);
        }
        main_->setCurrentWidget(goneProject_);
        return;
    }
    if (overview_ && (overview_->project().id != projectID || main_->currentWidget() != overview_)) {
        // The page starts from its first state whenever it comes on screen;
        // while it stays there it follows the stored project.
        main_->removeWidget(overview_);
        overview_->hide();
        overview_->deleteLater();
        overview_ = nullptr;
    }
    if (!overview_) {
        auto* composer = new ChatComposer(chat_, chat_.library(), state_);
        setUpComposer(composer, state_, false);
        composer->onSent = [this] { screen_->setPane(ChatPane::chat()); };
        overview_ = new ProjectOverview(state_, chat_.projects(), chat_, *found, [this](const ChatConversation& c) {
            chat_.select(c);
            screen_->setPane(ChatPane::chat());
        }, composer, main_);
        main_->addWidget(overview_);
    } else {
        overview_->setProject(*found);
    }
    main_->setCurrentWidget(overview_);
}

void ChatView::applySheets() {
    const auto& s = *screen_;
    if (s.artifact() && !artifactSheet_) {
        artifactSheet_ = WebModule::artifactPreview(*s.artifact(), this);
        artifactSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(artifactSheet_, &QDialog::finished, this, [this] { screen_->setArtifact(std::nullopt); });
        artifactSheet_->open();
    }
    if (s.source() && !sourceSheet_) {
        sourceSheet_ = new ChatSourceSheet(*s.source(), this);
        sourceSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(sourceSheet_, &QDialog::finished, this, [this] { screen_->setSource(std::nullopt); });
        connect(sourceSheet_, &ChatSourceSheet::openURLRequested, this, [](const QUrl& url) { openLink(url); });
        connect(sourceSheet_, &ChatSourceSheet::revealRequested, this,
                [this](const QString& path) { state_.files().revealInFileManager(path.toStdString()); });
        sourceSheet_->open();
    }
    if (s.pendingAutomation() && !approvalSheet_) {
        const auto& current = chat_.current();
        std::vector<QString> titles;
        for (const auto& item : chat_.library().sources(current.id, current.projectID)) titles.push_back(q(item.title));
        approvalSheet_ = new ChatAutomationApproval(*s.pendingAutomation(), current.scope,
                                                    ChatFocusButton::label(current.scope, chat_.focusChoices()), titles,
                                                    this);
        approvalSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(approvalSheet_, &ChatAutomationApproval::approveRequested, this,
                [this](const ConversationMessage& answer) { chat_.approve(answer); });
        connect(approvalSheet_, &QDialog::finished, this, [this] { screen_->setPendingAutomation(std::nullopt); });
        approvalSheet_->open();
    }
    if (s.showSchedules() && !schedulesSheet_) {
        schedulesSheet_ = new ChatSchedulesView(this);
        schedulesSheet_->setAttribute(Qt::WA_DeleteOnClose);
        schedulesSheet_->apply(chat_.automations(), chat_.conversations(), chat_.focusChoices(), chat_.library().items());
        connect(schedulesSheet_, &ChatSchedulesView::toggleRequested, this,
                [this](const ChatAutomation& a) { chat_.toggle(a); });
        connect(schedulesSheet_, &ChatSchedulesView::deleteRequested, this,
                [this](const ChatAutomation& a) { chat_.deleteAutomation(a); });
        connect(schedulesSheet_, &ChatSchedulesView::openConversationRequested, this,
                [this](const ChatConversation& c) { chat_.select(c); });
        connect(schedulesSheet_, &QDialog::finished, this, [this] { screen_->setShowSchedules(false); });
        schedulesSheet_->open();
    }
    if (s.previewItem() && !previewSheet_) {
        previewSheet_ = new LibraryPreview(chat_.library(), *s.previewItem(), this);
        previewSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(previewSheet_, &QDialog::finished, this, [this] { screen_->setPreviewItem(std::nullopt); });
        previewSheet_->open();
    }
}

void ChatView::askToRename(const ChatConversation& conversation) {
    openRenameDialog(this, QStringLiteral("이름 바꾸기"), QStringLiteral("대화 이름"), q(conversation.title),
                     [this, conversation](const QString& name) { chat_.rename(conversation, name.toStdString()); });
}

void ChatView::askToDelete(const ChatConversation& conversation) {
    auto* box = new BrandAlert(this, QStringLiteral("대화를 삭제할까요?"),
                               QStringLiteral("‘") + q(conversation.title) +
                                   QStringLiteral("’의 메시지와 결과물이 삭제되며 복구할 수 없습니다. 원본 자료와 등록된 "
                                                  "예약 작업은 유지됩니다."));
    BrandButton* cancel = box->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    box->addButton(QStringLiteral("삭제"), BrandAlert::Role::destructive,
                   [this, conversation] { chat_.deleteConversation(conversation); });
    box->setDefaultButton(cancel);
    box->open();
}

void ChatView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (overlay_->isVisible()) overlay_->setGeometry(rect());
}

void ChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A start on the results or library page: the screen comes on screen on
    // its results every time (a restored window is not a new appearance).
    if (!event->spontaneous() && state_.showsChatResultsOnOpen) screen_->setPane(ChatPane::results());
    pane_->apply();
}

}  // namespace tessaloom
