#include "TessaloomApp/Views/Settings/ConnectionSection.hpp"

#include "TessaloomApp/Desktop/Workspace.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Settings/ConnectionWidgets.hpp"
#include "TessaloomApp/Views/Settings/SettingsEdit.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/LLM/ZulClient.hpp"
#include "TessaloomCore/Models/SettingsInput.hpp"
#include "TessaloomCore/Support/Error.hpp"
#include "TessaloomCore/Support/SecretText.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <thread>

namespace tessaloom {

namespace {

constexpr QColor kProblem{201, 69, 46};
const QString kChecking = QStringLiteral("확인 중…");
// Typing settles for this long before the changed connection is checked.
constexpr int kRetestDelayMs = 800;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A message line under a card or inside a row: selectable plain text.
QLabel* resultLine(QWidget* parent, const QColor& color = Brand::text) {
    auto* label = settingsLabel({}, "SUIT-Regular", 11, color, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setContentsMargins(0, 10, 0, 0);
    label->hide();
    return label;
}

void showLine(QLabel* label, const std::optional<QString>& text) {
    label->setVisible(text.has_value());
    if (text && label->text() != *text) label->setText(*text);
}

BrandMenu::Options modelOptions(const std::vector<CodexModel>& models) {
    BrandMenu::Options out;
    for (const auto& m : models) out.emplace_back(q(m.slug), q(m.displayName));
    return out;
}

BrandMenu::Options idOptions(const std::vector<std::string>& ids) {
    BrandMenu::Options out;
    for (const auto& id : ids) out.emplace_back(q(id), q(id));
    return out;
}

// A plain text field of the platform's own look.
// A field of the judge's server, in the settings' own field look.
BrandInput* judgeField(const QString& placeholder, bool secure, QWidget* parent) {
    auto* input = new BrandInput({}, placeholder, 300, secure, 34, parent);
    input->field()->setAccessibleName(placeholder);
    input->field()->setMaxLength(int(SettingsInput::kMaxKey) + 1);
    return input;
}

QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

// The remaining allowance of each usage window, as columns of a label, a
// percentage and a bar.
class UsageBars : public QWidget {
public:
    explicit UsageBars(QWidget* parent) : QWidget(parent) { setFixedHeight(35); }
    void apply(const std::optional<CodexUsage>& usage) {
        std::vector<CodexUsage::Window> windows;
        if (usage && usage->primary) windows.push_back(*usage->primary);
        if (usage && usage->secondary) windows.push_back(*usage->secondary);
        if (windows == windows_) return;
        windows_ = windows;
        QStringList names;
        for (const auto& w : windows_)
            names << q(w.label()) + QStringLiteral(" ") + QString::number(std::lround(w.remainingPercent())) + QLatin1Char('%');
        setAccessibleName(QStringLiteral("남은 사용량 ") + names.join(QStringLiteral(", ")));
        setFixedWidth(windows_.empty() ? 0 : int(windows_.size()) * 110 + (int(windows_.size()) - 1) * 18);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        int x = 0;
        for (const auto& w : windows_) {
            const double remaining = w.remainingPercent();
            p.setFont(BrandFonts::face("SUIT-Regular", 10));
            p.setPen(Brand::gray);
            p.drawText(QRect(x, 6, 110, 16), Qt::AlignLeft | Qt::AlignVCenter, q(w.label()));
            p.setFont(BrandFonts::face("Jost-Book", 12));
            p.setPen(Brand::text);
            p.drawText(QRect(x, 6, 110, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(std::lround(remaining)) + QLatin1Char('%'));
            const QRectF bar(x, 24, 110, 3);
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::line);
            p.drawRoundedRect(bar, 1.5, 1.5);
            p.setBrush(QColor(134, 117, 107));
            p.drawRoundedRect(QRectF(bar.x(), bar.y(), bar.width() * remaining / 100, 3), 1.5, 1.5);
            x += 110 + 18;
        }
    }

private:
    std::vector<CodexUsage::Window> windows_;
};

}  // namespace

// MARK: rows and fields

TallRow::TallRow(const QString& title, const std::optional<QString>& sub, int slot, int top, int bottom,
                 std::optional<int> column, QWidget* content, QWidget* parent)
    : QWidget(parent) {
    auto* r = new QHBoxLayout(this);
    r->setContentsMargins(0, top, 0, bottom);
    r->setSpacing(16);
    auto* labels = new QWidget(this);
    auto* stack = new QVBoxLayout(labels);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* t = settingsLabel(title, "SUIT-Regular", 13, Brand::ink, labels);
    t->setFixedHeight(slot);
    stack->addWidget(t);
    if (sub) {
        // The two lines overlap a little, as one block.
        auto* s = settingsLabel(*sub, "SUIT-Regular", 11, Brand::gray, labels);
        s->setFixedHeight(13);
        stack->addSpacing(-2);
        stack->addWidget(s);
    }
    r->addWidget(labels, 0, Qt::AlignTop | Qt::AlignLeft);
    r->addStretch();
    if (column) content->setFixedWidth(*column);
    r->addWidget(content, 0, Qt::AlignTop | Qt::AlignRight);
}

void TallRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), Brand::line);
}

CodexModelField::CodexModelField(const QString& accessibleName, QWidget* parent)
    : QWidget(parent), loading_(new QWidget(this)), dropdown_(new ModelDropdown(accessibleName, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* line = row(8);
    loading_->setLayout(line);
    loading_->setFixedHeight(28);
    line->addStretch();
    line->addWidget(settingsLabel(QStringLiteral("불러오는 중…"), "SUIT-Regular", 11, Brand::gray, loading_));
    line->addWidget(new Spinner(loading_));
    column->addWidget(loading_);
    column->addWidget(dropdown_);
    connect(dropdown_, &ModelDropdown::edited, this, &CodexModelField::edited);
}

void CodexModelField::apply(bool loading, const QString& selection, const BrandMenu::Options& models) {
    loading_->setVisible(loading);
    dropdown_->setVisible(!loading);
    // Direct entry stays off: a name can be typed only while no model is known.
    if (!loading) dropdown_->apply(selection, models, false);
}

// MARK: account rows

AccountRows::AccountRows(ConnectionState& state, ConnectionSection* section, QWidget* parent)
    : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* signedInTrailing = new QWidget(this);
    auto* r = row(14);
    signedInTrailing->setLayout(r);
    check_ = new SettingCheckStatus(signedInTrailing);
    connect(check_, &SettingCheckStatus::checkRequested, section, &ConnectionSection::test);
    menu_ = new QToolButton(signedInTrailing);
    menu_->setFixedSize(28, 28);
    menu_->setAutoRaise(true);
    menu_->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("ellipsis"), 15, Brand::tabText,
                                              SystemSymbol::Weight::regular, devicePixelRatioF())));
    menu_->setToolTip(QStringLiteral("더 보기"));
    menu_->setAccessibleName(QStringLiteral("더 보기"));
    menu_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(menu_, &QToolButton::clicked, this, [this] {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (state_.codexModelsLoading)
            connect(menu->addAction(QStringLiteral("모델 검사 중단")), &QAction::triggered, this,
                    [this] { state_.cancelCodexModelLoading(false); });
        else
            connect(menu->addAction(QStringLiteral("모델 다시 확인")), &QAction::triggered, this,
                    [this] { state_.loadCodexModels(true); });
        connect(menu->addAction(QStringLiteral("사용량 자세히 보기")), &QAction::triggered, this,
                [] { QDesktopServices::openUrl(QUrl(q(CodexResponsesClient::usagePage()))); });
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("로그아웃")), &QAction::triggered, this, [this] {
            state_.cancelCodexModelLoading(true);
            state_.logoutCodex();
        });
        menu->popup(menu_->mapToGlobal(QPoint(0, menu_->height())));
    });
    r->addWidget(check_);
    r->addWidget(menu_);
    signedIn_ = new SettingRow(QStringLiteral("ChatGPT 계정"), QString(), {}, 16, 7, signedInTrailing, this);
    bars_ = new UsageBars(this);
    usage_ = new SettingRow(QStringLiteral("남은 사용량"), std::nullopt, {}, 16, 7, bars_, this);
    auto* login = new BrandButton(QStringLiteral("ChatGPT 로그인"), BrandButton::Kind::primary, this);
    login->setAccessibleName(QStringLiteral("ChatGPT 로그인"));
    connect(login, &QAbstractButton::clicked, this, [this] { state_.startCodexLogin(); });
    signedOut_ = new SettingRow(QStringLiteral("로그인 안 됨"),
                                QStringLiteral("ChatGPT 계정으로 로그인하면 정리와 채팅을 쓸 수 있어요."), {}, 16, 7, login,
                                this);
    for (QWidget* w : {static_cast<QWidget*>(signedIn_), static_cast<QWidget*>(usage_), static_cast<QWidget*>(signedOut_)})
        column->addWidget(w);
}

void AccountRows::apply() {
    const auto& status = state_.codexStatus;
    signedIn_->setVisible(status.loggedIn);
    usage_->setVisible(status.loggedIn && state_.codexUsage.has_value());
    signedOut_->setVisible(!status.loggedIn && !state_.deviceCode);
    if (status.loggedIn) {
        const QString detail = ConnectionSection::accountDetail(status.email, status.plan);
        signedIn_->titleLabel()->setToolTip(detail);
        signedIn_->setAccessibleDescription(detail);
        check_->apply(ConnectionSection::result(state_), ConnectionSection::testing(state_));
        static_cast<UsageBars*>(bars_)->apply(state_.codexUsage);
    }
}

// MARK: section

ConnectionSection::ConnectionSection(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new SectionLabel(QStringLiteral("연결"), 19, 0, 0, 12, this));
    auto* card = new SettingCard(this);
    provider_ = new BrandMenu({}, {{QStringLiteral("codex"), QStringLiteral("ChatGPT 구독")},
                                   {QStringLiteral("openai"), QStringLiteral("API")}},
                              190, card);
    provider_->setAccessibleName(QStringLiteral("연결 방식"));
    connect(provider_, &BrandMenu::selectionChanged, this, [this](const QString& value) {
        const std::string v = value.toStdString();
        if (changeSettings(state_, [&](AppSettings& s) { s.llmProvider = s.chatProvider = v; })) connectionEdited();
    });
    card->addRow(new SettingRow(QStringLiteral("연결 방식"), std::nullopt, {}, 16, 7, provider_, card));

    address_ = new BrandInput({}, q(AppSettings().llmBaseURL), 460, false, 36, card);
    address_->field()->setAccessibleName(QStringLiteral("서버 주소"));
    addressRow_ = new SettingRow(QStringLiteral("서버 주소"), std::nullopt, {}, 16, 7, address_, card);
    auto* keyBox = new QWidget(card);
    auto* keyLine = row(10);
    keyBox->setLayout(keyLine);
    key_ = new BrandInput({}, {}, 460, true, 36, keyBox);
    key_->field()->setAccessibleName(QStringLiteral("API 키"));
    clearKey_ = new BrandButton(QStringLiteral("지우기"), BrandButton::Kind::secondary, keyBox);
    clearKey_->setAccessibleName(QStringLiteral("API 키 지우기"));
    keyLine->addWidget(key_);
    keyLine->addWidget(clearKey_);
    keyRow_ = new SettingRow(QStringLiteral("API 키"), QStringLiteral("없으면 비워 둬요."), {}, 16, 7, keyBox, card);
    serverCheck_ = new SettingCheckStatus(card);
    connect(serverCheck_, &SettingCheckStatus::checkRequested, this, &ConnectionSection::test);
    statusRow_ = new SettingRow(QStringLiteral("연결 상태"), std::nullopt, {}, 16, 7, serverCheck_, card);
    for (QWidget* w : {static_cast<QWidget*>(addressRow_), static_cast<QWidget*>(keyRow_), static_cast<QWidget*>(statusRow_)})
        card->addRow(w);
    mainAccount_ = new AccountRows(state_.connection(), this, card);
    card->addRow(mainAccount_);
    column->addWidget(card);
    problem_ = resultLine(this, kProblem);
    column->addWidget(problem_);
    // A key the keyring could not keep works for this run only: say so.
    keyStorage_ = resultLine(this, kProblem);
    column->addWidget(keyStorage_);
    bindText(address_, &AppSettings::llmBaseURL, SettingsInput::addressProblem, true, problem_);
    bindKey(key_->field(), &AppSettings::llmAPIKey, problem_);
    connect(clearKey_, &QAbstractButton::clicked, this, [this] {
        // A key the keyring has not given yet is cleared as well, and stays
        // cleared whatever its read brings later.
        const bool forgotten = state_.keys().forget({"llmAPIKey", "chatAPIKey"});
        const bool changed = changeSettings(state_, [](AppSettings& s) { s.llmAPIKey.clear(); s.chatAPIKey.clear(); });
        if (forgotten && !changed) state_.applySettings();
        if (forgotten || changed) connectionEdited();
    });

    secondCard_ = new SettingCard(this);
    secondAccount_ = new AccountRows(state_.connection(), this, secondCard_);
    secondCard_->addRow(secondAccount_);
    column->addWidget(secondCard_);
    column->addWidget(buildExtras());

    column->addWidget(new SectionLabel(QStringLiteral("모델"), 11, 0, 0, 12, this));
    column->addWidget(buildJudge());
    column->addWidget(buildZul());
    column->addWidget(buildOrganize());
    column->addWidget(buildChat());

    auto* note = settingsLabel(QStringLiteral("기록은 이 컴퓨터에 저장되고, 정리와 채팅을 쓸 때 창 제목, 주소, 화면 텍스트 일부, "
                                           "질문, 새 파일 정보가 연결한 AI 계정으로 전송돼요. 연결 확인은 개인 자료 없이 "
                                           "시험 호출만 하고, 모델 사용량이 소량 발생해요."),
                            "SUIT-Regular", 11, Brand::gray, this);
    note->setWordWrap(true);
    note->setContentsMargins(0, 10, 0, 0);
    column->addWidget(note);

    retest_.setSingleShot(true);
    retest_.setInterval(kRetestDelayMs);
    connect(&retest_, &QTimer::timeout, this, &ConnectionSection::test);
    connect(&state_, &AppState::changed, this, &ConnectionSection::apply);
    apply();
}

ConnectionSection::~ConnectionSection() = default;

QWidget* ConnectionSection::buildExtras() {
    extras_ = new QWidget(this);
    auto* column = new QVBoxLayout(extras_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    deviceBlock_ = new QWidget(extras_);
    auto* block = new QVBoxLayout(deviceBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    auto* headingLabel = settingsLabel(QStringLiteral("열린 브라우저에 이 코드를 입력해 주세요"), "SUIT-Medium", 12, Brand::text, deviceBlock_);
    headingLabel->setContentsMargins(0, 16, 0, 16);
    block->addWidget(headingLabel);
    auto* codeBox = new QWidget(deviceBlock_);
    auto* codeColumn = new QVBoxLayout(codeBox);
    codeColumn->setContentsMargins(0, 14, 0, 14);
    codeColumn->setSpacing(8);
    codeColumn->addWidget(settingsLabel(QStringLiteral("기기 코드"), "SUIT-Regular", 11, Brand::gray, codeBox));
    code_ = settingsLabel({}, "Jost-Book", 28, Brand::ink, codeBox);
    QFont codeFont = code_->font();
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    code_->setFont(codeFont);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeColumn->addWidget(code_);
    block->addWidget(codeBox);
    auto* buttons = row(10);
    buttons->setContentsMargins(0, 14, 0, 0);
    auto addButton = [&](const QString& title, auto action) {
        auto* b = new BrandButton(title, BrandButton::Kind::secondary, deviceBlock_);
        b->setAccessibleName(title);
        connect(b, &QAbstractButton::clicked, this, action);
        buttons->addWidget(b);
    };
    addButton(QStringLiteral("코드 복사"), [this] { state_.connection().copyDeviceCode(); });
    addButton(QStringLiteral("브라우저 다시 열기"), [this] {
        if (state_.connection().deviceCode)
            openWebPage(state_.connection().deviceCode->verificationURL);
    });
    addButton(QStringLiteral("취소"), [this] { state_.connection().cancelCodexLogin(); });
    buttons->addWidget(new Spinner(deviceBlock_));
    buttons->addStretch();
    block->addLayout(buttons);
    auto* hint = settingsLabel(QStringLiteral("코드는 복사돼 있어요. 브라우저에 붙여 넣으세요."), "SUIT-Regular", 10, Brand::gray, deviceBlock_);
    hint->setContentsMargins(0, 10, 0, 14);
    block->addWidget(hint);
    column->addWidget(deviceBlock_);

    modelsError_ = resultLine(extras_);
    message_ = resultLine(extras_);
    column->addWidget(modelsError_);
    column->addWidget(message_);
    return extras_;
}

QWidget* ConnectionSection::buildJudge() {
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignRight);
    auto* pills = row(6);
    pills->addStretch();
    gptPill_ = new SettingPill(QStringLiteral("GPT"), content);
    zulPill_ = new SettingPill(QStringLiteral("Zul"), content, SettingZulLogo::image());
    gptPill_->setAccessibleName(QStringLiteral("판단 모델 GPT"));
    zulPill_->setAccessibleName(QStringLiteral("판단 모델 Zul"));
    connect(gptPill_, &QAbstractButton::clicked, this,
            [this] { changeSettings(state_, [](AppSettings& s) { s.judgeProvider = "gpt"; }); });
    connect(zulPill_, &QAbstractButton::clicked, this, [this] {
        changeSettings(state_, [](AppSettings& s) {
            if (s.judgeProvider == "gpt") s.judgeProvider = "zul";
        });
    });
    pills->addWidget(gptPill_);
    pills->addWidget(zulPill_);
    column->addLayout(pills);

    judgeProvider_ = new BrandMenu({}, {{QStringLiteral("codex"), QStringLiteral("ChatGPT 구독")},
                                        {QStringLiteral("openai"), QStringLiteral("별도 API")}},
                                   190, content);
    judgeProvider_->setAccessibleName(QStringLiteral("판단 모델 연결 방식"));
    connect(judgeProvider_, &BrandMenu::selectionChanged, this, [this](const QString& value) {
        changeSettings(state_, [&](AppSettings& s) { s.judgeGPTProvider = value.toStdString(); });
    });
    column->addWidget(judgeProvider_, 0, Qt::AlignRight);

    judgeServer_ = new QWidget(content);
    auto* server = new QVBoxLayout(judgeServer_);
    server->setContentsMargins(0, 0, 0, 0);
    server->setSpacing(8);
    BrandInput* address = judgeField(QStringLiteral("판단 API 주소"), false, judgeServer_);
    BrandInput* key = judgeField(QStringLiteral("판단 API 키"), true, judgeServer_);
    judgeAddress_ = address->field();
    judgeKey_ = key->field();
    judgeModel_ = new ModelDropdown(QStringLiteral("판단 모델"), judgeServer_);
    server->addWidget(address, 0, Qt::AlignRight);
    server->addWidget(key, 0, Qt::AlignRight);
    server->addWidget(judgeModel_, 0, Qt::AlignRight);
    column->addWidget(judgeServer_);
    judgeCodex_ = new CodexModelField(QStringLiteral("판단 모델"), content);
    column->addWidget(judgeCodex_);
    judgeProblem_ = resultLine(content, kProblem);
    column->addWidget(judgeProblem_);

    connect(judgeAddress_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string value = text.toStdString();
        const auto problem = SettingsInput::addressProblem(value);
        showLine(judgeProblem_, problem ? std::optional(q(*problem)) : std::nullopt);
        if (!problem) changeSettings(state_, [&](AppSettings& s) { s.judgeBaseURL = SettingsInput::trimmed(value); });
    });
    bindKey(judgeKey_, &AppSettings::judgeAPIKey, judgeProblem_);
    connect(judgeModel_, &ModelDropdown::edited, this,
            [this](const QString& v) { editModel(&AppSettings::judgeAPIModel, v, judgeProblem_); });
    connect(judgeCodex_, &CodexModelField::edited, this,
            [this](const QString& v) { editModel(&AppSettings::judgeCodexModel, v, judgeProblem_); });

    judgeRow_ = new TallRow(QStringLiteral("판단 모델"), QStringLiteral("활동 기록을 어느 업무에 넣을지 판단해요"), 28, 20, 11,
                            460, content, this);
    return judgeRow_;
}

QWidget* ConnectionSection::buildZul() {
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = row(12);
    auto* link = new BrandButton(QStringLiteral("키 받기 ↗"), BrandButton::Kind::secondary, content);
    link->setAccessibleName(QStringLiteral("키 받기"));
    link->setToolTip(QStringLiteral("Zul 사이트에서 키를 만들어요"));
    connect(link, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(q(AppSettings::zulSite))); });
    line->addWidget(link);
    auto* box = new QWidget(content);
    auto* boxLine = row(8);
    box->setLayout(boxLine);
    boxLine->addWidget(new SettingZulLogo(16, box));
    zulKey_ = new QLineEdit(box);
    zulKey_->setFrame(false);
    zulKey_->setEchoMode(QLineEdit::Password);
    zulKey_->setFont(BrandFonts::face("SUIT-Regular", 12));
    zulKey_->setAccessibleName(QStringLiteral("Zul API 키"));
    zulKey_->setMaxLength(int(SettingsInput::kMaxKey) + 1);
    QPalette pal = zulKey_->palette();
    pal.setColor(QPalette::Text, Brand::text);
    pal.setColor(QPalette::PlaceholderText, QColor(158, 153, 148));
    pal.setColor(QPalette::Base, Qt::transparent);
    zulKey_->setPalette(pal);
    boxLine->addWidget(zulKey_);
    auto* field = new SettingField(box, 36, content);
    field->setFixedWidth(460);
    line->addWidget(field);
    column->addLayout(line);
    zulCheck_ = new SettingCheckStatus(content);
    connect(zulCheck_, &SettingCheckStatus::checkRequested, this, &ConnectionSection::checkZul);
    column->addWidget(zulCheck_, 0, Qt::AlignRight);
    zulProblem_ = resultLine(content, kProblem);
    column->addWidget(zulProblem_);
    bindKey(zulKey_, &AppSettings::zulAPIKey, zulProblem_);
    zulRow_ = new TallRow(QStringLiteral("Zul API 키"), std::nullopt, 36, 16, 7, std::nullopt, content, this);
    return zulRow_;
}

QWidget* ConnectionSection::buildOrganize() {
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    organizeServer_ = new ModelDropdown(QStringLiteral("정리 모델"), content);
    organizeCodex_ = new CodexModelField(QStringLiteral("정리 모델"), content);
    organizeProblem_ = resultLine(content, kProblem);
    column->addWidget(organizeServer_, 0, Qt::AlignRight);
    column->addWidget(organizeCodex_);
    column->addWidget(organizeProblem_);
    connect(organizeServer_, &ModelDropdown::edited, this,
            [this](const QString& v) { editModel(&AppSettings::llmModel, v, organizeProblem_); });
    connect(organizeCodex_, &CodexModelField::edited, this,
            [this](const QString& v) { editModel(&AppSettings::codexModel, v, organizeProblem_); });
    return new TallRow(QStringLiteral("정리 모델"), QStringLiteral("판단을 마친 업무의 이름과 요약을 만들어요"), 28, 20, 11,
                       460, content, this);
}

QWidget* ConnectionSection::buildChat() {
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* pills = row(6);
    pills->addStretch();
    samePill_ = new SettingPill(QStringLiteral("정리 모델과 같이"), content);
    splitPill_ = new SettingPill(QStringLiteral("따로 고르기"), content);
    pills->addWidget(samePill_);
    pills->addWidget(splitPill_);
    column->addLayout(pills);
    // Splitting keeps the models chat used while it followed organizing;
    // either way chat takes the organizing connection.
    auto choose = [this](bool same) {
        changeSettings(state_, [&](AppSettings& s) {
            if (!same && s.chatSameAsOrganize) {
                s.chatCodexModel = s.codexModel;
                s.chatModel = s.llmModel;
            }
            s.chatSameAsOrganize = same;
            s.chatProvider = s.llmProvider;
        });
    };
    connect(samePill_, &QAbstractButton::clicked, this, [choose] { choose(true); });
    connect(splitPill_, &QAbstractButton::clicked, this, [choose] { choose(false); });
    chatServer_ = new ModelDropdown(QStringLiteral("채팅 모델"), content);
    chatCodex_ = new CodexModelField(QStringLiteral("채팅 모델"), content);
    chatProblem_ = resultLine(content, kProblem);
    column->addWidget(chatServer_, 0, Qt::AlignRight);
    column->addWidget(chatCodex_);
    column->addWidget(chatProblem_);
    connect(chatServer_, &ModelDropdown::edited, this,
            [this](const QString& v) { editModel(&AppSettings::chatModel, v, chatProblem_); });
    connect(chatCodex_, &CodexModelField::edited, this,
            [this](const QString& v) { editModel(&AppSettings::chatCodexModel, v, chatProblem_); });
    return new TallRow(QStringLiteral("채팅 모델"), QStringLiteral("채팅에서 질문을 읽고 답변을 작성해요"), 28, 20, 11, 460,
                       content, this);
}

// MARK: editing

void ConnectionSection::bindText(BrandInput* field, std::string AppSettings::*member,
                                 std::optional<std::string> (*check)(std::string_view), bool trim, QLabel* problem) {
    field->field()->setMaxLength(int(SettingsInput::kMaxAddress) + 1);
    connect(field, &BrandInput::textEdited, this, [this, member, check, trim, problem](const QString& text) {
        const std::string value = text.toStdString();
        const auto refused = check(value);
        showLine(problem, refused ? std::optional(q(*refused)) : std::nullopt);
        if (refused) return;
        const std::string stored = trim ? SettingsInput::trimmed(value) : value;
        // The organizing address is also the chat's.
        const bool changed = changeSettings(state_, [&](AppSettings& s) {
            s.*member = stored;
            if (member == &AppSettings::llmBaseURL) s.chatBaseURL = stored;
        });
        if (changed) connectionEdited();
    });
}

// A key field never shows the stored key: typing a new one replaces it, and
// the field empties again once it is kept.
void ConnectionSection::bindKey(QLineEdit* field, std::string AppSettings::*member, QLabel* problem) {
    field->setMaxLength(int(SettingsInput::kMaxKey) + 1);
    connect(field, &QLineEdit::editingFinished, this, [this, field, member, problem] {
        const std::string value = field->text().toStdString();
        // Blanks are no key: no request could carry them, and taking them
        // would only replace the key that is kept.
        if (SettingsInput::trimmed(value).empty()) {
            if (!value.empty()) field->clear();
            return;
        }
        const auto refused = SettingsInput::keyProblem(value);
        showLine(problem, refused ? std::optional(q(*refused)) : std::nullopt);
        if (refused) return;
        const bool changed = changeSettings(state_, [&](AppSettings& s) {
            s.*member = value;
            if (member == &AppSettings::llmAPIKey) s.chatAPIKey = value;
        });
        field->clear();
        apply();
        if (changed && member == &AppSettings::llmAPIKey) connectionEdited();
    });
    connect(field, &QLineEdit::textEdited, this, [problem](const QString&) { problem->hide(); });
}

void ConnectionSection::refreshKeyField(QLineEdit* field, const std::string& key, const QString& whenEmpty) {
    const QString placeholder = key.empty() ? whenEmpty : keyPlaceholder(key);
    if (field->placeholderText() != placeholder) field->setPlaceholderText(placeholder);
}

void ConnectionSection::editModel(std::string AppSettings::*member, const QString& value, QLabel* problem) {
    const std::string v = value.toStdString();
    const auto refused = SettingsInput::modelProblem(v);
    showLine(problem, refused ? std::optional(q(*refused)) : std::nullopt);
    if (!refused) changeSettings(state_, [&](AppSettings& s) { s.*member = v; });
}

void ConnectionSection::connectionEdited() { retest_.start(); }

void ConnectionSection::test() {
    retest_.stop();
    state_.connection().testLLM();
    chatCheckPending_ = true;
    apply();
}

void ConnectionSection::checkZul() {
    const auto endpoint = state_.settings.judgeEndpoint();
    if (!endpoint) {
        zulResult_ = QStringLiteral("Zul API 키를 먼저 넣어 주세요");
        apply();
        return;
    }
    const std::string remembered = state_.settings.zulAPIKey;
    zulChecking_ = true;
    zulResult_.reset();
    apply();
    QPointer<ConnectionSection> self(this);
    jobs_.start([self, endpoint = *endpoint, remembered](std::stop_token stop) {
        QString outcome = QStringLiteral("연결됨");
        try {
            ZulClient(endpoint, 30).verify(stop);
        } catch (const Error& e) {
            outcome = q(SecretText::masked(e.description()));
        } catch (const std::exception& e) {
            outcome = q(SecretText::masked(e.what()));
        }
        QMetaObject::invokeMethod(self, [self, outcome, remembered] {
            if (!self) return;
            // A verdict on a key the user has since replaced is not shown.
            if (self->state_.settings.zulAPIKey == remembered) self->zulResult_ = outcome;
            self->zulChecking_ = false;
            self->apply();
        }, Qt::QueuedConnection);
    });
}

// MARK: appearing

void ConnectionSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) appear();
}

void ConnectionSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    apiLoad_.request_stop();
    judgeLoad_.request_stop();
    retest_.stop();
}

void ConnectionSection::appear() {
    // Chat always takes the organizing connection; only its model may differ.
    changeSettings(state_, [](AppSettings& s) {
        if (s.chatProvider != s.llmProvider) s.chatProvider = s.llmProvider;
        if (s.chatBaseURL != s.llmBaseURL) s.chatBaseURL = s.llmBaseURL;
        if (s.chatAPIKey != s.llmAPIKey) s.chatAPIKey = s.llmAPIKey;
    });
    zulResult_.reset();
    zulChecking_ = false;
    zulWatch_.reset();
    apiModels_.clear();
    judgeAPIModels_.clear();
    apiKeyShown_.clear();
    judgeKeyShown_.clear();
    apply();
}

// The model ids a server lists, after the address and key have been left
// alone for a moment; a newer request supersedes an older one.
void ConnectionSection::loadServerModels(bool judge) {
    const AppSettings& s = state_.settings;
    auto& list = judge ? judgeAPIModels_ : apiModels_;
    auto& load = judge ? judgeLoad_ : apiLoad_;
    auto& generation = judge ? judgeGeneration_ : apiGeneration_;
    const bool enabled = judge ? s.judgeProvider == "gpt" && s.judgeGPTProvider == "openai" : s.llmProvider == "openai";
    const std::string address = SettingsInput::trimmed(judge ? s.judgeBaseURL : s.llmBaseURL);
    const std::string key = judge ? s.judgeAPIKey : s.llmAPIKey;
    load.request_stop();
    list.clear();
    const std::uint64_t id = ++generation;
    const bool httpURL = address.starts_with("http://") || address.starts_with("https://");
    if (!enabled || state_.isPreview() || !httpURL || SettingsInput::addressProblem(address)) return;
    QPointer<ConnectionSection> self(this);
    load = jobs_.start([self, judge, id, address, key](std::stop_token stop) {
        // The quiet period: one request per settled value, not per keystroke.
        for (int i = 0; i < 35 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (stop.stop_requested()) return;
        std::vector<std::string> ids;
        try {
            ids = OpenAICompatClient(address, "", key.empty() ? std::nullopt : std::optional(key), 180).availableModels(stop);
        } catch (...) {
            // Any failure is an empty list; the picker still takes a typed name.
        }
        QMetaObject::invokeMethod(self, [self, judge, id, ids] {
            if (!self || (judge ? self->judgeGeneration_ : self->apiGeneration_) != id) return;
            (judge ? self->judgeAPIModels_ : self->apiModels_) = ids;
            self->apply();
        }, Qt::QueuedConnection);
    });
}

// MARK: derived values

bool ConnectionSection::testing(const ConnectionState& state) {
    return state.llmTestResult == kChecking || state.chatTesting;
}

std::optional<QString> ConnectionSection::result(const ConnectionState& state) {
    if (!state.llmTestResult) return std::nullopt;
    if (testing(state)) return kChecking;
    if (SettingCheckStatus::isSuccess(*state.llmTestResult) && state.chatTestResult &&
        !SettingCheckStatus::isSuccess(*state.chatTestResult))
        return state.chatTestResult;
    return state.llmTestResult;
}

QString ConnectionSection::accountDetail(const std::optional<std::string>& email, const std::optional<std::string>& plan) {
    QStringList parts;
    if (email) parts << q(*email);
    parts << (plan ? q(*plan) + QStringLiteral(" 요금제로 연결됨") : QStringLiteral("연결됨"));
    return parts.join(QStringLiteral(", "));
}

QString ConnectionSection::keyPlaceholder(const std::string& key) {
    if (key.empty()) return {};
    const QString k = q(key);
    // A short key's tail would give away too much of it.
    if (k.size() < 12) return QStringLiteral("저장된 키 있음");
    return QStringLiteral("저장된 키 ····") + k.right(4);
}

void ConnectionSection::apply() {
    const AppSettings& s = state_.settings;
    if (chatCheckPending_ && !state_.connection().llmTesting) {
        chatCheckPending_ = false;
        state_.connection().testChatLLM();
        return;  // that call publishes, which applies again
    }

    const bool server = s.llmProvider == "openai";
    provider_->setSelection(q(s.llmProvider));
    for (QWidget* w : {static_cast<QWidget*>(addressRow_), static_cast<QWidget*>(keyRow_), static_cast<QWidget*>(statusRow_)})
        w->setVisible(server);
    if (!address_->field()->hasFocus() && problem_->isHidden() && address_->text() != q(s.llmBaseURL))
        address_->setText(q(s.llmBaseURL));
    // A key the keyring keeps but has not given (yet) is there all the same.
    const auto unread = [this](std::string_view name) { return state_.keys().unread(name); };
    const QString kept = QStringLiteral("저장된 키 있음");
    refreshKeyField(key_->field(), s.llmAPIKey, unread("llmAPIKey") ? kept : QString());
    clearKey_->setVisible(!s.llmAPIKey.empty() || unread("llmAPIKey"));
    serverCheck_->apply(result(state_.connection()), testing(state_.connection()));
    showLine(keyStorage_, state_.keyStorageProblem  ? std::optional(q(*state_.keyStorageProblem))
                          : state_.keys().saving() ? std::optional(QStringLiteral("API 키를 키링에 저장하는 중이에요."))
                                                   : std::nullopt);

    const bool judgeCodex = s.judgeProvider == "gpt" && s.judgeGPTProvider == "codex";
    mainAccount_->setVisible(!server);
    secondCard_->setVisible(server && judgeCodex);
    mainAccount_->apply();
    secondAccount_->apply();
    extras_->setVisible(!server || judgeCodex);
    const bool waiting = !state_.connection().codexStatus.loggedIn && state_.connection().deviceCode;
    deviceBlock_->setVisible(waiting);
    if (waiting) code_->setText(q(state_.connection().deviceCode->userCode));
    showLine(modelsError_,
             state_.connection().codexStatus.loggedIn ? state_.connection().codexModelsError : std::nullopt);
    showLine(message_, state_.connection().codexMessage);

    // Judge.
    const bool gpt = s.judgeProvider == "gpt";
    gptPill_->setOn(gpt);
    zulPill_->setOn(!gpt);
    judgeProvider_->setVisible(gpt);
    judgeProvider_->setSelection(q(s.judgeGPTProvider));
    const bool judgeServer = gpt && s.judgeGPTProvider == "openai";
    judgeServer_->setVisible(judgeServer);
    judgeCodex_->setVisible(gpt && !judgeServer);
    if (!judgeAddress_->hasFocus() && judgeProblem_->isHidden() && judgeAddress_->text() != q(s.judgeBaseURL))
        judgeAddress_->setText(q(s.judgeBaseURL));
    refreshKeyField(judgeKey_, s.judgeAPIKey, unread("judgeAPIKey") ? kept : QStringLiteral("판단 API 키"));
    judgeModel_->apply(q(s.judgeAPIModel), idOptions(judgeAPIModels_), true);
    judgeCodex_->apply(state_.connection().codexModelsLoading, q(s.judgeCodexModel),
                       modelOptions(state_.connection().codexModels));

    // Zul: an old verdict never stands beside a new key or judge.
    const std::pair<std::string, std::string> watch{s.zulAPIKey, s.judgeProvider};
    if (zulWatch_ && *zulWatch_ != watch) zulResult_.reset();
    zulWatch_ = watch;
    zulRow_->setVisible(s.judgeProvider == "zul");
    refreshKeyField(zulKey_, s.zulAPIKey, unread("zulAPIKey") ? kept : QStringLiteral("Zul 사이트에서 받은 키를 붙여 넣어요"));
    zulCheck_->setVisible(!s.zulAPIKey.empty());
    zulCheck_->apply(zulChecking_ ? std::optional(kChecking) : zulResult_, zulChecking_);

    // Organizing and chat.
    organizeServer_->setVisible(server);
    organizeCodex_->setVisible(!server);
    organizeServer_->apply(q(s.llmModel), idOptions(apiModels_), true);
    organizeCodex_->apply(state_.connection().codexModelsLoading, q(s.codexModel),
                          modelOptions(state_.connection().codexModels));
    samePill_->setOn(s.chatSameAsOrganize);
    splitPill_->setOn(!s.chatSameAsOrganize);
    chatServer_->setVisible(!s.chatSameAsOrganize && server);
    chatCodex_->setVisible(!s.chatSameAsOrganize && !server);
    chatServer_->apply(q(s.chatModel), idOptions(apiModels_), true);
    chatCodex_->apply(state_.connection().codexModelsLoading, q(s.chatCodexModel),
                      modelOptions(state_.connection().chatCodexModels.empty() ? state_.connection().codexModels
                                                                               : state_.connection().chatCodexModels));

    // The server lists follow their connection while the section is shown.
    if (isVisible()) {
        const std::vector<std::string> apiKey{s.llmProvider, s.llmBaseURL, s.llmAPIKey};
        const std::vector<std::string> judgeKey{s.judgeProvider, s.judgeGPTProvider, s.judgeBaseURL, s.judgeAPIKey};
        if (apiKey != apiKeyShown_) {
            apiKeyShown_ = apiKey;
            loadServerModels(false);
        }
        if (judgeKey != judgeKeyShown_) {
            judgeKeyShown_ = judgeKey;
            loadServerModels(true);
        }
    }
}

}  // namespace tessaloom
