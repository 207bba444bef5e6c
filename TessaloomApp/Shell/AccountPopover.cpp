#include "TessaloomApp/Shell/AccountPopover.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace tessaloom {
namespace {

QLabel* text(const QString& t, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(t, face, size, color, parent);
}

QString providerLabel(const std::string& provider) {
    return provider == "openai" ? QStringLiteral("API") : QStringLiteral("ChatGPT 구독");
}

std::string effectiveChatProvider(const AppSettings& s) { return s.chatSameAsOrganize ? s.llmProvider : s.chatProvider; }

void clear(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (auto* l = item->layout()) clear(l);
        delete item;
    }
}

}  // namespace

AccountPopover::AccountPopover(AppState& state, QWidget* parent) : QWidget(parent, Qt::Popup), state_(state) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFixedWidth(280);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    connect(&state_, &AppState::changed, this, &AccountPopover::apply);
    apply();
}

QString AccountPopover::initials(const AppState& state) {
    const auto& email = state.connection().codexStatus.email;
    if (!state.connection().codexStatus.loggedIn || !email || email->empty()) return QStringLiteral("?");
    return QString::fromStdString(*email).left(2).toUpper();
}

QString AccountPopover::name(const AppState& state) {
    const auto& email = state.connection().codexStatus.email;
    if (!state.connection().codexStatus.loggedIn || !email) return {};
    const QString e = QString::fromStdString(*email);
    for (const QString& piece : e.split('@'))
        if (!piece.isEmpty()) return piece;
    return e.contains('@') ? QString() : e;
}

QString AccountPopover::connection(const AppSettings& s) {
    const std::string chat = effectiveChatProvider(s);
    if (s.llmProvider == chat) return providerLabel(s.llmProvider);
    return QStringLiteral("정리 ") + providerLabel(s.llmProvider) + QStringLiteral(", 채팅 ") + providerLabel(chat);
}

QString AccountPopover::chatModel(const AppSettings& s) {
    if (effectiveChatProvider(s) == "codex")
        return QString::fromStdString(s.chatSameAsOrganize ? s.codexModel : s.chatCodexModel);
    return QString::fromStdString(s.chatSameAsOrganize ? s.llmModel : s.chatModel);
}

QString AccountPopover::cleanupModel(const AppSettings& s) {
    return QString::fromStdString(s.llmProvider == "codex" ? s.codexModel : s.llmModel);
}

QString AccountPopover::usageText(const std::optional<CodexUsage>& usage) {
    if (!usage) return {};
    QStringList entries;
    for (const auto& w : {usage->primary, usage->secondary}) {
        if (!w) continue;
        // A share that is no number shows as unknown rather than as a
        // converted garbage integer.
        const QString share = std::isfinite(w->usedPercent)
                                  ? QString::number(std::lround(std::clamp(w->usedPercent, 0.0, 100.0))) + "%"
                                  : QStringLiteral("–");
        entries << QString::fromStdString(w->label()) + " " + share;
    }
    return entries.join(QStringLiteral("  "));
}

void AccountPopover::apply() {
    clear(column_);
    // Organizing and chat through an API need no ChatGPT sign-in: the panel
    // shows that connection rather than a missing sign-in.
    const auto& settings = state_.settings;
    const bool throughAPI = settings.llmProvider == "openai" && effectiveChatProvider(settings) == "openai";
    if (!state_.connection().codexStatus.loggedIn && !throughAPI) {
        column_->addWidget(text(QStringLiteral("로그인되지 않음"), "SUIT-SemiBold", 13, Brand::ink, this));
        auto* go = new BrandButton(QStringLiteral("설정에서 연결"), BrandButton::Kind::primary, this);
        go->setFont(BrandFonts::face("SUIT-SemiBold", 12));
        connect(go, &QAbstractButton::clicked, this, [this] {
            close();
            emit connectRequested();
        });
        column_->addWidget(go, 0, Qt::AlignLeft);
        adjustSize();
        return;
    }
    if (!state_.connection().codexStatus.loggedIn)
        column_->addWidget(text(QStringLiteral("API로 연결됨"), "SUIT-SemiBold", 13, Brand::ink, this));
    else
        addAccountHeader();
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, Brand::hairline());
    line->setPalette(lp);
    column_->addWidget(line);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    auto row = [&](const QString& label, const QString& value) {
        auto* r = new QHBoxLayout;
        r->setSpacing(12);
        r->addWidget(text(label, "SUIT-Regular", 11, Brand::gray, this), 0, Qt::AlignTop);
        r->addStretch();
        auto* v = text(value, "SUIT-Regular", 12, Brand::ink, this);
        v->setWordWrap(true);
        v->setAlignment(Qt::AlignRight);
        r->addWidget(v, 0, Qt::AlignTop);
        rows->addLayout(r);
    };
    row(QStringLiteral("연결 방식"), connection(settings));
    row(QStringLiteral("채팅 모델"), chatModel(settings));
    row(QStringLiteral("정리 모델"), cleanupModel(settings));
    if (const QString usage = usageText(state_.connection().codexUsage); !usage.isEmpty())
        row(QStringLiteral("사용량"), usage);
    column_->addLayout(rows);
    adjustSize();
}

void AccountPopover::addAccountHeader() {
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* badge = text(initials(state_), "SUIT-SemiBold", 11, Brand::badgeText, this);
    badge->setFixedSize(30, 30);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: rgb(%1,%2,%3); border-radius: 15px;")
                             .arg(Brand::badgeFill.red()).arg(Brand::badgeFill.green()).arg(Brand::badgeFill.blue()));
    header->addWidget(badge);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    who->addWidget(text(name(state_), "SUIT-SemiBold", 13, Brand::ink, this));
    const QString email = QString::fromStdString(state_.connection().codexStatus.email.value_or(""));
    auto* mail = text(fontMetrics().elidedText(email, Qt::ElideMiddle, 170), "SUIT-Regular", 11, Brand::gray, this);
    mail->setToolTip(email);
    who->addWidget(mail);
    header->addLayout(who, 1);
    auto* logout = new QPushButton(QStringLiteral("⎋"), this);
    logout->setFlat(true);
    logout->setFixedSize(28, 28);
    logout->setAccessibleName(QStringLiteral("로그아웃"));
    logout->setToolTip(QStringLiteral("로그아웃"));
    connect(logout, &QAbstractButton::clicked, this, [this] {
        close();
        state_.connection().logoutCodex();
    });
    header->addWidget(logout);
    column_->addLayout(header);
}

}  // namespace tessaloom
