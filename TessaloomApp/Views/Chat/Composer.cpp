#include "TessaloomApp/Views/Chat/Composer.hpp"

#include "TessaloomApp/Desktop/ConnectorSignIns.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ChipFlow.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

// The white card of the composer: rounded 14 with a 1-point border inside.
class ComposerCard : public QFrame {
public:
    explicit ComposerCard(QWidget* parent) : QFrame(parent) { setMinimumHeight(96); }

protected:
    void paintEvent(QPaintEvent*) override { ComposerKit::paintPanel(this, ChatPalette::inputLine, 14); }
};

// A sideways-scrolling strip without scroll bars, `height` high.
QScrollArea* strip(QWidget* content, int height, QWidget* parent) {
    QScrollArea* area = ComposerKit::clearScroll(parent);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFixedHeight(height);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

}  // namespace

ChatComposer::ChatComposer(ChatState& chat, LibraryState& library, AppState& state, QWidget* parent)
    : QWidget(parent), chat_(chat), library_(library), state_(state) {
    build();
    shownConversationID_ = chat_.current().id;
    connect(&chat_, &ChatState::draftChanged, this, [this] {
        input_->setText(QString::fromStdString(chat_.draft()));
        applyHints();
        applySendButton();
    });
    connect(&chat_, &ChatState::currentChanged, this, [this] {
        if (chat_.current().id != shownConversationID_) {
            shownConversationID_ = chat_.current().id;
            shortcut_.reset();
            dismissedShortcut_.reset();
            applyShortcutMenu();
        }
        applyAttachments();
        applyChips();
        applySkillChips();
        applyHints();
        applySendButton();
        applyOpenMenus();
    });
    connect(&state_.signIns(), &ConnectorSignIns::changed, this, &ChatComposer::signInsRead);
    connect(&chat_, &ChatState::activeMessageChanged, this, [this] {
        // Streaming publishes the answer every frame; only a change of the
        // running state touches the controls.
        const bool running = chat_.activeMessage().has_value();
        const bool busyNow = busy();
        if (running == lastRunning_ && busyNow == lastBusy_) return;
        lastRunning_ = running;
        lastBusy_ = busyNow;
        applySendButton();
        applyAttachments();
        applyChips();
        applySkillChips();
        applyShortcutMenu();
    });
    for (auto signal : {&ChatState::skillsChanged, &ChatState::pinnedSkillIDsChanged,
                        &ChatState::draftConnectorsChanged, &ChatState::focusChoicesChanged})
        connect(&chat_, signal, this, [this] {
            applyChips();
            applySkillChips();
            applyShortcutMenu();
        });
    connect(&chat_, &ChatState::inputFocusRequestChanged, this,
            [this] { input_->requestFocus(chat_.inputFocusRequest(), shortcutCaret_); });
    connect(&library_, &LibraryState::itemsChanged, this, [this] { applyAttachments(); });
    connect(&library_, &LibraryState::busyChanged, this, [this] {
        applyChips();
        applySendButton();
    });
    connect(&state_, &AppState::changed, this, [this] { applyConnection(); });
    apply();
}

ChatComposer::~ChatComposer() {
    delete shortcutMenu_.data();
}

void ChatComposer::build() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    column_ = new QWidget(this);
    column_->setMaximumWidth(600);
    outer->addStretch(0);
    outer->addWidget(column_, 1);
    outer->addStretch(0);

    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The card.
    card_ = new ComposerCard(column_);
    auto* cardStack = new QVBoxLayout(card_);
    cardStack->setContentsMargins(0, 0, 0, 0);
    cardStack->setSpacing(0);

    attachments_ = new QWidget(card_);
    attachmentFlow_ = new ChatChipFlow(6, attachments_);
    attachmentFlow_->setContentsMargins(13, 12, 13, 0);
    cardStack->addWidget(attachments_);

    auto* textArea = new QWidget(card_);
    auto* textGrid = new QGridLayout(textArea);
    textGrid->setContentsMargins(13, 18, 13, 0);
    placeholder_ = ComposerKit::text({}, "SUIT-Regular", 12, QColor(20, 18, 16, 128), textArea);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->setContentsMargins(5, 8, 0, 0);
    placeholder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    input_ = new ChatInput(38, textArea);
    textGrid->addWidget(placeholder_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    textGrid->addWidget(input_, 0, 0, Qt::AlignTop);
    input_->raise();
    cardStack->addWidget(textArea);
    cardStack->addStretch(1);

    auto* bottom = new QWidget(card_);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(13, 4, 13, 11);
    bottomRow->setSpacing(8);
    auto* plus = new QToolButton(bottom);
    plus->setAutoRaise(true);
    plus->setCursor(Qt::PointingHandCursor);
    plus->setFixedSize(20, 28);
    plus->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("plus"), 16, Brand::tabText, SystemSymbol::Weight::regular, 2)));
    plus->setIconSize(QSize(SystemSymbol::side(16), SystemSymbol::side(16)));
    plus->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    plus->setToolTip(QStringLiteral("자료 추가"));
    plus->setAccessibleName(QStringLiteral("자료 추가"));
    connect(plus, &QToolButton::clicked, this, [this] { setShowPlus(true); });
    plusButton_ = plus;
    bottomRow->addWidget(plus);
    chipStrip_ = new QWidget;
    chipRow_ = new QHBoxLayout(chipStrip_);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(6);
    chipRow_->setSizeConstraint(QLayout::SetMinimumSize);
    bottomRow->addWidget(strip(chipStrip_, 22, bottom), 1);
    sendButton_ = new ComposerSendButton(bottom);
    connect(sendButton_, &QAbstractButton::clicked, this, [this] { pressSendButton(); });
    bottomRow->addWidget(sendButton_);
    cardStack->addWidget(bottom);
    stack->addWidget(card_);

    // The pinned skills and the AI connection.
    stack->addSpacing(8);
    auto* skillLine = new QWidget(column_);
    skillLine->setFixedHeight(20);
    auto* skillRow = new QHBoxLayout(skillLine);
    skillRow->setContentsMargins(12, 0, 12, 0);
    skillRow->setSpacing(0);
    skillStrip_ = new QWidget;
    skillRow_ = new QHBoxLayout(skillStrip_);
    skillRow_->setContentsMargins(0, 0, 0, 0);
    skillRow_->setSpacing(6);
    skillRow_->setSizeConstraint(QLayout::SetMinimumSize);
    skillRow->addWidget(strip(skillStrip_, 22, skillLine), 1);
    skillRow->addSpacing(8);
    connection_ = new QWidget(skillLine);
    connectionRow_ = new QHBoxLayout(connection_);
    connectionRow_->setContentsMargins(0, 0, 0, 0);
    connectionRow_->setSpacing(6);
    skillRow->addWidget(connection_, 0, Qt::AlignVCenter);
    stack->addWidget(skillLine);

    // The tidy hint.
    tidyHint_ = new QWidget(column_);
    auto* tidy = new QHBoxLayout(tidyHint_);
    tidy->setContentsMargins(12, 8, 0, 0);
    tidy->setSpacing(6);
    tidy->addWidget(new SymbolView(QStringLiteral("info.circle"), 10, Brand::gray, tidyHint_));
    tidyText_ = ComposerKit::text({}, "SUIT-Regular", 10, Brand::gray, tidyHint_);
    tidy->addWidget(tidyText_);
    auto* tidyButton = new QPushButton(QStringLiteral("지금 정리"), tidyHint_);
    tidyButton->setFlat(true);
    tidyButton->setCursor(Qt::PointingHandCursor);
    QFont underlined = BrandFonts::face(QStringLiteral("SUIT-Regular"), 10);
    underlined.setUnderline(true);
    tidyButton->setFont(underlined);
    tidyButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: rgb(36, 21, 15); }"));
    connect(tidyButton, &QPushButton::clicked, this, [this] {
        if (tidyNow) tidyNow();
    });
    tidy->addWidget(tidyButton);
    tidy->addStretch(1);
    stack->addWidget(tidyHint_);

    // The notice.
    notice_ = ComposerKit::text(
        QStringLiteral("질문과 조회한 자료는 연결한 AI로 전송돼요. 웹 검색과 커넥터는 허용한 범위만 사용해요."),
        "SUIT-Regular", 9, Brand::gray, column_);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setContentsMargins(0, 8, 0, 0);
    stack->addWidget(notice_);

    // The input.
    connect(input_, &ChatInput::textEdited, this, [this](const QString& text) { chat_.setDraft(text.toStdString()); });
    input_->onSend = [this] { send(); };
    input_->onShortcut = [this](std::optional<ChatShortcut> next) { updateShortcut(std::move(next)); };
    input_->shortcutKey = [this](std::uint16_t code) { return handleShortcutKey(code); };
}

void ChatComposer::apply() {
    input_->setText(QString::fromStdString(chat_.draft()));
    lastRunning_ = chat_.activeMessage().has_value();
    lastBusy_ = busy();
    applyAttachments();
    applyChips();
    applySkillChips();
    applyConnection();
    applyHints();
    applySendButton();
    applyShortcutMenu();
    // A composer made while the counter is raised takes the keyboard.
    input_->requestFocus(chat_.inputFocusRequest(), shortcutCaret_);
}

void ChatComposer::setModelName(const QString& name) {
    if (name == modelName_) return;
    modelName_ = name;
    applyConnection();
}

void ChatComposer::setPendingRecords(std::int64_t count) {
    pendingRecords_ = count;
    applyHints();
}

void ChatComposer::setShowsNotice(bool shows) {
    showsNotice_ = shows;
    applyHints();
}

bool ChatComposer::busy() const {
    const auto& active = chat_.activeMessage();
    return active && active->conversationID == chat_.current().id;
}

QString ChatComposer::placeholder(const ChatScope& scope) {
    if (scope.useActivity && !scope.focus.empty())
        return ChatFocusButton::summary(scope.focus) + QStringLiteral("에 대해 물어보세요");
    return QStringLiteral("기록을 바탕으로 무엇을 할까요?");
}

void ChatComposer::send() {
    if (!chat_.send()) return;
    shortcut_.reset();
    applyShortcutMenu();
    if (onSent) onSent();
}

void ChatComposer::pressSendButton() {
    if (chat_.activeMessage()) {
        if (chat_.hasRunTask()) chat_.cancelRun();
        return;
    }
    send();
}

void ChatComposer::applySendButton() {
    const bool running = chat_.activeMessage().has_value();
    sendButton_->apply(running, running || !trimmed(chat_.draft()).isEmpty());
    plusButton_->setEnabled(!busy() && !library_.busy());
}

void ChatComposer::applyHints() {
    const ChatScope& scope = chat_.current().scope;
    placeholder_->setText(placeholder(scope));
    placeholder_->setVisible(chat_.draft().empty());
    const bool tidy = scope.useActivity && !scope.focus.empty() && pendingRecords_ >= 1;
    tidyText_->setText(QStringLiteral("정리 전 최근 기록 %1건은 아직 빠져요").arg(pendingRecords_));
    tidyHint_->setVisible(tidy);
    notice_->setVisible(showsNotice_);
}

void ChatComposer::raiseInputFocus(std::optional<TextRange> selection) { input_->takeFocus(selection); }

}  // namespace tessaloom
