#include "TessaloomApp/Views/Settings/SettingsView.hpp"

#include "TessaloomApp/Model/AppFeatures.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/DesktopSettings.hpp"
#include "TessaloomApp/State/GnomeExtensionAccess.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Settings/ConnectionSection.hpp"
#include "TessaloomApp/Views/Settings/ConnectionWidgets.hpp"
#include "TessaloomApp/Views/Settings/ExcludedAppsView.hpp"
#include "TessaloomApp/Views/Settings/AccessibilityWords.hpp"
#include "TessaloomApp/Views/Settings/ScreenRecordingWords.hpp"
#include "TessaloomApp/Views/Settings/SettingsEdit.hpp"
#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomApp/Desktop/CollectorAccess.hpp"
#include "TessaloomCore/Models/RecordingReach.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

namespace tessaloom {

namespace {

constexpr QColor kOk = Brand::blue;
constexpr QColor kFail{192, 71, 59};
constexpr QColor kTabFill{239, 236, 233};

SectionLabel* heading(const QString& text, QWidget* parent) { return new SectionLabel(text, 26, 4, 8, std::nullopt, parent); }

SettingsSection sectionAt(int index) {
    return index == 1 ? SettingsSection::ai : index == 2 ? SettingsSection::activity : SettingsSection::general;
}
int indexOf(SettingsSection section) {
    return section == SettingsSection::ai ? 1 : section == SettingsSection::activity ? 2 : 0;
}

// The desktop's notification settings, where one is installed; the tile's
// sentence says what to turn on otherwise.
void openNotificationSettings() {
    if (!QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}))
        QProcess::startDetached(QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")});
}

enum Tile { accessibilityTile, screenTile, notificationTile, calendarTile };

}  // namespace

// MARK: permission tile

PermissionTile::PermissionTile(const QString& symbol, const QString& title, QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(18);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setPixmap(SystemSymbol::pixmap(symbol, 14, Brand::ink, SystemSymbol::Weight::regular, devicePixelRatioF()));
    header->addWidget(icon_);
    header->addWidget(settingsLabel(title, "SUIT-Medium", 13, Brand::ink, this));
    header->addStretch();
    statusSymbol_ = new QLabel(this);
    status_ = settingsLabel({}, "SUIT-SemiBold", 11, kOk, this);
    header->addWidget(statusSymbol_);
    header->addWidget(status_);
    column->addLayout(header);
    detail_ = settingsLabel({}, "SUIT-Regular", 11, Brand::tabText, this);
    detail_->setWordWrap(true);
    detail_->setContentsMargins(0, 10, 0, 0);
    column->addWidget(detail_);
    column->addStretch();
    column->addSpacing(12);
    auto* button = new BrandButton(QStringLiteral("허용하기"), BrandButton::Kind::secondary, this);
    button->setAccessibleName(QStringLiteral("허용하기"));
    connect(button, &QAbstractButton::clicked, this, &PermissionTile::requested);
    button_ = button;
    column->addWidget(button_, 0, Qt::AlignLeft);
    setMinimumHeight(116);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void PermissionTile::apply(bool granted, const QString& detail, bool available) {
    granted_ = granted;
    detail_->setText(detail);
    button_->setVisible(!granted && available);
    const QString status = granted ? QStringLiteral("허용됨") : available ? QStringLiteral("꺼짐") : QStringLiteral("쓸 수 없음");
    if (status_->text() == status) return;
    const QColor color = granted ? kOk : kFail;
    status_->setText(status);
    QPalette pal = status_->palette();
    pal.setColor(QPalette::WindowText, color);
    status_->setPalette(pal);
    statusSymbol_->setPixmap(SystemSymbol::pixmap(granted ? QStringLiteral("checkmark.circle.fill")
                                                          : QStringLiteral("exclamationmark.circle.fill"),
                                                  11, color, SystemSymbol::Weight::semibold, devicePixelRatioF()));
    update();
}

void PermissionTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = kFail;
    fill.setAlphaF(0.05f);
    QColor stroke = kFail;
    stroke.setAlphaF(0.25f);
    p.setBrush(granted_ ? Brand::paper : fill);
    p.setPen(QPen(granted_ ? Brand::line : stroke, 1));
    p.drawRoundedRect(r, 10, 10);
}

// MARK: page

SettingsView::SettingsView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), gnome_(new GnomeExtensionAccess(this)) {
    connect(gnome_, &GnomeExtensionAccess::changed, this, &SettingsView::apply);
    QStringList titles{QStringLiteral("일반"), QStringLiteral("AI 연결"), QStringLiteral("활동 로그")};
    tabs_ = new TextTabs(titles, kTabFill, this);
    sections_ = new QStackedWidget(this);
    sections_->addWidget(scrolled(buildGeneral(), 34));
    connection_ = new ConnectionSection(state_, this);
    sections_->addWidget(scrolled(connection_, 64));
    // The activity log fills this page itself, without the white scroll page.
    activitySlot_ = new QWidget(this);
    auto* activity = new QVBoxLayout(activitySlot_);
    activity->setContentsMargins(0, 0, 0, 0);
    sections_->addWidget(activitySlot_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tabs_);
    column->addWidget(sections_, 1);

    connect(tabs_, &TextTabs::selected, this, [this](int index) {
        const SettingsSection section = sectionAt(index);
        if (section == state_.settingsSection) return;
        state_.settingsSection = section;
        emit state_.changed();
    });
    connect(&state_, &AppState::changed, this, &SettingsView::apply);
    connect(&state_.calendar(), &CalendarState::changed, this, &SettingsView::apply);
    apply();
}

SettingsView::~SettingsView() = default;

QString SettingsView::calendarDetail(bool granted, const CalendarFeed::Source* target) {
    if (!granted) return QStringLiteral("꺼져 있어 오늘 일정을 못 보여 주고 일정을 등록하지 못해요.");
    const std::string name = target ? target->title + " · " + target->account : std::string(CalendarState::ombrikTitle);
    return QStringLiteral("오늘 일정을 보여 줘요. 등록할 캘린더: ") + QString::fromStdString(name) +
           QStringLiteral(" (캘린더 탭에서 바꿔요)");
}

QScrollArea* SettingsView::scrolled(QWidget* content, int sidePadding) {
    auto* page = new QWidget;
    auto* padded = new QVBoxLayout(page);
    padded->setContentsMargins(sidePadding, 0, sidePadding, 40);
    padded->setSpacing(0);
    padded->addWidget(content);
    padded->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = scroll->palette();
    pal.setColor(QPalette::Window, Qt::white);
    scroll->setPalette(pal);
    scroll->setAutoFillBackground(true);
    page->setAutoFillBackground(true);
    page->setPalette(pal);
    return scroll;
}

QWidget* SettingsView::buildGeneral() {
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A key the keyring could not read or keep is said here as well, for a
    // change made in this section waits on the keyring just the same.
    keyStorage_ = settingsLabel({}, "SUIT-Regular", 11, kFail, w);
    keyStorage_->setWordWrap(true);
    keyStorage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keyStorage_->setContentsMargins(0, 16, 0, 0);
    keyStorage_->hide();
    column->addWidget(keyStorage_);

    column->addWidget(heading(QStringLiteral("권한"), w));
    column->addWidget(buildPermissions());

    column->addWidget(heading(QStringLiteral("수집"), w));
    auto* collection = new SettingCard(w);
    struct Row {
        QString title, detail;
        bool AppSettings::*field;
    };
    const Row rows[] = {
        {QStringLiteral("화면 텍스트 읽기"), QStringLiteral("텍스트가 부족하면 OCR로 보충해요."), &AppSettings::captureText},
        {QStringLiteral("스크린샷 저장"), QStringLiteral("활성 창만 저장해요. 끄면 화면 내용 기록도 꺼져요."),
         &AppSettings::captureScreenshots},
        {QStringLiteral("화면 내용 기록"), QStringLiteral("대표 화면 이미지를 AI로 보내 화면 기억 카드를 만들어요."),
         &AppSettings::screenCards},
        {QStringLiteral("다운로드 폴더 새 파일 기록"), QStringLiteral("다운로드 파일과 출처 URL을 기록해요."),
         &AppSettings::watchDownloads},
        {QStringLiteral("AI 코딩 도구 대화 읽기"), QStringLiteral("Claude Code와 Codex CLI에 입력한 메시지를 읽어요."),
         &AppSettings::readChatLogs},
        {QStringLiteral("5분마다 자동으로 정리"), QStringLiteral("쌓인 기록을 연결한 AI 계정으로 보내 업무를 정리해요."),
         &AppSettings::batchEnabled},
    };
    auto addSwitch = [&](SettingCard* card, const QString& title, const QString& detail) {
        auto* s = new BrandSwitch(card);
        s->setAccessibleName(title);
        card->addRow(new SettingRow(title, detail, {}, 10, 10, s, card));
        switches_[title] = s;
        return s;
    };
    for (const Row& row : rows) {
        auto* s = addSwitch(collection, row.title, row.detail);
        connect(s, &QAbstractButton::toggled, this, [this, field = row.field](bool on) {
            if (!applying_) changeSettings(state_, [&](AppSettings& settings) { settings.*field = on; });
        });
        // Why the two switches that need pictures are off stands between them.
        if (row.field == &AppSettings::captureScreenshots) {
            picturesNote_ = new InfoLine({}, collection);
            picturesNote_->hide();
            collection->addRow(picturesNote_);
        }
    }
    column->addWidget(collection);
    column->addWidget(new InfoLine(QStringLiteral("자동 정리를 꺼도 ‘지금 정리’를 누르면 기록이 전송돼요."), w));

    excluded_ = new ExcludedAppsView(state_, w);
    column->addWidget(excluded_);
    storageSlot_ = new QWidget(w);
    auto* storage = new QVBoxLayout(storageSlot_);
    storage->setContentsMargins(0, 0, 0, 0);
    storage->setSpacing(0);
    storage->addWidget(new StorageSettingsView(state_, false, storageSlot_));
    column->addWidget(storageSlot_);

    column->addWidget(heading(QStringLiteral("저장 위치"), w));
    auto* folder = new SettingCard(w);
    auto* reveal = new BrandButton(QStringLiteral("파일 관리자에서 보기"), BrandButton::Kind::secondary, folder);
    reveal->setAccessibleName(QStringLiteral("파일 관리자에서 보기"));
    connect(reveal, &QAbstractButton::clicked, this, [this] { state_.files().revealInFileManager(state_.databasePath()); });
    folder->addRow(new SettingRow(QStringLiteral("기록 폴더"), QString::fromStdString(state_.databasePath()), {}, 10, 10,
                                  reveal, folder));
    column->addWidget(folder);

    column->addWidget(heading(QStringLiteral("앱 실행"), w));
    auto* launch = new SettingCard(w);
    auto* taskbar = addSwitch(launch, QStringLiteral("작업 표시줄에 표시"), QStringLiteral("작업 표시줄에 OMBRIK을 표시해요."));
    connect(taskbar, &QAbstractButton::toggled, this, [this](bool on) {
        changeSettings(state_, [&](AppSettings& settings) { settings.showDockIcon = on; });
    });
    auto* login = addSwitch(launch, QStringLiteral("로그인 시 자동 실행"),
                            QStringLiteral("컴퓨터에 로그인하면 트레이에서 시작해요."));
    connect(login, &QAbstractButton::toggled, this, [this](bool on) {
        if (!launchStatusLoaded_) return;
        launchAtLogin_ = on;
        setLaunchAtLogin(on);
    });
    column->addWidget(launch);
    launchError_ = settingsLabel({}, "SUIT-Regular", 11, Brand::text, w);
    launchError_->setWordWrap(true);
    launchError_->setContentsMargins(0, 12, 0, 12);
    launchError_->hide();
    column->addWidget(launchError_);
    return w;
}

QWidget* SettingsView::buildPermissions() {
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    struct Spec {
        const char* symbol;
        QString title;
    };
    std::vector<Spec> specs = {{"hand.raised", QString::fromStdString(Permissions::accessibilityName())},
                               {"camera.viewfinder", QStringLiteral("화면 기록")},
                               {"bell", QStringLiteral("알림")}};
    if (AppFeatures::calendarOn()) specs.push_back({"calendar", QStringLiteral("캘린더")});
    for (std::size_t i = 0; i < specs.size(); ++i) {
        auto* tile = new PermissionTile(QString::fromLatin1(specs[i].symbol), specs[i].title, w);
        connect(tile, &PermissionTile::requested, this, [this, i] { requestPermission(int(i)); });
        row->addWidget(tile, 1, Qt::AlignTop);
        tiles_.push_back(tile);
    }
    column->addLayout(row);
    // Said only where it is true: where the collectors stay with what they
    // have until the program starts again.
    restartHint_ = new InfoLine(QStringLiteral("화면 기록은 허용한 뒤 앱을 다시 실행해 주세요."), w);
    restartHint_->hide();
    column->addWidget(restartHint_);

    // Only the user's press installs or removes the extension.
    gnomeBox_ = new QWidget(w);
    auto* gnome = new QVBoxLayout(gnomeBox_);
    gnome->setContentsMargins(0, 8, 0, 12);
    gnome->setSpacing(0);
    auto* card = new SettingCard(gnomeBox_);
    gnomeSwitch_ = new BrandSwitch(card);
    gnomeSwitch_->setAccessibleName(QStringLiteral("GNOME Shell 확장"));
    connect(gnomeSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        if (on) gnome_->install();
        else gnome_->remove();
    });
    card->addRow(new SettingRow(QStringLiteral("GNOME Shell 확장"),
                                QStringLiteral("GNOME에서 맨 앞의 창을 OMBRIK에 알려 주는 확장이에요."), {}, 10, 10,
                                gnomeSwitch_, card));
    gnome->addWidget(card);
    gnomeNote_ = new InfoLine({}, gnomeBox_);
    gnomeNote_->setWordWrap(true);
    gnome->addWidget(gnomeNote_);
    gnomeBox_->hide();
    column->addWidget(gnomeBox_);
    return w;
}

PermissionTile* SettingsView::tile(int index) const {
    return index >= 0 && index < int(tiles_.size()) ? tiles_[std::size_t(index)] : nullptr;
}

BrandSwitch* SettingsView::switchTitled(const QString& title) const {
    const auto it = switches_.find(title);
    return it == switches_.end() ? nullptr : it->second;
}

void SettingsView::apply() {
    const int index = indexOf(state_.settingsSection);
    tabs_->apply(index);
    sections_->setCurrentIndex(index);
    const bool activity = state_.settingsSection == SettingsSection::activity;
    if (activity && !log_) {
        log_ = new ActivityLogView(state_, false, activitySlot_);
        activitySlot_->layout()->addWidget(log_);
    } else if (!activity && log_) {
        // The log keeps nothing beyond its section: it starts afresh on return.
        activitySlot_->layout()->removeWidget(log_);
        log_->hide();
        log_->deleteLater();
        log_ = nullptr;
    }

    const auto& keyProblem = state_.keyStorageProblem;
    keyStorage_->setVisible(keyProblem.has_value());
    if (keyProblem && keyStorage_->text() != QString::fromStdString(*keyProblem))
        keyStorage_->setText(QString::fromStdString(*keyProblem));

    const AppSettings& s = state_.settings;
    // Where the desktop pictures no window the screenshot and card switches
    // show off and cannot be turned; the user's own choices stay stored and
    // show again once windows can be pictured.
    const bool screen = state_.status.screenRecording;
    const std::pair<const char*, bool> values[] = {
        {"화면 텍스트 읽기", s.captureText},      {"스크린샷 저장", s.captureScreenshots && screen},
        {"화면 내용 기록", s.screenCards && screen}, {"다운로드 폴더 새 파일 기록", s.watchDownloads},
        {"AI 코딩 도구 대화 읽기", s.readChatLogs}, {"5분마다 자동으로 정리", s.batchEnabled},
        {"작업 표시줄에 표시", s.showDockIcon},    {"로그인 시 자동 실행", launchAtLogin_},
    };
    applying_ = true;
    for (const auto& [title, on] : values)
        if (auto* sw = switchTitled(QString::fromUtf8(title)); sw && sw->isChecked() != on) sw->setChecked(on);
    applying_ = false;
    switchTitled(QStringLiteral("스크린샷 저장"))->setEnabled(screen);
    picturesNote_->setVisible(!screen);
    // On GNOME it is the extension, not the desktop, that pictures windows.
    const QString picturesWhy = gnome_->applies()
                                    ? QStringLiteral("OMBRIK 확장이 창을 찍지 않는 동안 스크린샷 저장과 화면 내용 기록을 쓸 수 없어요.")
                                    : QStringLiteral("이 데스크톱에서는 창을 찍을 수 없어 스크린샷 저장과 화면 내용 기록을 쓸 수 없어요.");
    if (picturesNote_->text() != picturesWhy) picturesNote_->setText(picturesWhy);
    // Cards need screenshots; the switch keeps its value while it waits.
    switchTitled(QStringLiteral("화면 내용 기록"))->setEnabled(s.captureScreenshots && screen);
    switchTitled(QStringLiteral("로그인 시 자동 실행"))->setEnabled(launchStatusLoaded_);

    // What is kept and what is not, from what the collectors found here.
    const RecordingReach::Facts facts = state_.recording().recordingFacts();
    const bool accessibility = state_.status.accessibility;
    // Without an accessibility bus a press cannot take: the tile says so
    // before one, as the first-run page does.
    QString accessibilityDetail = QString::fromStdString(RecordingReach::accessibilityDetail(facts));
    const bool bus = state_.permissionGrants.accessibilityBus;
    if (const auto how = AccessibilityWords::howToTurnOn(accessibility, bus); how && !bus)
        accessibilityDetail += QLatin1Char(' ') + *how;
    tiles_[accessibilityTile]->apply(accessibility,
                                     !accessibility && askingAccessibility_ ? QStringLiteral("접근성을 켜는 중…")
                                     : !accessibility && accessibilityFailure_ ? *accessibilityFailure_
                                                                               : accessibilityDetail);
    if (askingAccessibility_ && !accessibility) tiles_[accessibilityTile]->button()->setVisible(false);
    // On GNOME windows are seen through the extension alone: the tile and
    // the extension's row say where it stands.
    const bool gnome = gnome_->applies() && gnome_->status().has_value();
    const GnomeExtensionAccess::Face face = gnome_->face(facts, state_.status.helperAway);
    gnomeBox_->setVisible(gnome_->offered());
    if (gnome_->offered()) {
        const bool on = gnome_->status()->state == Wayland::GnomeExtension::State::enabled;
        if (gnomeSwitch_->isChecked() != on) gnomeSwitch_->setChecked(on);
        gnomeSwitch_->setEnabled(!gnome_->busy());
        // Once installed, what it waits for says enough.
        QString note = gnome_->busy() ? (on ? QStringLiteral("확장을 지우는 중이에요.") : QStringLiteral("확장을 설치하는 중이에요."))
                       : gnome_->installed() && !face.warn.isEmpty() ? face.warn
                       : face.detail + (face.warn.isEmpty() ? QString() : QStringLiteral(" ") + face.warn);
        if (gnome_->failure()) note = *gnome_->failure();
        if (on && !gnome_->busy()) note += QStringLiteral(" 끄면 GNOME이 확장을 멈추고, 확장을 지워요.");
        gnomeNote_->setText(note);
    }
    // Elsewhere a Wayland desktop pictures windows for the collectors or it
    // does not, whatever is asked: the tile says why not and what is kept.
    const auto session = session_.value_or(CollectorAccess::session());
    // What the Shell says of the extension now comes first: the collectors
    // notice a switch turned in GNOME's Extensions only at their next look.
    if (gnome && (!screen || !face.warn.isEmpty())) {
        tiles_[screenTile]->apply(false, face.warn.isEmpty() ? face.detail : face.warn);
        tiles_[screenTile]->button()->setVisible(face.offerInstall && !gnome_->busy());
    } else if (state_.status.helperAway) {
        // Accessibility names the windows meanwhile where it is on.
        const bool named = facts.namer != RecordingReach::Namer::nobody;
        tiles_[screenTile]->apply(false, QStringLiteral("OMBRIK 확장이 멈춘 뒤 다시 답하지 않아 지금은 ") +
                                             (named ? QStringLiteral("스크린샷과 화면 글자가")
                                                    : QStringLiteral("앱, 창 제목, 스크린샷이")) +
                                             QStringLiteral(" 남지 않아요. 확장이 다시 켜지면 바로 이어서 기록해요."));
        tiles_[screenTile]->button()->setVisible(false);
    } else if (!screen && session != CollectorAccess::Session::x11) {
        tiles_[screenTile]->apply(false, ScreenRecordingWords::why(session) + QStringLiteral(". ") +
                                             QString::fromStdString(RecordingReach::insteadOfPictures(facts)),
                                  false);
    } else tiles_[screenTile]->apply(
        screen, screen ? QString::fromStdString(RecordingReach::picturedDetail(facts))
                       : QStringLiteral("꺼져 있어 스크린샷과 화면 카드를 만들지 못해요."));
    restartHint_->setVisible(!screen && ScreenRecordingWords::restartHelps(session, accessibility));
    tiles_[notificationTile]->apply(notificationsOn_,
                                    QStringLiteral("파일 정리 제안을 알려요. 꺼져 있어도 파일 구역에서 볼 수 있어요."));
    // The calendar tile shows what the calendar screen and the tray go by.
    if (auto* calendar = tile(calendarTile)) {
        const CalendarState& calendarState = state_.calendar();
        calendar->apply(calendarState.granted(), calendarDetail(calendarState.granted(), calendarState.target()
                                                                                       ? &*calendarState.target()
                                                                                       : nullptr));
    }
}

void SettingsView::setSession(CollectorAccess::Session session) {
    session_ = session;
    apply();
}

void SettingsView::requestPermission(int index) {
    switch (index) {
    case accessibilityTile:
        askAccessibility();
        break;
    case screenTile:
        // On GNOME the press is the user's yes to the extension; no other
        // session gains capture by asking: this logs why windows cannot be
        // pictured, which takes a connection to the compositor.
        if (gnome_->applies()) gnome_->install();
        else if (!state_.isPreview()) jobs_.start([](std::stop_token) { CollectorAccess::requestScreenRecording(); });
        break;
    case notificationTile:
        openNotificationSettings();
        readDesktop();
        break;
    case calendarTile:
        state_.calendar().requestAccess();
        apply();
        break;
    }
}

// Switching accessibility on waits on the accessibility bus: a worker asks,
// the tile says so meanwhile, and says it when it did not take. Once on, the
// collectors' next look shows it granted.
void SettingsView::askAccessibility() {
    if (state_.isPreview() || askingAccessibility_) return;
    askingAccessibility_ = true;
    accessibilityFailure_.reset();
    apply();
    QPointer<SettingsView> self(this);
    jobs_.start([self](std::stop_token) {
        const auto answer = CollectorAccess::enableAccessibility(true);
        QMetaObject::invokeMethod(self, [self, answer] {
            if (!self) return;
            self->askingAccessibility_ = false;
            self->accessibilityFailure_ = AccessibilityWords::failure(answer);
            self->apply();
        }, Qt::QueuedConnection);
    });
}

// The desktop's answers take a bus round trip each: read off the GUI thread.
void SettingsView::readDesktop() {
    if (state_.isPreview()) return;
    QPointer<SettingsView> self(this);
    jobs_.start([self](std::stop_token) {
        const bool notifications = DesktopSettings::notificationsReach();
        QMetaObject::invokeMethod(self, [self, notifications] {
            if (!self) return;
            self->notificationsOn_ = notifications;
            self->apply();
        }, Qt::QueuedConnection);
    });
}

void SettingsView::setLaunchAtLogin(bool on) {
    if (!DesktopSettings::setLaunchAtLogin(on)) {
        launchError_->hide();
    } else {
        launchError_->setText(QStringLiteral("자동 실행을 바꾸지 못했어요. (") +
                              QString::fromStdString(DesktopSettings::loginItemEntry().string()) +
                              QStringLiteral("에 쓰지 못했어요)"));
        launchError_->show();
    }
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (!state_.isPreview()) {
        state_.connection().refreshCodexStatus();
        gnome_->refresh();
    }
    readDesktop();
    // The switch shows the desktop's state before it acts on changes.
    launchStatusLoaded_ = false;
    launchAtLogin_ = !state_.isPreview() && DesktopSettings::launchAtLogin();
    apply();
    QTimer::singleShot(100, this, [this] {
        if (!isVisible()) return;
        launchStatusLoaded_ = true;
        apply();
    });
}

void SettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    launchStatusLoaded_ = false;
    launchError_->hide();
}

}  // namespace tessaloom
