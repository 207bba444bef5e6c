#include "TessaloomApp/Views/Chat/ModelMenu.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>

namespace tessaloom {

ChatModelMenu::ChatModelMenu(AppState& state, const QString& name, qreal fontSize, std::function<void()> openSettings,
                             QWidget* parent)
    : QAbstractButton(parent), state_(state), fontSize_(fontSize), openSettings_(std::move(openSettings)) {
    setCursor(Qt::PointingHandCursor);
    setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), fontSize));
    setToolTip(QStringLiteral("채팅 모델 바꾸기"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setName(name);
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = buildMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

std::vector<ChatModelMenu::Option> ChatModelMenu::options(const std::vector<CodexModel>& models,
                                                          const std::string& current) {
    std::vector<Option> out;
    const bool known = std::ranges::any_of(models, [&](const CodexModel& m) { return m.slug == current; });
    if (!current.empty() && !known)
        out.push_back({current, QString::fromStdString(current) + QStringLiteral(" (확인되지 않음)")});
    for (const CodexModel& m : models) out.push_back({m.slug, QString::fromStdString(m.displayName)});
    return out;
}

std::string ChatModelMenu::provider(const AppState& state) {
    return state.settings.chatSameAsOrganize ? state.settings.llmProvider : state.settings.chatProvider;
}

std::string ChatModelMenu::model(const AppState& state) {
    return state.settings.chatSameAsOrganize ? state.settings.codexModel : state.settings.chatCodexModel;
}

void ChatModelMenu::setName(const QString& name) {
    name_ = name;
    setText(name);
    setAccessibleName(name);
    updateGeometry();
    update();
}

QMenu* ChatModelMenu::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    if (provider(state_) != "codex") {
        menu->addAction(name_ + QStringLiteral(" (직접 연결한 서버)"))->setEnabled(false);
    } else {
        if (state_.connection().chatCodexModels.empty()) {
            QString status = state_.connection().codexModelsLoading ? QStringLiteral("모델 목록을 불러오는 중…")
                             : state_.connection().chatCodexModelsError
                                 ? *state_.connection().chatCodexModelsError
                                 : QStringLiteral("확인된 모델 목록이 아직 없어요");
            menu->addAction(status)->setEnabled(false);
        }
        auto* group = new QActionGroup(menu);
        group->setExclusive(true);
        const std::string current = model(state_);
        for (const Option& option : options(state_.connection().chatCodexModels, current)) {
            QAction* action = menu->addAction(option.title);
            action->setCheckable(true);
            action->setChecked(option.slug == current);
            action->setData(QString::fromStdString(option.slug));
            group->addAction(action);
            connect(action, &QAction::triggered, this,
                    [this, slug = option.slug] { state_.connection().selectChatModel(slug); });
        }
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("모델 설정…")), &QAction::triggered, this, [this] {
        if (openSettings_) openSettings_();
    });
    return menu;
}

QSize ChatModelMenu::sizeHint() const {
    const int chevron = SystemSymbol::side(8);
    return {fontMetrics().horizontalAdvance(name_) + 4 + chevron, std::max(fontMetrics().height(), chevron)};
}

void ChatModelMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(Brand::tabText);
    const int textWidth = fontMetrics().horizontalAdvance(name_);
    p.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, name_);
    const QPixmap chevron = SystemSymbol::pixmap(QStringLiteral("chevron.down"), 8, Brand::tabText,
                                                 SystemSymbol::Weight::regular, devicePixelRatioF());
    if (!chevron.isNull()) {
        const QSizeF s = chevron.deviceIndependentSize();
        p.drawPixmap(QPointF(textWidth + 4, (height() - s.height()) / 2), chevron);
    }
}

}  // namespace tessaloom
