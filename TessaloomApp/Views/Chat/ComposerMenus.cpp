#include "TessaloomApp/Desktop/ConnectorSignIns.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomApp/Views/Chat/Composer.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"
#include "TessaloomApp/Views/Chat/ModelMenu.hpp"
#include "TessaloomApp/Views/Library/LibraryPicker.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Connectors/ConnectorEntry.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace tessaloom {

namespace {

QWidget* separator(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* line = new QWidget(box);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Brand::line);
    line->setPalette(p);
    layout->addWidget(line);
    return box;
}

QWidget* menuBody(int width) {
    auto* body = new QWidget;
    body->setFixedWidth(width);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(6, 6, 6, 6);
    stack->setSpacing(0);
    return body;
}

// Twelve rays about the centre: the mark of a Claude connection.
QString claudeMark() {
    QString d;
    for (int i = 0; i < 24; ++i) {
        const double angle = i * std::numbers::pi / 12 - std::numbers::pi / 2;
        const double r = i % 2 == 0 ? 11 : 3.2;
        d += QStringLiteral("%1%2 %3 ")
                 .arg(QChar(i == 0 ? u'M' : u'L'))
                 .arg(12 + r * std::cos(angle), 0, 'f', 2)
                 .arg(12 + r * std::sin(angle), 0, 'f', 2);
    }
    return d + u'Z';
}

// Two links of a chain, drawn as strokes.
const QString kChainLink = QStringLiteral(
    "M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1 "
    "M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1");

// The brand mark of a provider in a 13 by 13 box.
class ProviderMark : public QWidget {
public:
    ProviderMark(const QString& provider, bool claude, QWidget* parent)
        : QWidget(parent), codex_(provider == QStringLiteral("codex") && !Brand::openAIMark().isNull()), claude_(claude) {
        setFixedSize(13, 13);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(0, 0, 13, 13);
        if (codex_) {
            // The picture is a template: its shape in one colour.
            QImage tinted = Brand::openAIMark().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter t(&tinted);
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(tinted.rect(), QColor(74, 62, 55));
            t.end();
            const QSizeF fitted = QSizeF(tinted.size()).scaled(box.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(QPointF((13 - fitted.width()) / 2, (13 - fitted.height()) / 2), fitted), tinted);
        } else if (claude_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(217, 119, 87));
            p.drawPath(SVGIcon::path(claudeMark(), box));
        } else {
            QPen pen(Brand::tabText, 2 * 13.0 / 24);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            pen.setMiterLimit(10);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(SVGIcon::path(kChainLink, box));
        }
    }

private:
    bool codex_;
    bool claude_;
};

QWidget* verticalRule(const QColor& color, QWidget* parent) {
    auto* rule = new QWidget(parent);
    rule->setFixedSize(1, 10);
    rule->setAutoFillBackground(true);
    QPalette p = rule->palette();
    p.setColor(QPalette::Window, color);
    rule->setPalette(p);
    return rule;
}

}  // namespace

void ChatComposer::openPopup(ComposerPopup*& popup, QWidget* anchor, QWidget* content, ComposerPopup::Edge edge) {
    closePopup(popup);
    popup = new ComposerPopup(content, this);
    ComposerPopup** slot = &popup;
    connect(popup, &ComposerPopup::closed, this, [this, slot, which = popup] {
        if (*slot != which) return;
        *slot = nullptr;
        which->deleteLater();
        // The flag follows the popover the user closed.
        if (slot == &plusPopup_) showPlus_ = false;
        else if (slot == &connectorsPopup_) showConnectors_ = false;
        else if (slot == &focusPopup_) showFocus_ = false;
        else if (slot == &connectPopup_) showConnect_ = false;
        else if (slot == &skillPinsPopup_) showSkillPins_ = false;
    });
    popup->showAt(anchor, edge);
}

void ChatComposer::closePopup(ComposerPopup*& popup) {
    if (!popup) return;
    ComposerPopup* closing = popup;
    popup = nullptr;
    closing->hide();
    closing->deleteLater();
}

void ChatComposer::setShowPlus(bool show) {
    showPlus_ = show;
    if (!show) {
        closePopup(connectorsPopup_);
        showConnectors_ = false;
        closePopup(plusPopup_);
        return;
    }
    // Its connector switches go by the sign-ins, read again as it opens.
    state_.signIns().refresh();
    openPopup(plusPopup_, plusButton_, plusMenu(), ComposerPopup::Edge::above);
}

void ChatComposer::setShowFocus(bool show) {
    showFocus_ = show;
    if (!show) {
        closePopup(focusPopup_);
        return;
    }
    auto* picker = new ChatFocusPicker(chat_);
    connect(picker, &ChatFocusPicker::closed, this, [this] { raiseInputFocus(std::nullopt); });
    openPopup(focusPopup_, plusButton_, picker, ComposerPopup::Edge::above);
}

void ChatComposer::setShowConnectors(bool show) {
    showConnectors_ = show;
    if (!show) {
        closePopup(connectorsPopup_);
        return;
    }
    openPopup(connectorsPopup_, connectorRow_ ? static_cast<QWidget*>(connectorRow_) : plusButton_, connectorMenu(),
              ComposerPopup::Edge::trailing);
}

void ChatComposer::setShowConnect(bool show) {
    showConnect_ = show;
    if (!show) {
        closePopup(connectPopup_);
        return;
    }
    openPopup(connectPopup_, connection_, connectMenu(), ComposerPopup::Edge::below);
}

void ChatComposer::setShowLibraryPicker(bool show) {
    showLibraryPicker_ = show;
    if (!show) {
        if (libraryPicker_) libraryPicker_->close();
        return;
    }
    if (libraryPicker_) return;
    auto* picker = new LibraryPicker(
        library_, [this](const ChatLibraryItem& item) { chat_.attachLibraryItem(item, false); }, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QDialog::finished, this, [this] { showLibraryPicker_ = false; });
    libraryPicker_ = picker;
    picker->open();
}

QWidget* ChatComposer::plusMenu() {
    QWidget* body = menuBody(190);
    auto* stack = static_cast<QVBoxLayout*>(body->layout());
    auto row = [&](const QString& icon, const QString& title, QWidget* trailing, std::function<void()> action) {
        auto* r = new MenuRow(icon, title, trailing, body);
        connect(r, &QAbstractButton::clicked, this, std::move(action));
        stack->addWidget(r);
        return r;
    };
    auto chevron = [&] { return new SymbolView(QStringLiteral("chevron.right"), 9, Brand::gray, body); };
    row(QStringLiteral("square.and.arrow.up"), QStringLiteral("파일 업로드"), nullptr, [this] {
        setShowPlus(false);
        QPointer<ChatState> chat(&chat_);
        askForFilesToImport(chat_.library(), this, [chat](const auto& files) {
            if (chat) chat->uploadFiles(files, false);
        });
    });
    row(QStringLiteral("archivebox"), QStringLiteral("결과물에서 선택"), nullptr, [this] {
        setShowPlus(false);
        QTimer::singleShot(0, this, [this] { setShowLibraryPicker(true); });
    });
    row(QStringLiteral("folder.badge.plus"), QStringLiteral("원본 파일과 폴더 연결"), nullptr, [this] {
        setShowPlus(false);
        chat_.connectFiles();
    });
    stack->addWidget(separator(body));
    row(QStringLiteral("diamond"), QStringLiteral("참고할 기록"), chevron(), [this] {
        setShowPlus(false);
        QTimer::singleShot(0, this, [this] { setShowFocus(true); });
    });
    webSwitch_ = new WebSwitch(chat_.current().scope.useWeb, body);
    row(QStringLiteral("globe"), QStringLiteral("웹 검색"), webSwitch_, [this] {
        ChatConversation c = chat_.current();
        c.scope.useWeb = !c.scope.useWeb;
        chat_.setCurrent(c);
    });
    connectorRow_ = row(QStringLiteral("puzzlepiece.extension"), QStringLiteral("커넥터"), chevron(),
                        [this] { setShowConnectors(true); });
    return body;
}

QWidget* ChatComposer::connectorMenu() {
    QWidget* body = menuBody(190);
    auto* stack = static_cast<QVBoxLayout*>(body->layout());
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    connectorSwitches_.clear();
    for (const ConnectorEntry& entry : ConnectorEntry::all()) {
        auto* on = new WebSwitch(connectorOn(entry.id), list);
        auto* r = new MenuRow(QString::fromStdString(entry.icon()),
                              QString::fromStdString(entry.name), on, list);
        connect(r, &QAbstractButton::clicked, this, [this, id = entry.id] { setConnectorOn(id, !connectorOn(id)); });
        rows->addWidget(r);
        connectorSwitches_.emplace_back(entry.id, on);
    }
    auto* scroll = ComposerKit::clearScroll(body);
    scroll->setWidget(list);
    scroll->setFixedHeight(260);
    stack->addWidget(scroll);
    stack->addWidget(separator(body));
    auto* browse = new MenuRow(QStringLiteral("square.grid.2x2"), QStringLiteral("커넥터 둘러보기"), nullptr, body);
    connect(browse, &QAbstractButton::clicked, this, [this] {
        setShowConnectors(false);
        setShowPlus(false);
        if (onOpenConnectors) onOpenConnectors();
    });
    stack->addWidget(browse);
    return body;
}

bool ChatComposer::connectorOn(const std::string& id) const {
    const ChatScope& scope = chat_.current().scope;
    if (id == "github") return scope.useGitHub;
    return std::ranges::find(scope.connectors, id) != scope.connectors.end();
}

void ChatComposer::setConnectorOn(const std::string& id, bool on) {
    ChatConversation c = chat_.current();
    if (on && !isSignedIn(id)) {
        setShowConnectors(false);
        setShowPlus(false);
        if (onOpenConnectors) onOpenConnectors();
        return;
    }
    if (id == "github") {
        c.scope.useGitHub = on;
    } else if (on) {
        if (std::ranges::find(c.scope.connectors, id) == c.scope.connectors.end()) c.scope.connectors.push_back(id);
    } else {
        std::erase(c.scope.connectors, id);
    }
    chat_.setCurrent(c);
}

void ChatComposer::applyOpenMenus() {
    if (plusPopup_ && webSwitch_) webSwitch_->apply(chat_.current().scope.useWeb);
    if (connectorsPopup_)
        for (auto& [id, on] : connectorSwitches_) on->apply(connectorOn(id));
}

QString ChatComposer::effectiveProvider() const { return QString::fromStdString(ChatModelMenu::provider(state_)); }

QString ChatComposer::connectHost() const {
    const std::string& base = state_.settings.chatSameAsOrganize ? state_.settings.llmBaseURL : state_.settings.chatBaseURL;
    const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    if (!url.isValid()) return {};
    return url.host().toLower();
}

void ChatComposer::chooseProvider(const QString& provider) {
    setShowConnect(false);
    state_.settings.llmProvider = provider.toStdString();
    emit state_.changed();
    state_.settings.chatProvider = provider.toStdString();
    emit state_.changed();
    if (openSettings) openSettings();
}

void ChatComposer::applyConnection() {
    const QString provider = effectiveProvider();
    const bool claude = connectHost().contains(QStringLiteral("anthropic"));
    // The app state announces every refresh; the control is rebuilt only
    // when what it shows changes, so an open model menu stays open.
    const QString shown = modelName_ + u'\n' + provider + (claude ? QStringLiteral("\nclaude") : QString());
    if (shown == shownConnection_ && connectionRow_->count() > 0) return;
    shownConnection_ = shown;
    ComposerKit::clearLayout(connectionRow_);
    connection_->setVisible(!modelName_.isEmpty());
    if (modelName_.isEmpty()) return;
    if (provider == QStringLiteral("codex")) {
        auto* mark = new ProviderMark(provider, false, connection_);
        mark->setAccessibleName(QStringLiteral("ChatGPT"));
        connectionRow_->addWidget(mark);
        connectionRow_->addWidget(verticalRule(Brand::line, connection_));
        connectionRow_->addWidget(new ChatModelMenu(state_, modelName_, 11, openSettings, connection_));
        return;
    }
    auto* button = new ScreenParts::PlainRow(connection_);
    button->setToolTip(QStringLiteral("연결 방식 바꾸기"));
    button->setAccessibleName(QStringLiteral("연결 방식 바꾸기"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ProviderMark(provider, claude, button));
    row->addWidget(ComposerKit::text(claude ? QStringLiteral("Claude API") : QStringLiteral("API"), "SUIT-Medium", 11,
                                     QColor(74, 62, 55), button));
    row->addWidget(verticalRule(QColor(207, 200, 193), button));
    row->addWidget(ComposerKit::text(modelName_, "SUIT-Regular", 11, QColor(122, 113, 107), button));
    row->addWidget(new SymbolView(QStringLiteral("chevron.up.chevron.down"), 8, Brand::tabText, button));
    for (QWidget* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QAbstractButton::clicked, this, [this] { setShowConnect(true); });
    connectionRow_->addWidget(button);
}

QWidget* ChatComposer::connectMenu() {
    QWidget* body = menuBody(190);
    auto* stack = static_cast<QVBoxLayout*>(body->layout());
    const bool codex = effectiveProvider() == QStringLiteral("codex");
    auto row = [&](const QString& title, const QString& provider, bool on) {
        QWidget* check = on ? new SymbolView(QStringLiteral("checkmark"), 10, Brand::tabText, body,
                                             SystemSymbol::Weight::semibold)
                            : nullptr;
        auto* r = new MenuRow({}, title, check, body);
        if (on) r->setAccessibleName(title + QStringLiteral(" 선택됨"));
        connect(r, &QAbstractButton::clicked, this, [this, provider] { chooseProvider(provider); });
        stack->addWidget(r);
    };
    row(QStringLiteral("ChatGPT 구독"), QStringLiteral("codex"), codex);
    row(QStringLiteral("API"), QStringLiteral("openai"), !codex);
    return body;
}

}  // namespace tessaloom
