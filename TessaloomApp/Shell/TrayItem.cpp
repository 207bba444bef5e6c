#include "TessaloomApp/Shell/TrayItem.hpp"

#include "TessaloomApp/Model/AppFeatures.hpp"
#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/MenuBar/MenuBarCalendar.hpp"
#include "TessaloomApp/Views/MenuBar/MenuBarRecordingRow.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QCursor>
#include <QDateTime>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <cmath>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

// A face's height at the panel's width, wrapped lines included. Its nested
// layouts keep what they measured before rows were shown or hidden, until
// the next layout pass, which comes only after the panel was sized: they
// measure afresh here.
int heightAt(QWidget* face, int width) {
    for (QLayout* layout : face->findChildren<QLayout*>()) layout->invalidate();
    const int needed = face->heightForWidth(width);
    return needed >= 0 ? needed : face->sizeHint().height();
}

}  // namespace

TrayPanel::TrayPanel(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), state_(state) {
    setAccessibleName(QStringLiteral("OMBRIK 메뉴"));
    ScreenParts::fill(this, MenuColor::card);
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new MenuBarHeader(this);
    column->addWidget(header_);
    column->addWidget(new MenuLine(this));
    faces_ = new QStackedWidget(this);
    column->addWidget(faces_);
    buildNotReady();
    buildDashboard();
    connect(&state_, &AppState::changed, this, &TrayPanel::apply);
    apply();
}

void TrayPanel::buildNotReady() {
    notReady_ = new QWidget(faces_);
    auto* column = new QVBoxLayout(notReady_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 22, 20, 22);
    body->setSpacing(16);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    notReadySymbol_ = new QLabel(notReady_);
    notReadyMessage_ = PlainLabel::make({}, "SUIT-Medium", 12.5, MenuColor::text, notReady_);
    notReadyMessage_->setWordWrap(true);
    row->addWidget(notReadySymbol_);
    row->addWidget(notReadyMessage_, 1);
    body->addLayout(row);
    notReadyButton_ = new MenuFilledButton({}, {}, 34, notReady_);
    connect(notReadyButton_, &QAbstractButton::clicked, this, &TrayPanel::openMain);
    body->addWidget(notReadyButton_);
    column->addLayout(body);
    // A recording outlives a lost sign-in: it can still be watched and ended
    // here, but no new one starts.
    notReadyRecording_ = recordingRow(false, notReady_);
    auto* recording = new QVBoxLayout;
    recording->setContentsMargins(18, 0, 18, 14);
    recording->addWidget(notReadyRecording_);
    column->addLayout(recording);
    column->addWidget(new MenuLine(notReady_));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(8, 5, 8, 5);
    footer->addStretch(1);
    footer->addWidget(quitButton(notReady_));
    column->addLayout(footer);
    faces_->addWidget(notReady_);
}

void TrayPanel::buildDashboard() {
    dashboard_ = new QWidget(faces_);
    auto* column = new QVBoxLayout(dashboard_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* area = new QHBoxLayout;
    area->setSpacing(0);
    auto* left = new QVBoxLayout;
    left->setContentsMargins(16, 2, 16, 16);
    left->setSpacing(0);
    pill_ = new MenuConnectionPill(dashboard_);
    left->addWidget(pill_, 0, Qt::AlignLeft);
    usage_ = new QWidget(dashboard_);
    auto* bars = new QVBoxLayout(usage_);
    bars->setContentsMargins(0, 12, 0, 0);
    bars->setSpacing(12);
    for (auto*& bar : usageBars_) {
        bar = new MenuUsageBar(usage_);
        bars->addWidget(bar);
    }
    left->addWidget(usage_);
    left->addSpacing(14);
    left->addStretch(1);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(0);
    auto tile = [&](const QString& name, QLabel*& value, int width) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(PlainLabel::make(name, "SUIT-Regular", 10.5, MenuColor::gray, dashboard_));
        value = PlainLabel::make({}, "SUIT-Medium", 30, MenuColor::text, dashboard_);
        value->setAccessibleName(name);
        box->addWidget(value);
        auto* holder = new QWidget(dashboard_);
        holder->setLayout(box);
        box->setContentsMargins(0, 0, 0, 0);
        if (width) holder->setFixedWidth(width);
        tiles->addWidget(holder);
    };
    tile(QStringLiteral("오늘 기록"), today_, 124);
    tile(QStringLiteral("정리 대기"), pending_, 0);
    tiles->addStretch(1);
    left->addLayout(tiles);
    // What keeps the record from being whole: failing batches, the display,
    // a keyring that would not open.
    notice_ = PlainLabel::make({}, "SUIT-Regular", 11.5, MenuColor::warnText, dashboard_);
    notice_->setWordWrap(true);
    notice_->setAccessibleName(QStringLiteral("알림"));
    left->addSpacing(10);
    left->addWidget(notice_);
    permissionRow_ = new MenuAlertRow(QStringLiteral("exclamationmark.circle"),
                                      QStringLiteral("권한이 빠져 있어 일부만 기록해요"), dashboard_);
    fileRow_ = new MenuAlertRow(QStringLiteral("doc"), QStringLiteral("파일 정리 제안"), dashboard_);
    connect(permissionRow_, &QAbstractButton::clicked, this, [this] { openAt(MainTab::settings); });
    connect(fileRow_, &QAbstractButton::clicked, this, [this] { openAt(MainTab::records); });
    left->addSpacing(14);
    left->addWidget(permissionRow_);
    // Desktop notification servers have no permission to refuse: the row
    // says no server answered, so suggestions are not announced.
    notificationRow_ = new MenuAlertRow(QStringLiteral("bell.slash"), QStringLiteral("알림 꺼짐"), dashboard_);
    connect(notificationRow_, &QAbstractButton::clicked, this, [this] { openAt(MainTab::settings); });
    left->addSpacing(6);
    left->addWidget(notificationRow_);
    left->addSpacing(6);
    left->addWidget(fileRow_);
    auto* leftBox = new QWidget(dashboard_);
    leftBox->setLayout(left);
    leftBox->setFixedWidth(280);
    area->addWidget(leftBox);
    auto* divider = new QWidget(dashboard_);
    divider->setFixedWidth(1);
    ScreenParts::fill(divider, MenuColor::line);
    area->addWidget(divider);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(16, 2, 16, 16);
    right->setSpacing(0);
    right->addSpacing(2);
    right->addWidget(PlainLabel::make(QStringLiteral("최근 업무"), "SUIT-Regular", 10.5, MenuColor::gray, dashboard_));
    recent_ = new QWidget(dashboard_);
    auto* rows = new QVBoxLayout(recent_);
    rows->setContentsMargins(0, 10, 0, 0);
    rows->setSpacing(10);
    for (auto*& row : recentRows_) {
        row = new MenuRecentTask(recent_);
        rows->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, row] { resume(row->property("taskId").toLongLong()); });
    }
    right->addWidget(recent_);
    noTasks_ = PlainLabel::make(QStringLiteral("아직 정리된 업무가 없어요"), "SUIT-Regular", 12, MenuColor::gray, dashboard_);
    noTasks_->setContentsMargins(0, 14, 0, 0);
    right->addWidget(noTasks_);
    right->addSpacing(10);
    right->addStretch(1);
    recording_ = recordingRow(true, dashboard_);
    right->addWidget(recording_);
    auto* rightBox = new QWidget(dashboard_);
    rightBox->setLayout(right);
    area->addWidget(rightBox, 1);
    auto* areaBox = new QWidget(dashboard_);
    areaBox->setLayout(area);
    area->setContentsMargins(0, 0, 0, 0);
    areaBox->setMinimumHeight(232);
    column->addWidget(areaBox);
    column->addWidget(new MenuLine(dashboard_));
    if (AppFeatures::calendarOn()) {
        auto* calendar = new MenuBarCalendar(state_.calendar(), state_.database(), dashboard_);
        connect(calendar, &MenuBarCalendar::resized, this, [this] {
            apply();
            if (isVisible()) adjustSize();
        });
        column->addWidget(calendar);
        column->addWidget(new MenuLine(dashboard_));
    }

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 12, 16, 12);
    bottom->setSpacing(0);
    organize_ = new MenuFilledButton(QStringLiteral("지금 정리"), QStringLiteral("arrow.clockwise"), 38, dashboard_);
    organize_->setFixedWidth(190);
    connect(organize_, &QAbstractButton::clicked, this, [this] { state_.runBatch(true); });
    pause_ = new MenuTextButton({}, {}, dashboard_);
    connect(pause_, &QAbstractButton::clicked, this, [this] { state_.togglePause(); });
    auto* open = new MenuTextButton(QStringLiteral("macwindow"), QStringLiteral("앱 열기"), dashboard_);
    connect(open, &QAbstractButton::clicked, this, &TrayPanel::openMain);
    auto* quit = quitButton(dashboard_);
    bottom->addWidget(organize_);
    bottom->addStretch(1);
    bottom->addWidget(pause_);
    bottom->addWidget(open);
    bottom->addWidget(quit);
    column->addLayout(bottom);
    faces_->addWidget(dashboard_);
}

MenuBarMode TrayPanel::mode() const {
    const CollectorStatus& s = state_.status;
    return MenuBarModel::mode(state_.phase, state_.startupError.has_value(), s.paused, s.running, s.accessibility,
                              s.screenRecording);
}

QString TrayPanel::headerStatus() const { return header_->status(); }

void TrayPanel::apply() {
    const MenuBarMode m = mode();
    if (m == MenuBarMode::notReady) {
        const bool connect = state_.phase == AppPhase::login && !state_.startupError;
        header_->apply(connect ? QStringLiteral("연결 안 됨") : QStringLiteral("준비 전"), MenuColor::idle);
        notReadySymbol_->setPixmap(SystemSymbol::pixmap(connect ? QStringLiteral("link") : QStringLiteral("info.circle"), 13,
                                                        MenuColor::sub));
        QString message = connect ? QStringLiteral("기록을 정리하려면 AI를 연결해요")
                                  : QString::fromStdString(
                                        MenuBarModel::notReadyMessage(state_.phase, state_.startupError.has_value()));
        // A key the keyring would not give reads as no connection: say so.
        if (state_.keyStorageProblem) message += "\n" + QString::fromStdString(*state_.keyStorageProblem);
        notReadyMessage_->setText(message);
        notReadyButton_->apply(connect ? QStringLiteral("AI 연결하기") : QStringLiteral("시작하기"));
        applyRecording(notReadyRecording_);
        faces_->setCurrentWidget(notReady_);
        faces_->setFixedHeight(heightAt(notReady_, width()));
        return;
    }
    const CollectorStatus& s = state_.status;
    if (state_.recording().activeRecording) header_->apply(QStringLiteral("녹음 중"), MenuColor::rec);
    else if (m == MenuBarMode::permissionMissing) header_->apply(QStringLiteral("일부만 수집"), MenuColor::amber);
    else if (m == MenuBarMode::paused) header_->apply(QStringLiteral("일시정지됨"), MenuColor::idle);
    else if (s.idle) header_->apply(QStringLiteral("자리 비움"), MenuColor::idle);
    else if (s.running) header_->apply(QStringLiteral("기록 중"), MenuColor::green);
    else header_->apply(QStringLiteral("시작하는 중"), MenuColor::idle);
    today_->setText(QString::number(std::max<std::int64_t>(state_.todayCount, 0)));
    pending_->setText(QString::number(std::max<std::int64_t>(state_.pendingCount, 0)));
    permissionRow_->setVisible(m == MenuBarMode::permissionMissing);
    notificationRow_->setVisible(state_.notificationsDenied);
    QStringList notices;
    if (state_.batchFailure) notices << QStringLiteral("정리 실패: ") + *state_.batchFailure;
    if (s.displayProblem) notices << QString::fromStdString(*s.displayProblem);
    if (state_.keyStorageProblem) notices << QString::fromStdString(*state_.keyStorageProblem);
    notice_->setText(notices.join('\n'));
    // The label is named for what it is; its words reach a screen reader as
    // its description, which a label's name would otherwise hide.
    notice_->setAccessibleDescription(notice_->text());
    notice_->setVisible(!notices.isEmpty());
    const int files = state_.files().pendingFileSuggestions();
    fileRow_->setCount(files);
    fileRow_->setVisible(files >= 1);
    organize_->apply(state_.batchRunning ? QStringLiteral("정리하는 중…") : QStringLiteral("지금 정리"));
    organize_->setEnabled(!state_.batchRunning);
    pause_->apply(s.paused ? QStringLiteral("play") : QStringLiteral("pause"),
                  s.paused ? QStringLiteral("다시 시작") : QStringLiteral("일시정지"));
    applyConnection();
    applyRecent();
    applyRecording(recording_);
    faces_->setCurrentWidget(dashboard_);
    faces_->setFixedHeight(heightAt(dashboard_, width()));
}

void TrayPanel::applyConnection() {
    const auto pill = MenuBarModel::connection(state_.settings.llmProvider, state_.connection().codexStatus.loggedIn,
                                               state_.connection().codexStatus.plan);
    pill_->apply(QString::fromStdString(pill.label), pill.live);
    const bool usage = state_.connection().codexUsage && state_.settings.llmProvider == "codex";
    usage_->setVisible(usage);
    if (!usage) return;
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const std::optional<CodexUsage::Window> windows[2] = {state_.connection().codexUsage->primary,
                                                          state_.connection().codexUsage->secondary};
    int used = 0;
    for (const auto& w : windows) {
        if (!w) continue;
        MenuUsageBar* bar = usageBars_[used++];
        bar->apply(QString::fromStdString(MenuBarModel::usageTitle(w->windowSeconds, w->label())),
                   QString::fromStdString(MenuBarModel::resetHint(w->resetAt, now).value_or("")),
                   QString::fromStdString(MenuBarModel::usagePercent(w->usedPercent)),
                   MenuBarModel::usageFraction(w->usedPercent));
        bar->show();
    }
    for (int i = used; i < 2; ++i) usageBars_[i]->hide();
}

void TrayPanel::applyRecent() {
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const std::size_t shown = std::min<std::size_t>(state_.tasks().taskList.size(), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        MenuRecentTask* row = recentRows_[i];
        row->setVisible(i < shown);
        if (i >= shown) continue;
        const TaskSummary& task = state_.tasks().taskList[i];
        row->setProperty("taskId", QVariant::fromValue<qlonglong>(task.id));
        row->apply(QString::fromStdString(task.title), QString::fromStdString(MenuBarModel::activityTime(task.lastActive, now)));
    }
    recent_->setVisible(shown > 0);
    noTasks_->setText(state_.tasks().taskListLoading() ? QString::fromUtf8(TaskState::kListLoading)
                                                       : QStringLiteral("아직 정리된 업무가 없어요"));
    noTasks_->setVisible(shown == 0);
}

void TrayPanel::resume(std::int64_t taskId) {
    // The main window comes up with the resume sheet only when there is
    // something to reopen; the panel then steps aside.
    const auto before = state_.tasks().resumeRequest ? std::optional(state_.tasks().resumeRequest->id) : std::nullopt;
    state_.tasks().prepareResumeTask(taskId);
    if (state_.tasks().resumeRequest && std::optional(state_.tasks().resumeRequest->id) != before) hide();
}

MenuBarRecordingRow* TrayPanel::recordingRow(bool allowStart, QWidget* parent) {
    auto* row = new MenuBarRecordingRow(allowStart, parent);
    connect(row, &MenuBarRecordingRow::startRequested, this, [this] { state_.recording().startRecording(); });
    // A press after the recording ended meanwhile finds nothing to close.
    connect(row, &MenuBarRecordingRow::finishRequested, this, [this] { state_.recording().stopRecording(); });
    connect(row, &MenuBarRecordingRow::settingsRequested, this, [this] { state_.recording().openProblemSettings(); });
    return row;
}

void TrayPanel::applyRecording(MenuBarRecordingRow* row) {
    const RecordingState& recording = state_.recording();
    row->apply(recording.recordingProblem, recording.recordingWork,
               recording.activeRecording ? std::optional(recording.activeRecording->startedAt) : std::nullopt);
}

QAbstractButton* TrayPanel::quitButton(QWidget* parent) {
    auto* quit = new MenuTextButton(QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("종료"), parent);
    connect(quit, &QAbstractButton::clicked, this, &TrayPanel::quitRequested);
    return quit;
}

void TrayPanel::openMain() {
    hide();
    emit openRequested();
}

void TrayPanel::openAt(MainTab tab) {
    // The section first: choosing the tab publishes both.
    if (tab == MainTab::records) state_.recordsSection = RecordsSection::files;
    if (tab == MainTab::settings) state_.settingsSection = SettingsSection::general;
    state_.selectTab(tab);
    openMain();
}

void TrayPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The recent tasks come from the task list, which the window's tasks
    // page may not have read yet.
    if (!state_.tasks().taskListRead) state_.tasks().refreshTasks();
}

void TrayPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

TrayItem::TrayItem(AppState& state, QObject* parent)
    : QObject(parent), state_(state), tray_(new QSystemTrayIcon(this)), panel_(new TrayPanel(state)) {
    tray_->setToolTip("OMBRIK");
    // Desktops that show tray menus only on the right button still reach the
    // two actions.
    auto* menu = new QMenu();
    menu->addAction(QStringLiteral("창 열기"), this, &TrayItem::openRequested);
    menu->addAction(QStringLiteral("종료"), this, &TrayItem::quitRequested);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) togglePanel();
    });
    connect(panel_, &TrayPanel::openRequested, this, &TrayItem::openRequested);
    connect(panel_, &TrayPanel::quitRequested, this, &TrayItem::quitRequested);
    connect(&state_, &AppState::changed, this, &TrayItem::apply);
    apply();
    state_.openTrayPanel = [this] {
        if (!panel_->isVisible()) togglePanel();
    };
}

TrayItem::~TrayItem() {
    state_.openTrayPanel = nullptr;
    delete tray_->contextMenu();
    delete panel_;
}

bool TrayItem::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayItem::show() { tray_->show(); }

namespace {

// The mark as a panel shows it, whatever the panel's colour: the shape
// (the alpha of `shape`) in the brand's middle tone, which stands out from
// black and from white alike, inside a thin light rim that outlines it on a
// dark panel.
QImage twoTone(const QImage& shape) {
    QImage tinted(shape.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter t(&tinted);
    t.drawImage(0, 0, shape);
    t.setCompositionMode(QPainter::CompositionMode_SourceIn);
    t.fillRect(tinted.rect(), Brand::accent);
    t.end();
    QImage rim(shape.size(), QImage::Format_ARGB32_Premultiplied);
    rim.fill(Qt::transparent);
    QPainter r(&rim);
    constexpr double reach = 1.5;
    for (int i = 0; i < 16; ++i) {
        const double a = i * M_PI / 8;
        r.drawImage(QPointF(reach * std::cos(a), reach * std::sin(a)), shape);
    }
    r.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QColor light(Qt::white);
    light.setAlphaF(0.9f);
    r.fillRect(rim.rect(), light);
    r.setCompositionMode(QPainter::CompositionMode_SourceOver);
    r.drawImage(0, 0, tinted);
    return rim;
}

}  // namespace

QImage TrayItem::icon(bool paused, bool recording, bool tidying) {
    const int side = 44;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QImage& body = Brand::menubarBody().isNull() ? Brand::iconBody() : Brand::menubarBody();
    if (paused || body.isNull()) {
        QPixmap pause = SystemSymbol::pixmap("pause.fill", 16, Brand::ink, SystemSymbol::Weight::regular, 2);
        if (!pause.isNull()) {
            QPainter p(&image);
            p.drawPixmap(QRect((side - 32) / 2, (side - 32) / 2, 32, 32), pause);
        }
        return twoTone(image);
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRect(0, 0, side, side), body);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    const bool menubar = !Brand::menubarBody().isNull();
    struct Mark { double x, y, angle; };
    const Mark all[2] = {menubar ? Mark{0.4038, 0.5068, -17} : Mark{0.404, 0.34, 0},
                         menubar ? Mark{0.6071, 0.4599, -17} : Mark{0.596, 0.34, 0}};
    double w, h;
    if (recording) w = menubar ? 0.1428 : 0.15, h = menubar ? 0.1428 : 0.15;
    else if (tidying) w = menubar ? 0.153 : 0.15, h = menubar ? 0.051 : 0.05;
    else w = menubar ? 0.102 : 0.09, h = menubar ? 0.204 : 0.2;
    for (const Mark& m : all) {
        p.save();
        // Marks are placed with y measured from the bottom edge.
        p.translate(m.x * side, side - m.y * side);
        p.rotate(-m.angle);
        const QRectF r(-w * side / 2, -h * side / 2, w * side, h * side);
        const double radius = std::min(r.width(), r.height()) / 2;
        p.drawRoundedRect(r, radius, radius);
        p.restore();
    }
    p.end();
    return twoTone(image);
}

void TrayItem::apply() {
    tray_->setToolTip(state_.batchFailure ? QStringLiteral("OMBRIK · 정리 실패: ") + *state_.batchFailure
                                          : QStringLiteral("OMBRIK"));
    tray_->setIcon(QIcon(QPixmap::fromImage(icon(state_.status.paused, state_.recording().activeRecording.has_value(), state_.batchRunning))));
}

void TrayItem::togglePanel() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    panel_->apply();
    place(panel_, tray_->geometry());
}

void TrayItem::place(QWidget* panel, QRect anchor) {
    panel->adjustSize();
    if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    QPoint at(anchor.center().x() - panel->width() / 2, anchor.bottom() + 4);
    if (at.y() + panel->height() > area.bottom()) at.setY(anchor.top() - panel->height() - 4);
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - panel->width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - panel->height())));
    panel->move(at);
    panel->show();
    panel->activateWindow();
}

}  // namespace tessaloom
