#include "TessaloomApp/Shell/OnboardingSheet.hpp"

#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Shell/DesktopGrants.hpp"
#include "TessaloomApp/Shell/ShellLabel.hpp"
#include "TessaloomApp/Views/Brand.hpp"
#include "TessaloomApp/Views/BrandButton.hpp"
#include "TessaloomCollectors/Permissions.hpp"
#include "TessaloomCore/LLM/ZulClient.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Support/SecretText.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace tessaloom {
namespace {

// The sheet's own palette.
namespace OB {
inline constexpr QColor bg{250, 248, 245};
inline constexpr QColor border{232, 226, 220};
inline constexpr QColor brown{128, 92, 66};
inline constexpr QColor chip{240, 234, 228};
inline constexpr QColor ok{61, 155, 107};
inline constexpr QColor warn{190, 94, 60};
}  // namespace OB

QLabel* text(const QString& t, const QString& face, qreal size, const QColor& color, QWidget* parent,
             bool wrap = false) {
    auto* l = ShellLabel::make(t, face, size, color, parent);
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(wrap);
    return l;
}

QVBoxLayout* page(QWidget* w, int spacing) {
    auto* column = new QVBoxLayout(w);
    column->setSpacing(spacing);
    column->setContentsMargins(56, 24, 56, 24);
    column->addStretch();
    return column;
}

void heading(QVBoxLayout* column, QWidget* parent, const QString& title, const QString& subtitle) {
    auto* box = new QVBoxLayout;
    box->setSpacing(10);
    box->addWidget(text(title, "SUIT-Bold", 30, Brand::ink, parent));
    box->addWidget(text(subtitle, "SUIT-Regular", 15, Brand::gray, parent, true));
    column->addLayout(box);
}

// A white card with rounded corners that a whole click chooses.
class MethodTile : public QAbstractButton {
public:
    MethodTile(const QString& title, const QString& detail, const QImage& art, QWidget* parent)
        : QAbstractButton(parent), title_(title), detail_(detail), art_(art) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        setFixedSize(300, 220);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(underMouse() ? OB::brown : OB::border, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
        const QRect artBox(width() / 2 - 36, 34, 72, 72);
        if (!art_.isNull()) {
            p.drawImage(artBox, art_);
        } else {
            p.setPen(QPen(OB::brown, 5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Two links of a chain: the key joins the user's own server.
            p.drawRoundedRect(QRectF(artBox.left() + 6, artBox.top() + 24, 36, 24), 12, 12);
            p.drawRoundedRect(QRectF(artBox.left() + 30, artBox.top() + 24, 36, 24), 12, 12);
        }
        p.setPen(Brand::ink);
        p.setFont(BrandFonts::face("SUIT-SemiBold", 18));
        p.drawText(QRect(0, 124, width(), 28), Qt::AlignHCenter, title_);
        p.setPen(Brand::gray);
        p.setFont(BrandFonts::face("SUIT-Regular", 13));
        p.drawText(QRect(12, 158, width() - 24, 40), Qt::AlignHCenter | Qt::TextWordWrap, detail_);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QString title_, detail_;
    QImage art_;
};

QLineEdit* field(const QString& placeholder, bool secret, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setFont(BrandFonts::face("SUIT-Regular", 15));
    f->setMinimumHeight(56);
    f->setTextMargins(16, 0, 16, 0);
    f->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid rgb(232,226,220); border-radius: 18px; }"));
    if (secret) f->setEchoMode(QLineEdit::Password);
    return f;
}

void labeled(QVBoxLayout* column, QWidget* parent, const QString& caption, QWidget* f) {
    auto* box = new QVBoxLayout;
    box->setSpacing(8);
    auto* c = text(caption, "SUIT-Medium", 14, Brand::gray, parent);
    c->setAlignment(Qt::AlignLeft);
    box->addWidget(c);
    box->addWidget(f);
    column->addLayout(box);
}

QString trimmedSpacesAndTabs(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.mid(a, b - a);
}

bool readableFolder(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) && ::access(p.c_str(), R_OK | X_OK) == 0;
}

}  // namespace

OnboardingSheet::Method OnboardingSheet::methodFromRaw(const char* raw) {
    if (!raw) return Method::choose;
    const std::string_view v(raw);
    if (v == "chatgpt") return Method::chatgpt;
    if (v == "apikey") return Method::apiKey;
    if (v == "judge") return Method::judge;
    if (v == "zul") return Method::judgeZul;
    return Method::choose;
}

OnboardingSheet::Method OnboardingSheet::initialMethod() {
    static const Method method = methodFromRaw(std::getenv("TESSALOOM_ONBOARDING"));
    return method;
}

OnboardingSheet::OnboardingSheet(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), method_(initialMethod()) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, OB::bg);
    setPalette(p);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    pages_ = new QStackedWidget;
    pages_->setAutoFillBackground(false);
    for (QWidget* w : {buildChoose(), buildChatGPT(), buildAPIKey(), buildJudge(), buildJudgeZul(), buildPermissions()})
        pages_->addWidget(w);
    scroll->setWidget(pages_);
    outer->addWidget(scroll, 1);

    bar_ = new QWidget(this);
    bar_->setFixedHeight(76);
    barLayout_ = new QHBoxLayout(bar_);
    barLayout_->setContentsMargins(40, 0, 40, 0);
    barLayout_->setSpacing(12);
    outer->addWidget(bar_);

    poll_ = new QTimer(this);
    poll_->setInterval(1000);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (!loginHalf()) refreshGrants();
    });
    poll_->start();
    connect(&state_, &AppState::changed, this, &OnboardingSheet::apply);
    refreshGrants();
    apply();
}

OnboardingSheet::~OnboardingSheet() {
    judgeWorker_.request_stop();
}

bool OnboardingSheet::loginHalf() const {
    return !state_.onboardingStep || *state_.onboardingStep == OnboardingStep::login;
}

bool OnboardingSheet::apiKeyReady() const {
    return !trimmedSpacesAndTabs(apiURL_->text()).isEmpty() && !trimmedSpacesAndTabs(apiModel_->text()).isEmpty();
}

void OnboardingSheet::setMethod(Method method) {
    method_ = method;
    apply();
}

// MARK: pages

QWidget* OnboardingSheet::buildChoose() {
    auto* w = new QWidget;
    auto* column = page(w, 40);
    heading(column, w, QStringLiteral("AI를 하나 연결해요"), QStringLiteral("기록을 업무별로 정리해 줄 AI예요."));
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    row->addStretch();
    auto* chatgpt = new MethodTile(QStringLiteral("ChatGPT 계정"), QStringLiteral("쓰던 ChatGPT 구독으로 연결해요"),
                                   Brand::openAIMark(), w);
    auto* key = new MethodTile(QStringLiteral("API 키"), QStringLiteral("가진 키를 붙여 넣어요"), QImage(), w);
    connect(chatgpt, &QAbstractButton::clicked, this, &OnboardingSheet::chooseChatGPT);
    connect(key, &QAbstractButton::clicked, this, [this] {
        notice_.reset();
        setMethod(Method::apiKey);
    });
    row->addWidget(chatgpt);
    row->addWidget(key);
    row->addStretch();
    column->addLayout(row);
    auto* notes = new QVBoxLayout;
    notes->setSpacing(10);
    notes->addWidget(text(QStringLiteral("기록 원본은 이 컴퓨터에만 있어요. 정리할 때만 필요한 내용을 고른 AI로 보내요."),
                          "SUIT-Regular", 13, Brand::gray, w, true));
    alreadyConnected_ = text(QStringLiteral("이미 연결돼 있어요. 바꾸지 않으면 오른쪽 아래 다음으로 넘어가요."),
                             "SUIT-Medium", 13, OB::ok, w, true);
    notes->addWidget(alreadyConnected_);
    column->addLayout(notes);
    column->addStretch();
    return w;
}

QWidget* OnboardingSheet::buildChatGPT() {
    auto* w = new QWidget;
    auto* column = page(w, 32);
    heading(column, w, QStringLiteral("ChatGPT 계정으로 연결해요"),
            QStringLiteral("Plus, Pro 등 쓰고 있는 구독 그대로 써요. 아래 코드만 넣으면 돼요."));
    auto* card = new QWidget(w);
    card->setFixedWidth(394);
    card->setObjectName("codeCard");
    card->setStyleSheet(QStringLiteral("#codeCard { background: white; border-radius: 22px; }"));
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(24, 22, 24, 24);
    c->setSpacing(0);
    c->addWidget(text(QStringLiteral("기기 코드"), "SUIT-Regular", 13, Brand::gray, card));
    c->addSpacing(14);
    codeWaiting_ = text(QStringLiteral("코드를 받고 있어요…"), "SUIT-Regular", 15, Brand::gray, card);
    codeWaiting_->setFixedHeight(64);
    codeWaiting_->setAlignment(Qt::AlignCenter);
    code_ = text({}, "SUIT-Bold", 38, OB::brown, card);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    c->addWidget(codeWaiting_);
    c->addWidget(code_);
    c->addSpacing(16);
    auto* copy = new BrandButton(QStringLiteral("복사"), BrandButton::Kind::secondary, card);
    copy->setFont(BrandFonts::face("SUIT-Medium", 13));
    connect(copy, &QAbstractButton::clicked, this, [this] { state_.copyDeviceCode(); });
    copy_ = copy;
    c->addWidget(copy, 0, Qt::AlignHCenter);
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addWidget(text(QStringLiteral("1 ChatGPT 열기   →   2 코드 넣기   →   3 연결 확인"), "SUIT-Medium", 13,
                           Brand::tabText, w));
    chatgptMessage_ = text({}, "SUIT-Regular", 13, OB::warn, w, true);
    chatgptMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chatgptMessage_->setFixedWidth(560);
    column->addWidget(chatgptMessage_, 0, Qt::AlignHCenter);
    column->addStretch();
    return w;
}

QWidget* OnboardingSheet::buildAPIKey() {
    auto* w = new QWidget;
    auto* column = page(w, 26);
    heading(column, w, QStringLiteral("API 키로 연결해요"), QStringLiteral("OpenAI 방식으로 쓰는 서버면 돼요."));
    apiURL_ = field(QStringLiteral("https://api.openai.com/v1"), false, w);
    apiModel_ = field(QStringLiteral("예: gpt-6.1-sol"), false, w);
    apiKey_ = field(QStringLiteral("여기에 붙여 넣기"), true, w);
    auto* box = new QWidget(w);
    box->setMaximumWidth(936);
    auto* fields = new QVBoxLayout(box);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(18);
    labeled(fields, w, QStringLiteral("서버 주소"), apiURL_);
    labeled(fields, w, QStringLiteral("모델"), apiModel_);
    labeled(fields, w, QStringLiteral("API 키"), apiKey_);
    column->addWidget(box);
    for (QLineEdit* f : {apiURL_, apiModel_}) connect(f, &QLineEdit::textChanged, this, &OnboardingSheet::rebuildBar);
    apiResult_ = text({}, "SUIT-Regular", 13, OB::warn, w, true);
    apiResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(apiResult_);
    column->addStretch();
    return w;
}

QWidget* OnboardingSheet::buildJudge() {
    auto* w = new QWidget;
    auto* column = page(w, 40);
    heading(column, w, QStringLiteral("판단 모델을 골라요"),
            QStringLiteral("업무를 고를 때만 쓰는 Zul예요. 안 쓰면 정리 모델이 판단해요."));
    auto* tile = new MethodTile(QStringLiteral("Zul API"), QStringLiteral("Zul 키를 붙여 넣어요"), Brand::iconBody(), w);
    connect(tile, &QAbstractButton::clicked, this, [this] {
        notice_.reset();
        setMethod(Method::judgeZul);
    });
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addWidget(text(QStringLiteral("판단 모델은 나중에 설정에서 켜고 끌 수 있어요."), "SUIT-Regular", 13, Brand::gray, w));
    column->addStretch();
    return w;
}

QWidget* OnboardingSheet::buildJudgeZul() {
    auto* w = new QWidget;
    auto* column = page(w, 26);
    heading(column, w, QStringLiteral("Zul API로 연결해요"), QStringLiteral("Zul 사이트에서 받은 키를 붙여 넣으면 돼요."));
    zulKey_ = field(QStringLiteral("여기에 붙여 넣기"), true, w);
    connect(zulKey_, &QLineEdit::textChanged, this, &OnboardingSheet::rebuildBar);
    auto* box = new QWidget(w);
    box->setMaximumWidth(936);
    auto* fields = new QVBoxLayout(box);
    fields->setContentsMargins(0, 0, 0, 0);
    labeled(fields, w, QStringLiteral("Zul API 키"), zulKey_);
    column->addWidget(box);
    zulResult_ = text({}, "SUIT-Regular", 13, OB::warn, w, true);
    zulResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(zulResult_);
    column->addStretch();
    return w;
}

QWidget* OnboardingSheet::buildPermissions() {
    auto* w = new QWidget;
    auto* column = page(w, 28);
    heading(column, w, QStringLiteral("기록에 필요한 권한이에요"),
            QStringLiteral("켜 둔 것만 기록해요. 나중에 설정에서 바꿀 수 있어요."));
    auto tile = [&](const QString& title, const QString& detail, QLabel*& state, QPushButton** action = nullptr,
                    const QString& actionText = {}) {
        auto* row = new QWidget(w);
        row->setObjectName("permTile");
        row->setStyleSheet(QStringLiteral("#permTile { background: white; border-radius: 18px; }"));
        row->setFixedWidth(600);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(20, 14, 20, 14);
        auto* texts = new QVBoxLayout;
        auto* t = text(title, "SUIT-SemiBold", 15, Brand::ink, row);
        t->setAlignment(Qt::AlignLeft);
        auto* d = text(detail, "SUIT-Regular", 12, Brand::gray, row, true);
        d->setAlignment(Qt::AlignLeft);
        texts->addWidget(t);
        texts->addWidget(d);
        h->addLayout(texts, 1);
        state = text({}, "SUIT-Medium", 13, OB::ok, row);
        h->addWidget(state);
        if (action) {
            *action = new QPushButton(actionText, row);
            h->addWidget(*action);
        }
        column->addWidget(row, 0, Qt::AlignHCenter);
    };
    tile(QStringLiteral("접근성"), QStringLiteral("창 주소와 문서, 화면 텍스트를 읽어요 (AT-SPI)."), accessibilityState_);
    tile(QStringLiteral("창과 화면"), QStringLiteral("창 제목과 스크린샷은 X11 세션에서만 볼 수 있어요."), displayState_);
    tile(QStringLiteral("다운로드 폴더"), QStringLiteral("받은 파일을 기록에 남겨요."), downloadsState_);
    tile(QStringLiteral("코딩 도우미 기록"), QStringLiteral("Claude Code와 Codex의 세션 기록을 읽어요."), codingLogsState_);
    tile(QStringLiteral("로그인할 때 시작"), QStringLiteral("컴퓨터를 켜면 기록도 이어서 시작해요."), loginItemState_);
    tile(QStringLiteral("알림"), QStringLiteral("정리가 끝나면 알려요."), notificationsState_);
    tile(QStringLiteral("마이크"), QStringLiteral("트레이에서 녹음해요."), microphoneState_, &microphoneAction_,
         QStringLiteral("설정 열기"));
    tile(QStringLiteral("비밀 저장소"), QStringLiteral("API 키를 키링에 안전하게 보관해요."), secretsState_, &secretsAction_,
         QStringLiteral("켜기"));
    connect(microphoneAction_, &QPushButton::clicked, this, [this] {
        // Linux has no microphone prompt: the sound settings are where an input is chosen.
        Permissions::openSettings(Permissions::Pane::microphone);
        refreshGrants();
    });
    connect(secretsAction_, &QPushButton::clicked, this, [this] {
        DesktopGrants::startSecretService();
        refreshGrants();
    });
    column->addStretch();
    return w;
}

// MARK: following the app state

void OnboardingSheet::refreshGrants() {
    const PermissionGrants grants{Permissions::accessibility(false), Permissions::screenRecording()};
    notificationsOn_ = DesktopGrants::notifications();
    microphoneOn_ = DesktopGrants::microphone();
    secretsOn_ = DesktopGrants::secretService();
    if (grants != state_.permissionGrants) {
        state_.permissionGrants = grants;
        emit state_.changed();
    }
    apply();
}

void OnboardingSheet::apply() {
    // A sign-in noticed anywhere moves the login half on.
    const bool signedIn = state_.codexStatus.loggedIn;
    if (!state_.onboardingStep) {
        lastPhase_ = state_.phase;
        lastSignedIn_ = signedIn;
        return;
    }
    if (loginHalf()) {
        const bool leftLogin = lastPhase_ && *lastPhase_ == AppPhase::login && state_.phase != AppPhase::login;
        const bool newSignIn = lastSignedIn_ && !*lastSignedIn_ && signedIn;
        lastPhase_ = state_.phase;
        lastSignedIn_ = signedIn;
        if ((leftLogin && (method_ == Method::choose || method_ == Method::chatgpt)) ||
            (newSignIn && method_ == Method::chatgpt)) {
            useChatGPTProvider();
            goJudge();
            return;
        }
    } else {
        lastPhase_ = state_.phase;
        lastSignedIn_ = signedIn;
    }

    // The API key test ended: keep the draft or forget it.
    if (testing_ && draft_ && !state_.llmTesting) {
        testing_ = false;
        auto draft = std::move(draft_);
        if (state_.llmTestPassed == true) {
            state_.settings = *draft;
            state_.applySettings();
            state_.updatePhase();
            goJudge();
            return;
        }
        notice_ = state_.llmTestResult.value_or(QStringLiteral("연결하지 못했어요."));
    }

    const int index = loginHalf() ? static_cast<int>(method_) : 5;
    // Only the page on show decides how much room the sheet needs.
    for (int i = 0; i < pages_->count(); ++i) {
        const auto policy = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        pages_->widget(i)->setSizePolicy(policy, policy);
    }
    pages_->setCurrentIndex(index);
    alreadyConnected_->setVisible(state_.phase != AppPhase::login);
    const bool hasCode = state_.deviceCode.has_value();
    codeWaiting_->setVisible(!hasCode);
    code_->setVisible(hasCode);
    if (hasCode) code_->setText(QString::fromStdString(state_.deviceCode->userCode));
    copy_->setEnabled(hasCode);
    std::optional<QString> message = notice_;
    if (!message && state_.phase == AppPhase::login) message = state_.codexMessage;
    chatgptMessage_->setText(message.value_or(QString()));
    chatgptMessage_->setVisible(message.has_value());
    const QString result = testing_ ? QStringLiteral("연결을 확인하고 있어요") : notice_.value_or(QString());
    for (QLabel* l : {apiResult_, zulResult_}) {
        l->setText(result);
        l->setVisible(!result.isEmpty());
    }
    auto grant = [](QLabel* l, bool on, const QString& off) {
        l->setText(on ? QStringLiteral("허용됨") : off);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, on ? OB::ok : OB::warn);
        l->setPalette(p);
    };
    grant(accessibilityState_, state_.permissionGrants.accessibility, QStringLiteral("꺼져 있음"));
    grant(displayState_, state_.permissionGrants.screenRecording,
          std::getenv("WAYLAND_DISPLAY") ? QStringLiteral("Wayland 세션이라 볼 수 없음") : QStringLiteral("X 디스플레이 없음"));
    const auto home = Paths::home();
    grant(downloadsState_, readableFolder(home / "Downloads"), QStringLiteral("폴더 없음"));
    grant(codingLogsState_, readableFolder(home / ".claude/projects") || readableFolder(home / ".codex/sessions"),
          QStringLiteral("기록 폴더 없음"));
    std::error_code ec;
    grant(loginItemState_, std::filesystem::exists(Paths::configHome() / "autostart/ombrik.desktop", ec),
          QStringLiteral("꺼져 있음"));
    grant(notificationsState_, notificationsOn_, QStringLiteral("알림 서버 없음"));
    grant(microphoneState_, microphoneOn_, QStringLiteral("입력 장치 없음"));
    grant(secretsState_, secretsOn_, QStringLiteral("키링 없음"));
    microphoneAction_->setVisible(!microphoneOn_);
    secretsAction_->setVisible(!secretsOn_);
    rebuildBar();
}

void OnboardingSheet::rebuildBar() {
    while (auto* item = barLayout_->takeAt(0)) {
        if (auto* w = item->widget()) {
            // The pressed button may be the one going: delete it later, but
            // out of sight now.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto button = [this](const QString& label, BrandButton::Kind kind, bool enabled, auto action) {
        auto* b = new BrandButton(label, kind, bar_);
        b->setFont(BrandFonts::face("SUIT-SemiBold", 14));
        b->setEnabled(enabled);
        connect(b, &QAbstractButton::clicked, this, action);
        barLayout_->addWidget(b);
        return b;
    };
    QString back;
    if (!loginHalf()) back = QStringLiteral("이전");
    else if (method_ == Method::chatgpt || method_ == Method::apiKey || method_ == Method::judgeZul)
        back = QStringLiteral("다른 방법 고르기");
    else if (method_ == Method::judge) back = QStringLiteral("이전");
    if (!back.isEmpty()) {
        auto* b = new QPushButton(QStringLiteral("‹  ") + back, bar_);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(BrandFonts::face("SUIT-Medium", 14));
        connect(b, &QAbstractButton::clicked, this, &OnboardingSheet::goBack);
        barLayout_->addWidget(b);
    }
    barLayout_->addStretch();
    using K = BrandButton::Kind;
    if (!loginHalf()) {
        button(QStringLiteral("모두 허용"), K::secondary, true, &OnboardingSheet::allowAll);
        button(QStringLiteral("시작"), K::primary, true, &OnboardingSheet::finish);
        return;
    }
    switch (method_) {
    case Method::choose:
        if (state_.phase != AppPhase::login) button(QStringLiteral("다음"), K::primary, true, &OnboardingSheet::goJudge);
        break;
    case Method::chatgpt:
        button(QStringLiteral("ChatGPT 열기 ↗"), K::secondary, true, &OnboardingSheet::openChatGPT);
        button(QStringLiteral("연결 확인"), K::primary, true, &OnboardingSheet::confirmChatGPT);
        break;
    case Method::apiKey:
        button(QStringLiteral("연결 확인"), K::primary, !testing_ && apiKeyReady(), &OnboardingSheet::connectAPI);
        break;
    case Method::judge: {
        auto* skip = new QPushButton(QStringLiteral("건너뛰기"), bar_);
        skip->setFont(BrandFonts::face("SUIT-Medium", 14));
        connect(skip, &QAbstractButton::clicked, this, [this] { state_.advanceOnboarding(); });
        barLayout_->addWidget(skip);
        break;
    }
    case Method::judgeZul:
        button(QStringLiteral("연결 확인"), K::primary, !testing_ && !zulKey_->text().trimmed().isEmpty(),
               &OnboardingSheet::connectJudge);
        break;
    }
}

// MARK: operations

void OnboardingSheet::goBack() {
    notice_.reset();
    if (!loginHalf()) {
        state_.onboardingStep = OnboardingStep::login;
        method_ = Method::judge;
        emit state_.changed();
        return;
    }
    switch (method_) {
    case Method::chatgpt:
        state_.cancelCodexLogin();
        [[fallthrough]];
    case Method::apiKey:
    case Method::judge:
        setMethod(Method::choose);
        break;
    case Method::judgeZul:
        setMethod(Method::judge);
        break;
    case Method::choose:
        break;
    }
}

void OnboardingSheet::goJudge() {
    switch (state_.phase) {
    case AppPhase::ready:
        state_.advanceOnboarding();
        break;
    case AppPhase::permissions:
        notice_.reset();
        setMethod(Method::judge);
        break;
    case AppPhase::login:
        break;
    }
}

void OnboardingSheet::useChatGPTProvider() {
    if (state_.settings.llmProvider == "codex" && state_.settings.chatProvider == "codex") return;
    state_.settings.llmProvider = "codex";
    state_.settings.chatProvider = "codex";
    state_.applySettings();
}

void OnboardingSheet::chooseChatGPT() {
    notice_.reset();
    setMethod(Method::chatgpt);
    if (!state_.codexStatus.loggedIn) state_.startCodexLogin();
}

void OnboardingSheet::openChatGPT() {
    if (!state_.deviceCode) {
        state_.startCodexLogin();
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(state_.deviceCode->verificationURL)));
}

void OnboardingSheet::confirmChatGPT() {
    if (state_.codexStatus.loggedIn) {
        useChatGPTProvider();
        goJudge();
        return;
    }
    state_.refreshCodexStatus();
    if (!state_.deviceCode) {
        state_.startCodexLogin();
    } else {
        notice_ = QStringLiteral("아직 승인 전이에요. ChatGPT에서 코드를 넣어 주세요.");
        apply();
    }
}

void OnboardingSheet::connectAPI() {
    if (testing_ || !apiKeyReady()) return;
    testing_ = true;
    notice_.reset();
    const QString url = trimmedSpacesAndTabs(apiURL_->text());
    const QString model = trimmedSpacesAndTabs(apiModel_->text());
    const std::string key = apiKey_->text().trimmed().toStdString();
    // The draft is tested as it is; the app state's settings stay as they
    // were until it passed.
    draft_ = std::make_unique<AppSettings>(state_.settings);
    draft_->llmProvider = "openai";
    draft_->chatProvider = "openai";
    draft_->llmBaseURL = draft_->chatBaseURL = url.toStdString();
    draft_->llmModel = draft_->chatModel = model.toStdString();
    draft_->llmAPIKey = draft_->chatAPIKey = key;
    state_.testLLM(*draft_);
}

void OnboardingSheet::connectJudge() {
    const std::string key = zulKey_->text().trimmed().toStdString();
    if (testing_ || key.empty()) return;
    testing_ = true;
    notice_.reset();
    apply();
    const Method remembered = method_;
    const ZulEndpoint endpoint{std::string(ZulEndpoint::velquistURL), std::string(ZulEndpoint::defaultModel), key};
    QPointer<OnboardingSheet> self(this);
    judgeWorker_ = std::jthread([self, endpoint, remembered](std::stop_token stop) {
        std::optional<std::string> failure;
        try {
            ZulClient(endpoint, 30).verify(stop);
        } catch (const ZulError& e) {
            failure = e.description();
        } catch (const Error& e) {
            failure = "판단 모델 서버에 연결하지 못했어요. " + e.description();
        } catch (const std::exception& e) {
            failure = std::string("판단 모델 서버에 연결하지 못했어요. ") + e.what();
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(self, [self, failure, remembered, key = endpoint.key] {
            if (!self) return;
            self->testing_ = false;
            if (self->method_ != remembered) {
                self->apply();
                return;
            }
            if (failure) {
                self->notice_ = QString::fromStdString(SecretText::masked(*failure));
                self->apply();
                return;
            }
            self->state_.settings.zulAPIKey = key;
            self->finishJudge("zul");
        }, Qt::QueuedConnection);
    });
}

void OnboardingSheet::finishJudge(const std::string& provider) {
    state_.settings.judgeProvider = provider;
    state_.applySettings();
    state_.advanceOnboarding();
}

void OnboardingSheet::allowAll() {
    // Accessibility is the one grant the desktop lets a program switch on
    // itself; the display is the session's to give.
    Permissions::accessibility(true);
    if (!Permissions::screenRecording()) Permissions::openSettings(Permissions::Pane::screenRecording);
    refreshGrants();
}

void OnboardingSheet::finish() { state_.completeOnboarding(); }

}  // namespace tessaloom
