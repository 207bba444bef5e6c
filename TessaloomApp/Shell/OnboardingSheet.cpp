#include "TessaloomApp/Shell/OnboardingSheet.hpp"

#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Model/AppFeatures.hpp"
#include "TessaloomApp/State/GnomeExtensionAccess.hpp"
#include "TessaloomApp/Shell/OnboardingKit.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Desktop/SpeechModelDownload.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Settings/AccessibilityWords.hpp"
#include "TessaloomApp/Views/Settings/ScreenRecordingWords.hpp"
#include "TessaloomApp/Desktop/CollectorAccess.hpp"
#include "TessaloomApp/Desktop/Workspace.hpp"
#include "TessaloomCore/LLM/ZulClient.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Support/SecretText.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QVariantAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

namespace tessaloom {
namespace {

QLabel* text(const QString& t, const QString& face, qreal size, const QColor& color, QWidget* parent,
             bool wrap = false) {
    auto* l = PlainLabel::make(t, face, size, color, parent);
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
    auto* t = text(title, "SUIT-Bold", 34, Brand::ink, parent, true);
    QFont f = t->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    t->setFont(f);
    box->addWidget(t);
    box->addWidget(text(subtitle, "SUIT-Regular", 16, Brand::gray, parent, true));
    column->addLayout(box);
}

// A white card with rounded corners that a whole click chooses; its shadow
// grows while the pointer is over it.
class MethodTile : public QAbstractButton {
public:
    MethodTile(const QString& title, const QString& detail, const QString& art, QWidget* parent)
        : QAbstractButton(parent), title_(title), detail_(detail), art_(art), shadow_(new QGraphicsDropShadowEffect(this)),
          hover_(new QVariantAnimation(this)) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        setFixedSize(340, 300);
        hover_->setDuration(120);
        hover_->setEasingCurve(QEasingCurve::OutCubic);
        connect(hover_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { lift(v.toReal()); });
        lift(0);
        setGraphicsEffect(shadow_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 26, 26);
        const QFont titleFont = BrandFonts::face("SUIT-Bold", 20);
        const QFont detailFont = BrandFonts::face("SUIT-Regular", 14);
        const int titleHeight = QFontMetrics(titleFont).height();
        const int detailHeight = QFontMetrics(detailFont).height();
        const int top = (height() - (76 + 22 + titleHeight + 8 + detailHeight)) / 2;
        const QRect artBox(width() / 2 - 36, top + 2, 72, 72);
        if (!art_.isEmpty()) {
            const QImage picture = OnboardingArt::image(art_);
            if (!picture.isNull()) p.drawImage(artBox, picture);
        } else {
            p.setPen(QPen(OB::brown, 5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Two links of a chain: the key joins the user's own server.
            p.drawRoundedRect(QRectF(artBox.left() + 6, artBox.top() + 24, 36, 24), 12, 12);
            p.drawRoundedRect(QRectF(artBox.left() + 30, artBox.top() + 24, 36, 24), 12, 12);
        }
        p.setPen(Brand::ink);
        p.setFont(titleFont);
        p.drawText(QRect(0, top + 76 + 22, width(), titleHeight), Qt::AlignHCenter, title_);
        p.setPen(Brand::gray);
        p.setFont(detailFont);
        p.drawText(QRect(12, top + 76 + 22 + titleHeight + 8, width() - 24, detailHeight), Qt::AlignHCenter, detail_);
    }
    void enterEvent(QEnterEvent*) override { animate(1); }
    void leaveEvent(QEvent*) override { animate(0); }

private:
    void animate(qreal to) {
        hover_->stop();
        hover_->setStartValue(lifted_);
        hover_->setEndValue(to);
        hover_->start();
    }
    // 0 at rest, 1 under the pointer.
    void lift(qreal t) {
        lifted_ = t;
        shadow_->setBlurRadius(12 + 6 * t);
        shadow_->setOffset(0, 4 + 4 * t);
        QColor c = OB::shadow;
        c.setAlphaF(OB::shadow.alphaF() * (1 + 0.6 * t));
        shadow_->setColor(c);
    }

    QString title_, detail_, art_;
    QGraphicsDropShadowEffect* shadow_;
    QVariantAnimation* hover_;
    qreal lifted_ = 0;
};

// The bar under the pages, with a hairline along its top.
class BottomBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(40, 0, width() - 80, 1), OB::border);
    }
};

QLineEdit* field(const QString& placeholder, bool secret, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setFont(BrandFonts::face("SUIT-Regular", 15));
    f->setMinimumHeight(56);
    f->setTextMargins(16, 0, 16, 0);
    f->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: none; border-radius: 18px; }"));
    QPalette p = f->palette();
    p.setColor(QPalette::PlaceholderText, QColor(179, 171, 164));
    p.setColor(QPalette::Text, Brand::text);
    f->setPalette(p);
    auto* shadow = new QGraphicsDropShadowEffect(f);
    shadow->setColor(OB::shadow);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 3);
    f->setGraphicsEffect(shadow);
    if (secret) f->setEchoMode(QLineEdit::Password);
    return f;
}

void labeled(QVBoxLayout* column, QWidget* parent, const QString& caption, QWidget* f) {
    auto* box = new QVBoxLayout;
    box->setSpacing(8);
    auto* c = text(caption, "SUIT-Medium", 14, Brand::gray, parent);
    c->setAlignment(Qt::AlignLeft);
    c->setBuddy(f);
    f->setAccessibleName(caption);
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

OnboardingSheet::OnboardingSheet(AppState& state, QWidget* parent, OnboardingPermissions* permissions)
    : QWidget(parent), state_(state), method_(initialMethod()),
      perms_(permissions ? permissions : new OnboardingPermissions(this)), gnome_(new GnomeExtensionAccess(this)) {
    ScreenParts::fill(this, OB::bg);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Each page scrolls on its own: a stack inside one scroll area would be
    // as tall as its tallest page whichever page shows.
    pages_ = new QStackedWidget(this);
    for (QWidget* w : {buildChoose(), buildChatGPT(), buildAPIKey(), buildJudge(), buildJudgeZul(), buildPermissions()}) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        w->setAutoFillBackground(false);
        scroll->setWidget(w);
        pages_->addWidget(scroll);
    }
    outer->addWidget(pages_, 1);

    bar_ = new BottomBar(this);
    bar_->setFixedHeight(76);
    barLayout_ = new QHBoxLayout(bar_);
    barLayout_->setContentsMargins(40, 0, 40, 0);
    barLayout_->setSpacing(12);
    outer->addWidget(bar_);

    connect(perms_, &OnboardingPermissions::changed, this, &OnboardingSheet::takeGrants);
    connect(gnome_, &GnomeExtensionAccess::changed, this, &OnboardingSheet::apply);
    connect(&SpeechModelDownload::shared(), &SpeechModelDownload::changed, this, &OnboardingSheet::apply);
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

void OnboardingSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A sheet that appears holds no keyboard focus (no field shows a focus
    // ring) until the user moves it into one; page changes leave it alone.
    QTimer::singleShot(0, this, [this] {
        if (auto* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    });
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
                                   QStringLiteral("openai_logo"), w);
    auto* key = new MethodTile(QStringLiteral("API 키"), QStringLiteral("가진 키를 붙여 넣어요"), QString(), w);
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
    connect(copy, &QAbstractButton::clicked, this, [this] { state_.connection().copyDeviceCode(); });
    copy_ = copy;
    c->addWidget(copy, 0, Qt::AlignHCenter);
    column->addWidget(card, 0, Qt::AlignHCenter);
    auto* steps = new QHBoxLayout;
    steps->setSpacing(28);
    steps->addStretch();
    const QString chips[] = {QStringLiteral("ChatGPT 열기"), QStringLiteral("코드 넣기"), QStringLiteral("연결 확인")};
    for (int i = 0; i < 3; ++i) steps->addWidget(OnboardingKit::stepChip(i + 1, chips[i], w));
    steps->addStretch();
    column->addLayout(steps);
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
            QStringLiteral("업무를 고를 때만 쓰는 Zul이에요. 안 쓰면 정리 모델이 판단해요."));
    auto* tile = new MethodTile(QStringLiteral("Zul API"), QStringLiteral("Zul 키를 붙여 넣어요"), QStringLiteral("zul"), w);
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
    auto* column = page(w, 0);
    // Two rows of small tiles: the page keeps less room above and below so
    // that it fits the window's first size without scrolling.
    column->setContentsMargins(56, 16, 56, 16);
    heading(column, w, QStringLiteral("한 번에 허용해요"), QStringLiteral("필요한 권한을 한 화면에서 모두 켜요."));
    column->addSpacing(26);
    permissionsBox_ = new QWidget(w);
    permissionsBox_->setMaximumWidth(1068);
    new QVBoxLayout(permissionsBox_);
    permissionsBox_->layout()->setContentsMargins(0, 0, 0, 0);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(permissionsBox_, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    column->addStretch();
    return w;
}

namespace {

// A white card with rounded corners and a soft shadow below.
class Card : public QWidget {
public:
    Card(qreal radius, qreal shadowRadius, qreal shadowOffset, QWidget* parent)
        : QWidget(parent), radius_(radius), blur_(shadowRadius), offset_(shadowOffset) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(blur_ / 2, blur_ / 2 - offset_ / 2, -blur_ / 2, -blur_ / 2 - offset_ / 2);
        p.setPen(Qt::NoPen);
        // The shadow as a few widening, fading outlines.
        for (int i = 4; i >= 1; --i) {
            QColor c = OB::shadow;
            c.setAlphaF(OB::shadow.alphaF() / 4);
            p.setBrush(c);
            const qreal grow = blur_ * i / 8;
            p.drawRoundedRect(card.translated(0, offset_).adjusted(-grow, -grow, grow, grow), radius_ + grow, radius_ + grow);
        }
        p.setBrush(Qt::white);
        p.drawRoundedRect(card, radius_, radius_);
    }

private:
    qreal radius_, blur_, offset_;
};

struct SmallTile {
    OnboardingPermissions::Item item;
    const char* picture;  // empty: the symbol
    const char* symbol;
    const char* title;
    const char* detail;
};

using PermItem = OnboardingPermissions::Item;
constexpr SmallTile kSmallTiles[] = {
    {PermItem::notifications, "perm_bell", "", "알림", "정리가 끝나면\n알려요"},
    {PermItem::microphone, "perm_mic", "", "마이크", "트레이에서\n녹음해요"},
    {PermItem::speech, "perm_speech", "", "음성 인식", "녹음을 이 컴퓨터 안에서\n글로 받아써요"},
    {PermItem::downloads, "perm_folder", "", "다운로드 폴더", "새로 받은 파일을\n업무에 이어요"},
    {PermItem::documents, "perm_folder", "", "문서 폴더", "받아쓴 녹음을\n저장해요"},
    {PermItem::calendar, "", "calendar", "캘린더", "오늘 일정을 보고\n제안을 등록해요"},
    {PermItem::loginItem, "perm_login", "", "로그인할 때 열기", "켜 두면\n빠짐없이 기록해요"},
    {PermItem::codingLogs, "perm_code", "", "코딩 도우미 기록", "Claude Code와 Codex\n세션을 읽어요"},
    {PermItem::secrets, "perm_key", "", "비밀 저장소", "API 키를 키링에\n안전하게 보관해요"},
};

QWidget* symbolPlate(const QString& symbol, QWidget* parent) {
    auto* plate = new QLabel(parent);
    plate->setFixedSize(30, 30);
    plate->setAlignment(Qt::AlignCenter);
    plate->setStyleSheet(QStringLiteral("background: rgb(239,233,227); border-radius: 8px;"));
    plate->setPixmap(SystemSymbol::pixmap(symbol, 15, OB::brown, SystemSymbol::Weight::medium, parent->devicePixelRatioF()));
    return plate;
}

// The coding assistants whose session records are on this computer.
QStringList codingAssistantsFound() {
    const std::filesystem::path home = Paths::home();
    QStringList found;
    for (const auto& [name, folder] : {std::pair{"Claude Code", home / ".claude/projects"},
                                       std::pair{"Codex", home / ".codex/sessions"}}) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) found << QString::fromLatin1(name);
    }
    return found;
}

}  // namespace

void OnboardingSheet::rebuildPermissions() {
    std::set<int> granted;
    for (auto item : perms_->granted()) granted.insert(static_cast<int>(item));
    // What is kept on this desktop, from the same look at it as the
    // collectors' and the user's switches.
    const RecordingReach::Facts facts = state_.recording().grantedFacts();
    const auto shown = std::make_pair(facts, granted);
    const auto download = SpeechModelDownload::shared().status();
    QString speech = download.running ? QStringLiteral("running %1").arg(int(download.fraction * 100))
                                      : download.failure.value_or(QString());
    if (codingAsked_) speech += QStringLiteral("|coding ") + codingAssistantsFound().join(',');
    // Until the desktop has answered for the first time, the two big tiles
    // say that it is being asked: a compositor may take seconds.
    const bool checking = !state_.isPreview() && perms_->readsCollectors() && !perms_->collectorGrants();
    if (checking) speech += QStringLiteral("|checking");
    // A press on accessibility is answered on the tile: while it asks, and
    // when it did not take, what the user can do.
    const bool accessibilityBus = state_.permissionGrants.accessibilityBus;
    const auto accessibilityAnswer = perms_->accessibilityAnswer();
    speech += QStringLiteral("|a11y %1 %2 %3")
                  .arg(perms_->askingAccessibility())
                  .arg(accessibilityAnswer ? int(*accessibilityAnswer) : -1)
                  .arg(accessibilityBus);
    // On GNOME the screen-recording tile follows the extension.
    const bool gnome = gnome_->applies() && gnome_->status().has_value();
    const GnomeExtensionAccess::Face gnomeFace = gnome_->face(facts);
    if (gnome)
        speech += QStringLiteral("|gnome %1 %2 %3 %4 ")
                      .arg(gnome_->busy())
                      .arg(gnomeFace.offerInstall)
                      .arg(gnomeFace.waiting)
                      .arg(gnome_->installed()) +
                  gnomeFace.warn + gnome_->failure().value_or(QString());
    if (shownGrants_ == shown && shownSpeech_ == speech) return;
    // A button held down would go with the page made anew, and its click
    // with it: a screen reader's press holds one down for a tenth of a
    // second, a hand as long as it likes. The page waits until it is let go.
    for (auto* b : permissionsBox_->findChildren<QAbstractButton*>())
        if (b->isDown() && b->isVisible()) return;
    shownGrants_ = shown;
    shownSpeech_ = speech;

    auto* box = permissionsBox_->layout();
    while (auto* item = box->takeAt(0)) {
        if (auto* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    auto* content = new QWidget(permissionsBox_);
    box->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The two the collectors need.
    auto* big = new QHBoxLayout;
    big->setSpacing(16);
    auto bigTile = [&](const QString& title, const QString& reads, const QString& warn, const QString& icon,
                       bool granted, const QString& blocked, auto action,
                       const QString& button = QStringLiteral("허용하기"), const QString& failure = QString()) {
        auto* tile = new Card(22, 12, 4, content);
        tile->setAccessibleName(title);
        tile->setMinimumHeight(183 + 12);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(32 + 6, 28 + 4, 32 + 6, 28 + 8);
        row->setSpacing(16);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* t = PlainLabel::make(title, "SUIT-Bold", 26, Brand::ink, tile);
        QFont f = t->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
        t->setFont(f);
        texts->addWidget(t);
        texts->addSpacing(8);
        auto* r = PlainLabel::make(reads, "SUIT-Regular", 16, Brand::gray, tile);
        r->setObjectName(QStringLiteral("reads"));
        r->setWordWrap(true);
        texts->addWidget(r);
        texts->addSpacing(4);
        // The warning says what is lost without the access: once granted it
        // goes, and its room stays so the tile keeps its shape.
        auto* w = PlainLabel::make(granted || checking ? QString() : warn, "SUIT-Medium", 14, OB::warn, tile);
        w->setObjectName(QStringLiteral("warn"));
        w->setWordWrap(true);
        texts->addWidget(w);
        // What became of the last press, when it did not take.
        if (!granted && !checking && !failure.isEmpty()) {
            texts->addSpacing(6);
            auto* failed = PlainLabel::make(failure, "SUIT-Medium", 14, OB::warn, tile);
            failed->setObjectName(QStringLiteral("failure"));
            failed->setWordWrap(true);
            texts->addWidget(failed);
        }
        texts->addSpacing(16);
        if (checking) {
            texts->addWidget(PlainLabel::make(QStringLiteral("확인하는 중…"), "SUIT-Medium", 14, Brand::gray, tile), 0,
                             Qt::AlignLeft);
        } else if (granted) {
            texts->addWidget(OnboardingKit::grantedLabel(15, tile), 0, Qt::AlignLeft);
        } else if (!blocked.isEmpty()) {
            texts->addWidget(PlainLabel::make(blocked, "SUIT-Medium", 14, OB::warn, tile), 0, Qt::AlignLeft);
        } else {
            auto* b = new CapsuleButton(button, CapsuleButton::Kind::pill, tile, 32, 14);
            b->setAccessibleName(title + QStringLiteral(" ") + button);
            connect(b, &QAbstractButton::clicked, this, action);
            texts->addWidget(b, 0, Qt::AlignLeft);
        }
        texts->addStretch();
        row->addLayout(texts, 1);
        row->addWidget(new ArtImage(icon, 64, tile), 0, Qt::AlignTop);
        big->addWidget(tile, 1);
    };
    // Accessibility reads what the desktop does not give the collectors
    // itself: where the desktop names its windows, titles and documents are
    // kept without it.
    const QString accessibility = QString::fromStdString(Permissions::accessibilityName());
    bigTile(accessibility, QString::fromStdString(RecordingReach::accessibilityReads(facts)),
            QString::fromStdString(RecordingReach::accessibilityWarning(facts).value_or(std::string())),
            QStringLiteral("perm_acc"), state_.permissionGrants.accessibility,
            perms_->askingAccessibility() ? QStringLiteral("접근성을 켜는 중…") : QString(),
            &OnboardingSheet::allowAccessibility, QStringLiteral("허용하기"),
            accessibilityAnswer ? AccessibilityWords::failure(*accessibilityAnswer).value_or(QString()) : QString());
    // Nothing grants screen capture on Linux: an X11 session has it, and so
    // has a Wayland desktop whose compositor pictures a window alone for the
    // collectors; any other cannot get it, so the tile says why and what is
    // recorded instead, as the settings say it. GNOME shows its windows only
    // to the program's own Shell extension, which changes the user's
    // desktop: the tile asks for it, and installs it on the user's press
    // alone.
    const auto session = CollectorAccess::session();
    if (gnome) {
        QString blocked;
        if (gnome_->busy()) blocked = QStringLiteral("설치하는 중…");
        else if (gnomeFace.waiting) blocked = QStringLiteral("설치됨 · 다음 로그인부터 켜져요");
        else if (!gnomeFace.offerInstall) blocked = QStringLiteral("아직 꺼져 있어요");
        QString warn = gnome_->failure().value_or(gnomeFace.warn);
        bigTile(QStringLiteral("화면 기록"), QStringLiteral("GNOME에 OMBRIK 확장을 더해 맨 앞 창과 화면을 읽어요"), warn,
                QStringLiteral("perm_screen"), state_.permissionGrants.screenRecording, blocked,
                &OnboardingSheet::installGnomeExtension,
                gnome_->installed() ? QStringLiteral("다시 설치하기") : QStringLiteral("확장 설치하기"));
    } else {
        bigTile(QStringLiteral("화면 기록"), QStringLiteral("화면에 있던 글자를 읽어요"),
                session == CollectorAccess::Session::x11
                    ? QStringLiteral("켜지 않으면 화면 내용과 스크린샷을 남기지 못해요")
                    : QString::fromStdString(RecordingReach::insteadOfPictures(facts)),
                QStringLiteral("perm_screen"), state_.permissionGrants.screenRecording,
                ScreenRecordingWords::why(session), [] {});
    }
    column->addLayout(big);

    column->addSpacing(18 - 12);
    auto* section = PlainLabel::make(QStringLiteral("쓰는 기능에 맞춰 켜요"), "SUIT-Medium", 13, Brand::gray, content);
    section->setContentsMargins(6, 0, 0, 0);
    column->addWidget(section);
    column->addSpacing(8);

    std::vector<const SmallTile*> tiles;
    for (const auto& t : kSmallTiles)
        if (t.item != PermItem::calendar || AppFeatures::calendarOn()) tiles.push_back(&t);
    const int columns = static_cast<int>((tiles.size() + 1) / 2);
    auto* grid = new QGridLayout;
    grid->setSpacing(12 - 10);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const SmallTile& t = *tiles[i];
        auto* tile = new Card(18, 10, 3, content);
        tile->setObjectName(QString::fromLatin1(OnboardingPermissions::rawValue(t.item).data()));
        tile->setAccessibleName(QString::fromUtf8(t.title));
        tile->setMinimumHeight(128 + 10);
        auto* v = new QVBoxLayout(tile);
        v->setContentsMargins(16 + 5, 14 + 3, 16 + 5, 14 + 7);
        v->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->addWidget(*t.symbol ? symbolPlate(QString::fromLatin1(t.symbol), tile)
                                 : new ArtImage(QString::fromLatin1(t.picture), 30, tile));
        top->addStretch();
        // The speech model is fetched, not granted: its tile shows the
        // download and a way to stop it, or why it failed.
        const bool speechTile = t.item == PermItem::speech && !perms_->granted().contains(t.item);
        const bool downloading = speechTile && download.running;
        const bool failed = speechTile && !download.running && download.failure;
        if (perms_->granted().contains(t.item)) {
            auto* granted = OnboardingKit::grantedLabel(12, tile);
            granted->setFixedHeight(28);
            top->addWidget(granted);
        } else if (downloading) {
            auto* b = new CapsuleButton(QStringLiteral("취소"), CapsuleButton::Kind::pill, tile, 28, 12);
            b->setAccessibleName(QStringLiteral("음성 인식 모델 내려받기 취소"));
            connect(b, &QAbstractButton::clicked, this, [] { SpeechModelDownload::shared().cancel(); });
            top->addWidget(b);
        } else {
            auto* b = new CapsuleButton(failed ? QStringLiteral("다시 시도") : QStringLiteral("허용하기"),
                                        CapsuleButton::Kind::pill, tile, 28, 12);
            const auto item = t.item;
            connect(b, &QAbstractButton::clicked, this, [this, item] {
                perms_->request(item, true);
                if (item != PermItem::codingLogs) return;
                // The tile says what it found, granted or not.
                codingAsked_ = true;
                QTimer::singleShot(0, this, &OnboardingSheet::apply);
            });
            top->addWidget(b);
        }
        v->addLayout(top);
        v->addSpacing(14);
        auto* title = PlainLabel::make(QString::fromUtf8(t.title), "SUIT-Bold", 15, Brand::ink, tile);
        v->addWidget(title);
        v->addSpacing(6);
        QString detailText = QString::fromUtf8(t.detail);
        if (downloading)
            detailText = QStringLiteral("모델 내려받는 중 %1%\n(%2)")
                             .arg(int(download.fraction * 100))
                             .arg(SpeechModelDownload::sizeText());
        else if (failed)
            detailText = *download.failure;
        else if (speechTile)
            // Allowing it fetches the model: its size is said before the press.
            detailText = QStringLiteral("녹음을 이 컴퓨터 안에서 받아써요\n받아쓰기 모델 %1를 내려받아요")
                             .arg(SpeechModelDownload::sizeText());
        // The coding assistants' tile says which of their records it found.
        bool missing = false;
        if (t.item == PermItem::codingLogs && (codingAsked_ || perms_->granted().contains(t.item))) {
            const QStringList found = codingAssistantsFound();
            missing = found.isEmpty();
            detailText = missing ? QStringLiteral("Claude Code나 Codex 기록이 아직 없어요")
                                 : QStringLiteral("찾은 기록: ") + found.join(QStringLiteral(", "));
        }
        auto* detail =
            PlainLabel::make(detailText, "SUIT-Regular", 12, failed || missing ? OB::warn : Brand::gray, tile);
        detail->setWordWrap(true);
        v->addWidget(detail);
        v->addStretch();
        grid->addWidget(tile, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    column->addSpacing(26 - 7);
    // How the two big ones are had on this desktop, from what was read of
    // it: nothing is said before the desktop has answered.
    QStringList notes;
    if (!checking) {
        if (const auto how = AccessibilityWords::howToTurnOn(state_.permissionGrants.accessibility, accessibilityBus))
            notes << *how;
        if (const auto screen = ScreenRecordingWords::firstRunNote(session, facts.pictured)) notes << *screen;
    }
    auto* foot = PlainLabel::make(notes.join(QLatin1Char(' ')), "SUIT-Regular", 13, Brand::gray, content);
    foot->setObjectName(QStringLiteral("foot"));
    foot->setAlignment(Qt::AlignHCenter);
    foot->setWordWrap(true);
    column->addWidget(foot);
    // A button let go brings the page up to date: it may have waited for it.
    for (auto* b : content->findChildren<QAbstractButton*>())
        connect(b, &QAbstractButton::released, this, &OnboardingSheet::apply, Qt::QueuedConnection);
    content->show();
}

// MARK: following the app state

// The desktop is read on the grants model's worker (the bus may take its
// time-out to answer); an answer that changes something comes back through
// `takeGrants`, so a poll that finds nothing new redraws nothing.
void OnboardingSheet::refreshGrants() {
    // A preview keeps the grants its setup chose.
    if (state_.isPreview()) return;
    perms_->refresh();
    gnome_->refresh();
}

void OnboardingSheet::takeGrants() {
    if (const auto& grants = perms_->collectorGrants(); grants && *grants != state_.permissionGrants) {
        state_.permissionGrants = *grants;
        emit state_.changed();  // which applies
        return;
    }
    apply();
}

void OnboardingSheet::apply() {
    // A sign-in noticed anywhere moves the login half on.
    const bool signedIn = state_.connection().codexStatus.loggedIn;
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
    if (testing_ && draft_ && !state_.connection().llmTesting) {
        testing_ = false;
        auto draft = std::move(draft_);
        if (state_.connection().llmTestPassed == true) {
            // The tested connection alone is taken: the rest of the settings
            // may have changed during the test (a key came from the keyring).
            ClientFactory::connectOrganizing(state_.settings, "openai", draft->llmBaseURL, draft->llmModel,
                                             draft->llmAPIKey);
            state_.applySettings();
            state_.updatePhase();
            goJudge();
            return;
        }
        notice_ = state_.connection().llmTestResult.value_or(QStringLiteral("연결하지 못했어요."));
    }

    const int index = loginHalf() ? static_cast<int>(method_) : 5;
    pages_->setCurrentIndex(index);
    alreadyConnected_->setVisible(state_.phase != AppPhase::login);
    const bool hasCode = state_.connection().deviceCode.has_value();
    codeWaiting_->setVisible(!hasCode);
    code_->setVisible(hasCode);
    if (hasCode) code_->setText(QString::fromStdString(state_.connection().deviceCode->userCode));
    copy_->setEnabled(hasCode);
    std::optional<QString> message = notice_;
    if (!message && state_.phase == AppPhase::login) message = state_.connection().codexMessage;
    chatgptMessage_->setText(message.value_or(QString()));
    chatgptMessage_->setVisible(message.has_value());
    const QString result = testing_ ? QStringLiteral("연결을 확인하고 있어요") : notice_.value_or(QString());
    for (QLabel* l : {apiResult_, zulResult_}) {
        l->setText(result);
        l->setVisible(!result.isEmpty());
        // Progress in grey, a notice in the warning colour.
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, testing_ ? Brand::gray : OB::warn);
        l->setPalette(p);
    }
    if (!loginHalf()) rebuildPermissions();
    rebuildBar();
}

void OnboardingSheet::rebuildBar() {
    // The bar is made anew only when what it holds changes: the sheet applies
    // every second while permissions are polled, and a button made anew each
    // time would pull the focus, and the press of a screen reader, from
    // under the user.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(loginHalf())
                            .arg(static_cast<int>(method_))
                            .arg(state_.phase != AppPhase::login)
                            .arg(testing_)
                            .arg(apiKeyReady())
                            .arg(zulKey_->text().trimmed().isEmpty());
    if (key == barKey_) return;
    barKey_ = key;
    while (auto* item = barLayout_->takeAt(0)) {
        if (auto* w = item->widget()) {
            // The pressed button may be the one going: delete it later, but
            // out of sight now.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto button = [this](const QString& label, CapsuleButton::Kind kind, bool enabled, auto action) {
        auto* b = new CapsuleButton(label, kind, bar_);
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
        auto* b = new BackButton(back, bar_);
        connect(b, &QAbstractButton::clicked, this, &OnboardingSheet::goBack);
        barLayout_->addWidget(b);
    }
    barLayout_->addStretch();
    using K = CapsuleButton::Kind;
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
        button(QStringLiteral("ChatGPT 열기"), K::secondary, true, &OnboardingSheet::openChatGPT)
            ->setTrailingSymbol(QStringLiteral("arrow.up.right.square"));
        button(QStringLiteral("연결 확인"), K::primary, true, &OnboardingSheet::confirmChatGPT);
        break;
    case Method::apiKey:
        button(QStringLiteral("연결 확인"), K::primary, !testing_ && apiKeyReady(), &OnboardingSheet::connectAPI);
        break;
    case Method::judge: {
        button(QStringLiteral("건너뛰기"), K::secondary, true, [this] { state_.advanceOnboarding(); });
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
        state_.connection().cancelCodexLogin();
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
    ClientFactory::connectOrganizing(state_.settings, "codex");
    state_.applySettings();
}

void OnboardingSheet::chooseChatGPT() {
    notice_.reset();
    setMethod(Method::chatgpt);
    if (!state_.connection().codexStatus.loggedIn) state_.connection().startCodexLogin();
}

void OnboardingSheet::openChatGPT() {
    if (!state_.connection().deviceCode) {
        state_.connection().startCodexLogin();
        return;
    }
    openWebPage(state_.connection().deviceCode->verificationURL);
}

void OnboardingSheet::confirmChatGPT() {
    if (state_.connection().codexStatus.loggedIn) {
        useChatGPTProvider();
        goJudge();
        return;
    }
    state_.connection().refreshCodexStatus();
    if (!state_.connection().deviceCode) {
        state_.connection().startCodexLogin();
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
    ClientFactory::connectOrganizing(*draft_, "openai", url.toStdString(), model.toStdString(), key);
    state_.connection().testLLM(*draft_);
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
            failure = "판단 모델 서버에 연결하지 못했어요. " + shownFailure(e, "판단 모델 확인 실패");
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

void OnboardingSheet::allowAccessibility() {
    perms_->requestAccessibility(true);
}

// The user's yes to the extension: "모두 허용" does not give it, since it
// changes the desktop beyond this program.
void OnboardingSheet::installGnomeExtension() { gnome_->install(); }

void OnboardingSheet::allowAll() {
    if (!state_.permissionGrants.accessibility) perms_->requestAccessibility(false);
    // No session gains screen capture by asking; this only logs why not.
    if (!state_.permissionGrants.screenRecording) perms_->requestScreenRecording();
    perms_->requestAll();
    refreshGrants();
}

void OnboardingSheet::showConnectionChoice() {
    notice_.reset();
    if (method_ == Method::chatgpt) state_.connection().cancelCodexLogin();
    method_ = Method::choose;
    state_.onboardingStep = OnboardingStep::login;
    emit state_.changed();
}

void OnboardingSheet::finish() { state_.completeOnboarding(); }

}  // namespace tessaloom
