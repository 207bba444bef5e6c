#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Shell/AccountPopover.hpp"
#include "TessaloomApp/Shell/FrameMonitor.hpp"
#include "TessaloomApp/Shell/OnboardingSheet.hpp"
#include "TessaloomApp/Shell/RecordingControl.hpp"
#include "TessaloomApp/Shell/ShellLabel.hpp"

#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Shell/OnboardingKit.hpp"
#include "TessaloomApp/Shell/RecordsView.hpp"
#include "TessaloomApp/Views/Brand.hpp"
#include "TessaloomApp/Views/BrandButton.hpp"
#include "TessaloomApp/Views/PageHeader.hpp"
#include "TessaloomApp/Views/SVGIcon.hpp"
#include "TessaloomApp/Views/Settings/SettingsView.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace tessaloom {
namespace {

constexpr int kRailWidth = 72;
const QColor kChrome{239, 236, 233};
const QColor kSelectedTab{247, 245, 242};

QLabel* label(const QString& text, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    return ShellLabel::make(text, face, size, color, parent);
}

void fill(QWidget* w, const QColor& color) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
}

QLabel* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(SystemSymbol::pixmap(name, size, color));
    return l;
}

QLabel* picture(const QImage& image, int height, QWidget* parent) {
    auto* l = new QLabel(parent);
    if (!image.isNull())
        l->setPixmap(QPixmap::fromImage(image.scaledToHeight(height * 2, Qt::SmoothTransformation)).scaledToHeight(height, Qt::SmoothTransformation));
    return l;
}

}  // namespace

// MARK: start-up screens

StartupErrorView::StartupErrorView(QWidget* parent) : QWidget(parent) {
    fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(0);
    column->addStretch();
    auto* icon = symbol("exclamationmark.triangle", 30, Brand::gray, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(30);
    column->addWidget(label(QStringLiteral("시작하지 못했어요"), "SUIT-Bold", 22, Brand::ink, this), 0, Qt::AlignHCenter);
    column->addSpacing(17);
    message_ = label({}, "SUIT-Regular", 14, Brand::gray, this);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message_);
    column->addStretch();
}

void StartupErrorView::apply(const QString& message) { message_->setText(message); }

LoadingView::LoadingView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("옴브릭 준비 중..."));
}

void LoadingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(250, 249, 247));
    g.setColorAt(1, QColor(235, 232, 227));
    p.fillRect(rect(), g);

    // The brand row in the middle: icon, then the word mark (or its text).
    const QImage icon = OnboardingArt::image(QStringLiteral("splash_icon"));
    const QImage mark = OnboardingArt::image(QStringLiteral("splash_wordmark"));
    const QFont markFont = BrandFonts::face("SUIT-Bold", 34);
    const int markWidth = !mark.isNull() ? mark.width() * 48 / std::max(1, mark.height())
                                         : QFontMetrics(markFont).horizontalAdvance("OMBRIK");
    const int rowWidth = 66 + 2 + markWidth;
    const int x = (width() - rowWidth) / 2;
    const int cy = height() / 2;
    if (!icon.isNull()) {
        const QSize fitted = icon.size().scaled(66, 66, Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint(x + (66 - fitted.width()) / 2, cy - fitted.height() / 2), fitted), icon);
    }
    if (!mark.isNull()) {
        p.drawImage(QRect(x + 68, cy - 24, markWidth, 48), mark);
    } else {
        p.setFont(markFont);
        p.setPen(OB::brown);
        p.drawText(QRect(x + 68, cy - 33, markWidth, 66), Qt::AlignVCenter | Qt::AlignLeft, "OMBRIK");
    }

    // The status block in the bottom leading corner.
    const int left = 46, right = width() - 46, bottom = height() - 46;
    const int barY = bottom - 3;
    const int half = (right - left - 6) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(221, 217, 212));
    p.drawRoundedRect(QRectF(left, barY, half, 3), 1.5, 1.5);
    p.drawRoundedRect(QRectF(left + half + 6, barY, half, 3), 1.5, 1.5);
    const int lineY = barY - 12 - 14;
    p.setPen(QPen(Brand::gray, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(left + 2, lineY + 2, 10, 10), 90 * 16, 270 * 16);
    p.setPen(Brand::ink);
    p.setFont(BrandFonts::face("SUIT-Regular", 13));
    p.drawText(QRect(left + 22, lineY - 4, right - left - 22, 22), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("옴브릭 준비 중..."));
}

LoginBlockedView::LoginBlockedView(AppState& state, QWidget* parent) : QWidget(parent) {
    fill(this, Brand::paper);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    auto* card = new QWidget(this);
    fill(card, Qt::white);
    card->setFixedWidth(1000);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(40, 30, 40, 24);
    c->addWidget(label("GET STARTED / 01", "Jost-Book", 11, Brand::gray, card));
    c->addSpacing(7);
    c->addWidget(label(QStringLiteral("ChatGPT 계정으로 시작하기"), "SUIT-Bold", 26, Brand::ink, card));
    c->addSpacing(28);
    auto* explain = label(QStringLiteral("이 컴퓨터에서 한 일을 기록하고 업무 단위로 정리해요.\n시작하려면 로그인해 주세요."),
                          "SUIT-Regular", 14, Brand::gray, card);
    c->addWidget(explain);
    c->addSpacing(24);
    auto* button = new BrandButton(QStringLiteral("ChatGPT로 로그인"), BrandButton::Kind::primary, card);
    // Return presses it, as the window's default action.
    button->setShortcut(QKeySequence(Qt::Key_Return));
    QObject::connect(button, &QAbstractButton::clicked, &state, [&state] { state.startCodexLogin(); });
    c->addWidget(button, 0, Qt::AlignLeft);
    c->addSpacing(20);
    auto* hint = label(QStringLiteral("이 계정은 기기 코드 로그인이 꺼져 있어요. ChatGPT 설정의 보안 항목에서 켜 주세요."),
                       "SUIT-Regular", 13, Brand::ink, card);
    hint->setWordWrap(true);
    c->addWidget(hint);
    c->addSpacing(24);
    c->addWidget(label(QStringLiteral("무엇이 기기 밖으로 나가나요?"), "SUIT-Medium", 14, Brand::ink, card));
    auto* privacy = label(QStringLiteral("기록은 이 컴퓨터에 저장돼요. 업무를 정리할 때 창 제목, 주소, 화면 텍스트와 대표 화면 이미지가 "
                                         "연결한 AI로 전송돼요. 채팅에서 조회한 원문, 코드, 문서도 전송될 수 있어요. 허용한 웹 "
                                         "검색과 커넥터는 외부 서비스와 통신해요."),
                          "SUIT-Regular", 12, Brand::gray, card);
    privacy->setWordWrap(true);
    c->addWidget(privacy);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
}

// MARK: rail

namespace {
class RailButton : public QAbstractButton {
public:
    RailButton(QString text, QWidget* parent) : QAbstractButton(parent) {
        setText(std::move(text));
        setFixedSize(60, 56);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(this->text());
    }
    bool selected = false;
    bool dot = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? kSelectedTab : QColor(0, 0, 0, 12));
            p.drawRoundedRect(rect(), 12, 12);
        }
        p.setPen(selected ? Brand::ink : Brand::tabText);
        p.setFont(BrandFonts::face(selected ? "SUIT-SemiBold" : "SUIT-Regular", 10));
        p.drawText(rect().adjusted(0, 30, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text());
        p.setPen(QPen(Brand::tabText, selected ? 1.8 : 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(width() / 2.0 - 8, 9, 16, 16));
        if (dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::sky);
            p.drawEllipse(QRectF(width() - 17 - 7, 10, 7, 7));
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};
}  // namespace

NavRail::NavRail(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    fill(this, kChrome);
    setFixedWidth(kRailWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 10, 6, 14);
    column->setSpacing(8);
    for (MainTab tab : MainTabs::visible(AppFeatures::calendarOn())) {
        auto* b = new RailButton(MainTabs::rawValue(tab), this);
        connect(b, &QAbstractButton::clicked, this, [this, tab] { state_.selectTab(tab); });
        buttons_[tab] = b;
        column->addWidget(b, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    account_ = label("?", "SUIT-SemiBold", 11, Brand::badgeText, this);
    account_->setFixedSize(32, 32);
    account_->setAlignment(Qt::AlignCenter);
    fill(account_, Brand::badgeFill);
    account_->setCursor(Qt::PointingHandCursor);
    account_->installEventFilter(this);
    column->addWidget(account_, 0, Qt::AlignHCenter);
}

AccountPopover* NavRail::popover() {
    if (!popover_) {
        popover_ = new AccountPopover(state_, this);
        connect(popover_, &AccountPopover::connectRequested, this, &NavRail::connectRequested);
    }
    return popover_;
}

bool NavRail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == account_ && event->type() == QEvent::MouseButtonRelease) {
        popover()->apply();
        const QPoint at = account_->mapToGlobal(QPoint(account_->width() + 8, account_->height() - popover_->height()));
        popover_->move(at);
        popover_->show();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NavRail::apply() {
    for (auto& [tab, button] : buttons_) {
        auto* b = static_cast<RailButton*>(button);
        b->selected = state_.selectedTab == tab;
        b->update();
    }
    const auto& email = state_.codexStatus.email;
    const bool withEmail = state_.codexStatus.loggedIn && email && !email->empty();
    account_->setText(withEmail ? QString::fromStdString(*email).left(2).toUpper() : QStringLiteral("?"));
    account_->setToolTip(withEmail ? QString::fromStdString(*email) : QStringLiteral("계정"));
    account_->setAccessibleName(QStringLiteral("계정 ") + (withEmail ? QString::fromStdString(*email) : QString()));
}

// MARK: title bar

TitleBar::TitleBar(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    fill(this, kChrome);
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 14, 6);
    row->setSpacing(12);
    if (!Brand::wordmark().isNull())
        row->addWidget(picture(Brand::wordmark(), 13, this));
    else
        row->addWidget(label("OMBRIK", "SUIT-SemiBold", 13, Brand::ink, this));
    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 14);
    fill(divider, Brand::line);
    row->addWidget(divider);
    auto* pill = new QWidget(this);
    fill(pill, Brand::pillFill);
    auto* p = new QHBoxLayout(pill);
    p->setContentsMargins(10, 2, 10, 2);
    p->setSpacing(6);
    connection_ = label({}, "SUIT-Medium", 12, QColor(74, 62, 55), pill);
    model_ = label({}, "SUIT-Regular", 11.5, QColor(122, 113, 107), pill);
    dot_ = new QLabel(pill);
    dot_->setFixedSize(6, 6);
    p->addWidget(connection_);
    p->addWidget(model_);
    p->addWidget(dot_);
    row->addWidget(pill);
    auto* organize = new QToolButton(this);
    organize->setAutoRaise(true);
    organize->setFont(BrandFonts::face("SUIT-Regular", 12));
    organize->setToolTip(QStringLiteral("아직 정리되지 않은 활동을 지금 바로 그래프에 반영합니다"));
    connect(organize, &QAbstractButton::clicked, this, [this] { state_.runBatch(true); });
    organize_ = organize;
    row->addWidget(organize);
    row->addStretch();
    recording_ = new RecordingTitleControl(state, this);
    row->addWidget(recording_, 1);
}

QString TitleBar::modelTitle(const QString& model) {
    QStringList out;
    for (const QString& piece : model.split('-', Qt::SkipEmptyParts)) {
        if (piece.at(0).isNumber() && !out.isEmpty()) {
            QString& last = out.last();
            if (last.startsWith("GPT") || last.back().isNumber()) {
                last += (last == "GPT" ? "-" : ".") + piece;
                continue;
            }
        }
        if (piece.toLower() == "gpt")
            out << "GPT";
        else
            out << piece.left(1).toUpper() + piece.mid(1);
    }
    return out.join(' ');
}

QString TitleBar::connectionLabel(const AppState& state) {
    const auto c = ClientFactory::chat(state.settings);
    if (c.provider == "codex") {
        const auto& plan = state.codexStatus.plan;
        if (state.codexStatus.loggedIn && plan && !plan->empty()) {
            QString p = QString::fromStdString(*plan);
            return "ChatGPT " + p.left(1).toUpper() + p.mid(1);
        }
        return "ChatGPT";
    }
    const auto url = URLParts::parse(c.baseURL);
    const QString host = url && url->host ? QString::fromStdString(*url->host).toLower() : QString();
    return host.contains("anthropic") ? "Claude API" : "API";
}

bool TitleBar::connected(const AppState& state) {
    const auto c = ClientFactory::chat(state.settings);
    if (c.provider == "codex") return state.codexStatus.loggedIn;
    // The address the chat really uses: with "same as organize" on, the
    // organizing one, whatever the chat's own field holds.
    return !ClientFactory::baseURLProblem(c.baseURL);
}

void TitleBar::apply() {
    const auto c = ClientFactory::chat(state_.settings);
    connection_->setText(connectionLabel(state_));
    model_->setText(modelTitle(QString::fromStdString(c.shownModel())));
    const bool on = connected(state_);
    fill(dot_, on ? Brand::connected : Brand::sub);
    dot_->setToolTip(on ? QStringLiteral("연결됨") : QStringLiteral("연결되지 않음"));
    QString text;
    if (state_.batchRunning)
        text = QStringLiteral("정리하는 중");
    else if (state_.batchResult)
        text = *state_.batchResult ? QStringLiteral("✓ 지금 정리") : QStringLiteral("✕ 지금 정리");
    else if (state_.pendingCount >= 1)
        text = QStringLiteral("%1개  지금 정리").arg(state_.pendingCount);
    else
        text = QStringLiteral("지금 정리");
    organize_->setText(text);
    organize_->setEnabled(!state_.batchRunning);
    recording_->apply();
}

// MARK: main window

MainWindow::MainWindow(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setWindowTitle("OMBRIK");
    setObjectName("main");
    setMinimumSize(1064, 560);
    resize(1180, 760);
    fill(this, Brand::paper);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    routes_ = new QStackedWidget(this);
    root->addWidget(routes_);

    error_ = new StartupErrorView(routes_);
    routes_->addWidget(error_);
    routes_->addWidget(new LoadingView(routes_));
    routes_->addWidget(new LoginBlockedView(state, routes_));

    workspace_ = new QWidget(routes_);
    fill(workspace_, kChrome);
    auto* ws = new QHBoxLayout(workspace_);
    ws->setContentsMargins(0, 0, 0, 0);
    ws->setSpacing(0);
    rail_ = new NavRail(state, workspace_);
    ws->addWidget(rail_);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    titleBar_ = new TitleBar(state, workspace_);
    right->addWidget(titleBar_);
    pages_ = new QStackedWidget(workspace_);
    fill(pages_, Brand::paper);
    for (MainTab tab : MainTabs::visible(true)) {
        if (tab == MainTab::records) {
            // The files screen and its history fill the two sections once
            // they are built; the sections and the waiting count work now.
            pageIndex_[tab] = pages_->addWidget(new RecordsView(state, new QWidget, new QWidget, pages_));
            continue;
        }
        if (tab == MainTab::settings) {
            pageIndex_[tab] = pages_->addWidget(new SettingsView(state, pages_));
            continue;
        }
        // Each tab's own screen comes with its feature; until then the page
        // shows its header.
        auto* page = new QWidget(pages_);
        auto* column = new QVBoxLayout(page);
        auto* header = new BrandPageHeader(page);
        header->apply(MainTabs::rawValue(tab));
        column->addWidget(header);
        column->addStretch();
        pageIndex_[tab] = pages_->addWidget(page);
    }
    right->addWidget(pages_);
    ws->addLayout(right);
    routes_->addWidget(workspace_);

    // The first-run sheet covers the whole workspace with its own opaque
    // background.
    scrim_ = new QWidget(workspace_);
    onboarding_ = new OnboardingSheet(state, scrim_);
    // The settings' AI section is where the connection is chosen.
    connect(rail_, &NavRail::connectRequested, this, [this] {
        state_.settingsSection = SettingsSection::ai;
        state_.selectTab(MainTab::settings);
        emit state_.changed();
    });
    workspace_->installEventFilter(this);

    connect(&state, &AppState::changed, this, &MainWindow::apply);
    apply();
}

MainWindow::Route MainWindow::routeFor(const AppState& state) {
    if (state.startupError) return Route::startupError;
    if (!state.bootstrapped) return Route::loading;
    if (state.loginBlocked && state.phase == AppPhase::login) return Route::loginBlocked;
    return Route::workspace;
}

void MainWindow::apply() {
    const Route previous = route_;
    route_ = routeFor(state_);
    routes_->setCurrentIndex(static_cast<int>(route_));
    if (state_.startupError) error_->apply(*state_.startupError);
    if (route_ != Route::workspace) return;
    rail_->apply();
    titleBar_->apply();
    pages_->setCurrentIndex(pageIndex_[state_.selectedTab]);
    const bool overlay = state_.onboardingStep.has_value();
    scrim_->setVisible(overlay);
    rail_->setEnabled(!overlay);
    pages_->setEnabled(!overlay);
    if (overlay) {
        onboarding_->apply();
        placeOverlay();
    }
    if (previous != Route::workspace) state_.refresh();
    applyTaskbarEntry();
}

void MainWindow::applyTaskbarEntry() {
    const bool show = state_.settings.showDockIcon;
    if (taskbarShown_ == show || !isVisible() || !isWindow() || state_.isPreview()) return;
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return;
    taskbarShown_ = show;
    X11Display display;
    if (display.ensureConnected()) display.setSkipTaskbar(static_cast<std::uint32_t>(winId()), !show);
}

void MainWindow::placeOverlay() {
    scrim_->setGeometry(workspace_->rect());
    scrim_->raise();
    onboarding_->setGeometry(scrim_->rect());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The overlay covers the workspace at whatever size the layout gives it.
    if (watched == workspace_ && event->type() == QEvent::Resize && !scrim_->isHidden()) placeOverlay();
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FrameMonitor::shared().start(this);
    // Mapping sets the window's states afresh, and the window manager hears
    // a state request only for a mapped window: ask once it is up.
    taskbarShown_.reset();
    QTimer::singleShot(300, this, &MainWindow::applyTaskbarEntry);
}

void MainWindow::bringForward() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace tessaloom
