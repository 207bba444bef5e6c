#include "TessaloomApp/Views/Calendar/CalendarView.hpp"

#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Calendar/CalendarFeed.hpp"
#include "TessaloomCore/Calendar/EventSuggestionCopy.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Support/DateText.hpp"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QHideEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

using ScreenParts::fill;

const QColor kErrorText{192, 87, 63};
const QColor kDefaultColor{138, 117, 102};

QLabel* text(const QString& s, const char* face, qreal size, const QColor& color, QWidget* parent, bool wrap = false) {
    auto* l = PlainLabel::make(s, face, size, color, parent);
    l->setWordWrap(wrap);
    return l;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A label cut after `lines` lines with an ellipsis.
QLabel* clipped(const QString& s, const char* face, qreal size, const QColor& color, int lines, QWidget* parent) {
    auto* l = text(s, face, size, color, parent, true);
    const QFontMetrics m(l->font());
    l->setMaximumHeight(m.lineSpacing() * lines);
    l->setToolTip(s);
    return l;
}

QPushButton* capsule(const QString& label, int height, int padding, bool strong, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setAccessibleName(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(height);
    b->setFont(BrandFonts::face(strong ? "SUIT-Medium" : "SUIT-Medium", strong ? 11.5 : 12));
    b->setStyleSheet(strong ? QString("QPushButton{background:%1;color:white;border:none;border-radius:%2px;padding:0 %3px;}"
                                      " QPushButton:disabled{background:%4;}")
                                  .arg(Brand::text.name()).arg(height / 2).arg(padding).arg(Brand::gray.name())
                            : QString("QPushButton{background:white;color:%1;border:1px solid %2;border-radius:%3px;"
                                      "padding:0 %4px;} QPushButton:disabled{color:%5;}")
                                  .arg(Brand::text.name(), Brand::line.name()).arg(height / 2).arg(padding)
                                  .arg(Brand::gray.name()));
    return b;
}

QPushButton* quiet(const QString& label, qreal size, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setAccessibleName(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(BrandFonts::face("SUIT-Regular", size));
    b->setStyleSheet(QString("QPushButton{background:transparent;border:none;color:%1;padding:0 8px;}")
                         .arg(Brand::gray.name()));
    return b;
}

QWidget* sectionTitle(const QString& title, std::optional<int> count, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(text(title, "SUIT-Bold", 13, Brand::text, row));
    if (count && *count > 0) h->addWidget(text(QString::number(*count), "SUIT-SemiBold", 12, Brand::gray, row));
    h->addStretch();
    return row;
}

// A calendar's row: a square in its colour, ticked while it is shown.
class CalendarRow : public QAbstractButton {
public:
    CalendarRow(const QString& title, const QColor& color, bool visible, QWidget* parent)
        : QAbstractButton(parent), color_(color), visible_(visible) {
        setText(title);
        setAccessibleName(title);
        setAccessibleDescription(visible ? QStringLiteral("보이는 캘린더") : QStringLiteral("숨긴 캘린더"));
        setCheckable(false);
        setFixedHeight(24);
        setCursor(Qt::PointingHandCursor);
        setFont(BrandFonts::face("SUIT-Regular", 12.5));
    }
    QSize sizeHint() const override { return {240, 24}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(1, (height() - 13) / 2.0, 13, 13);
        if (visible_) {
            p.setPen(Qt::NoPen);
            p.setBrush(color_);
            p.drawRoundedRect(box, 3, 3);
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            tick.moveTo(box.left() + 3.2, box.center().y() + 0.2);
            tick.lineTo(box.left() + 5.6, box.bottom() - 3.4);
            tick.lineTo(box.right() - 3, box.top() + 3.6);
            p.drawPath(tick);
        } else {
            p.setPen(QPen(color_, 1.3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(0.65, 0.65, -0.65, -0.65), 3, 3);
        }
        p.setPen(visible_ ? Brand::text : Brand::gray);
        p.setFont(font());
        const QRect label = rect().adjusted(22, 0, 0, 0);
        p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
    }

private:
    QColor color_;
    bool visible_;
};

// The dashed card of one pending suggestion.
class SuggestionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(138, 117, 102, 178), 1);
        pen.setDashPattern({4, 3});
        p.setPen(pen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

}  // namespace

QString CalendarView::accountName(const std::string& account) {
    return account.empty() ? QStringLiteral("이 컴퓨터") : qs(account);
}

QColor CalendarView::sourceColor(const std::string& color) {
    if (color.size() < 2) return kDefaultColor;
    bool ok = false;
    const qulonglong n = QString::fromStdString(color.substr(1)).toULongLong(&ok, 16);
    if (!ok || n > 0xFFFFFFFFull) return kDefaultColor;
    return QColor((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
}

CalendarView::CalendarView(CalendarState& calendar, UserDefaults& defaults, QWidget* parent,
                           std::function<QWidget*(QWidget*)> makeWebView)
    : QWidget(parent), calendar_(calendar), defaults_(defaults), makeWebView_(std::move(makeWebView)) {
    fill(this, Qt::white);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    webArea_ = new QWidget(this);
    auto* webLayout = new QVBoxLayout(webArea_);
    webLayout->setContentsMargins(0, 0, 0, 0);
    if (makeWebView_) web_ = makeWebView_(webArea_);
    else if (auto* web = WebModule::factory()) web_ = web->calendar(calendar, defaults, webArea_);
    else web_ = WebModule::unavailable(webArea_);
    if (web_) webLayout->addWidget(web_);
    else webLayout->addStretch();
    row->addWidget(webArea_, 1);

    auto* line = new QWidget(this);
    line->setFixedWidth(1);
    fill(line, Brand::line);
    row->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setFixedWidth(300);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(QStringLiteral("일정 제안과 캘린더"));
    panel_ = new QWidget;
    fill(panel_, Qt::white);
    panelLayout_ = new QVBoxLayout(panel_);
    panelLayout_->setContentsMargins(20, 18, 20, 18);
    panelLayout_->setSpacing(0);
    scroll->setWidget(panel_);
    row->addWidget(scroll);

    connect(&calendar_, &CalendarState::changed, this, &CalendarView::apply);
    apply();
}

void CalendarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    calendar_.refresh();
}

void CalendarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCard();
}

void CalendarView::apply() {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // Rebuilt once per burst of changes, and never under an open menu.
    QTimer::singleShot(0, this, [this] {
        if (QApplication::activePopupWidget()) {
            rebuildQueued_ = false;
            QTimer::singleShot(200, this, &CalendarView::apply);
            return;
        }
        rebuildQueued_ = false;
        rebuildPanel();
    });
}

void CalendarView::placeCard() {
    if (!card_) return;
    card_->adjustSize();
    const QSize size = card_->sizeHint();
    card_->setGeometry((webArea_->width() - size.width()) / 2, (webArea_->height() - size.height()) / 2, size.width(),
                       size.height());
}

void CalendarView::rebuildPanel() {
    // Permission card over the web calendar.
    const bool wantCard = !calendar_.granted() && !calendar_.googleConnected();
    if (card_) {
        card_->deleteLater();
        card_ = nullptr;
    }
    if (wantCard) {
        card_ = new QWidget(webArea_);
        card_->setObjectName("permissionCard");
        card_->setAttribute(Qt::WA_StyledBackground);
        card_->setStyleSheet("#permissionCard{background:white;border-radius:14px;}");
        auto* shadow = new QGraphicsDropShadowEffect(card_);
        shadow->setColor(QColor(0, 0, 0, 20));
        shadow->setBlurRadius(32);
        shadow->setOffset(0, 6);
        card_->setGraphicsEffect(shadow);
        auto* v = new QVBoxLayout(card_);
        v->setContentsMargins(28, 24, 28, 24);
        v->setSpacing(10);
        v->addWidget(text("캘린더 권한을 켜면 연결한 캘린더의 일정이 보여요", "SUIT-SemiBold", 14, Brand::text, card_), 0,
                     Qt::AlignHCenter);
        v->addWidget(text("기록에서 찾은 일정 제안은 권한 없이도 보여요", "SUIT-Regular", 12, Brand::gray, card_), 0,
                     Qt::AlignHCenter);
        if (calendar_.storeMissing())
            v->addWidget(text("이 컴퓨터에 캘린더 서비스(Evolution Data Server)가 없어 데스크톱 캘린더를 읽을 수 없어요",
                              "SUIT-Regular", 12, kErrorText, card_),
                         0, Qt::AlignHCenter);
        else if (const auto& error = calendar_.accessError(); error && !calendar_.connecting())
            v->addWidget(text(qs(*error), "SUIT-Regular", 12, kErrorText, card_), 0, Qt::AlignHCenter);
        v->addSpacing(4);
        auto* allow = capsule(calendar_.connecting() ? "연결하는 중…" : "허용하기", 32, 18, true, card_);
        allow->setAccessibleName(QStringLiteral("허용하기"));
        allow->setEnabled(!calendar_.connecting());
        allow->setFont(BrandFonts::face("SUIT-Medium", 12.5));
        connect(allow, &QPushButton::clicked, this, [this] { calendar_.requestAccess(); });
        v->addWidget(allow, 0, Qt::AlignHCenter);
        card_->show();
        card_->raise();
        placeCard();
    }

    // Side panel.
    while (QLayoutItem* item = panelLayout_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    panelLayout_->addWidget(suggestionSection());
    panelLayout_->addSpacing(28);
    panelLayout_->addWidget(calendarSection());
    panelLayout_->addStretch();
}

QWidget* CalendarView::suggestionSection() {
    auto* section = new QWidget(panel_);
    auto* v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    const auto& suggestions = calendar_.suggestions();
    v->addWidget(sectionTitle("일정 제안", static_cast<int>(suggestions.size()), section));
    if (calendar_.granted() || calendar_.googleConnected()) v->addWidget(targetPicker());
    if (suggestions.empty()) v->addWidget(text("기록에서 찾은 일정이 없어요", "SUIT-Regular", 12, Brand::gray, section));
    const std::string zone = DateText::currentTimeZoneId();
    for (const auto& s : suggestions) {
        auto* card = new SuggestionCard(section);
        card->setAccessibleName(qs(s.title));
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(12, 12, 12, 12);
        c->setSpacing(5);
        c->addWidget(clipped(qs(s.title), "SUIT-SemiBold", 13, Brand::text, 2, card));
        c->addWidget(text(qs(EventSuggestionCopy::dateText(s.start, s.allDay, zone)), "SUIT-Regular", 11.5, Brand::gray,
                          card));
        if (!s.evidence.empty()) c->addWidget(clipped(qs(s.evidence), "SUIT-Regular", 11.5, Brand::tabText, 2, card));
        if (const auto failure = calendar_.registerFailure(s.id))
            c->addWidget(text(qs(*failure), "SUIT-Regular", 11.5, kErrorText, card, true));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        buttons->addStretch();
        auto* dismiss = quiet("무시", 11.5, card);
        dismiss->setFixedHeight(26);
        dismiss->setAccessibleName(QStringLiteral("무시: ") + qs(s.title));
        const bool registering = calendar_.registering(s.id);
        auto* add = capsule(registering ? "등록 중…" : "등록", 26, 14, true, card);
        add->setAccessibleName(QStringLiteral("등록: ") + qs(s.title));
        add->setEnabled(!registering);
        const EventSuggestion copy = s;
        connect(dismiss, &QPushButton::clicked, this, [this, copy] { calendar_.dismiss(copy); });
        connect(add, &QPushButton::clicked, this, [this, copy] { calendar_.registerSuggestion(copy); });
        buttons->addWidget(dismiss);
        buttons->addWidget(add);
        c->addSpacing(2);
        c->addLayout(buttons);
        v->addWidget(card);
    }
    return section;
}

QWidget* CalendarView::targetPicker() {
    auto* row = new QWidget(panel_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(text("등록할 캘린더", "SUIT-Regular", 11.5, Brand::gray, row));
    auto* menuButton = new QToolButton(row);
    menuButton->setObjectName("registerTarget");
    const auto& target = calendar_.target();
    menuButton->setText(target ? qs(target->title) + " · " + accountName(target->account) : QStringLiteral("옴브릭"));
    menuButton->setAccessibleName(QStringLiteral("등록할 캘린더"));
    menuButton->setFont(BrandFonts::face("SUIT-Medium", 11.5));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    menuButton->setCursor(Qt::PointingHandCursor);
    auto* menu = new QMenu(menuButton);
    menu->addAction(QStringLiteral("옴브릭 (기본)"), this, [this] {
        defaults_.remove(std::string(CalendarTarget::settingKey));
        calendar_.mergeSources();
        apply();
    });
    std::vector<std::string> accounts;
    for (const auto& s : calendar_.sources())
        if (s.writable && std::find(accounts.begin(), accounts.end(), s.account) == accounts.end())
            accounts.push_back(s.account);
    for (const auto& account : accounts) {
        menu->addSection(accountName(account));
        for (const auto& s : calendar_.sources()) {
            if (!s.writable || s.account != account) continue;
            const std::string id = s.id;
            menu->addAction(qs(s.title), this, [this, id] {
                defaults_.setString(std::string(CalendarTarget::settingKey), id);
                calendar_.mergeSources();
                apply();
            });
        }
    }
    menuButton->setMenu(menu);
    h->addWidget(menuButton);
    h->addStretch();
    return row;
}

QWidget* CalendarView::calendarSection() {
    auto* section = new QWidget(panel_);
    auto* v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(sectionTitle("연결한 캘린더", std::nullopt, section));
    if (!calendar_.granted())
        v->addWidget(text("캘린더 권한이 없어 이 컴퓨터의 캘린더를 읽지 못해요", "SUIT-Regular", 12, Brand::gray, section,
                          true));
    else if (const auto& failure = calendar_.readFailure())
        v->addWidget(text(qs(*failure), "SUIT-Regular", 11.5, kErrorText, section, true));
    const auto& sources = calendar_.sources();
    if (!sources.empty()) {
        std::vector<std::string> accounts;
        for (const auto& s : sources)
            if (std::find(accounts.begin(), accounts.end(), s.account) == accounts.end()) accounts.push_back(s.account);
        for (const auto& account : accounts) {
            auto* header = text(accountName(account), "SUIT-Regular", 11, Brand::gray, section);
            header->setContentsMargins(0, 6, 0, 0);
            v->addWidget(header);
            for (const auto& s : sources) {
                if (s.account != account) continue;
                const bool visible = !calendar_.hidden().contains(s.id);
                auto* row = new CalendarRow(qs(s.title), sourceColor(s.color), visible, section);
                const std::string id = s.id;
                connect(row, &QAbstractButton::clicked, this, [this, id, visible] { calendar_.setVisible(id, !visible); });
                v->addWidget(row);
            }
        }
    } else if (calendar_.granted()) {
        v->addWidget(text("연결한 캘린더가 없어요", "SUIT-Regular", 12, Brand::gray, section));
    }
    v->addSpacing(12);
    if (calendar_.googleConnected()) {
        auto* off = quiet("구글 연결 끊기", 11.5, section);
        off->setStyleSheet(off->styleSheet().replace("padding:0 8px", "padding:0"));
        connect(off, &QPushButton::clicked, this, [this] { calendar_.disconnectGoogle(); });
        v->addWidget(off, 0, Qt::AlignLeft);
    } else if (calendar_.googleAvailable()) {
        auto* on = capsule(calendar_.googleBusy() ? "브라우저에서 승인하는 중…" : "구글 계정 연결", 28, 14, false, section);
        on->setEnabled(!calendar_.googleBusy());
        connect(on, &QPushButton::clicked, this, [this] { calendar_.connectGoogle(); });
        v->addWidget(on, 0, Qt::AlignLeft);
    } else {
        v->addWidget(text("구글 계정을 바로 연결하려면 앱에 구글 클라이언트 ID가 필요해요", "SUIT-Regular", 11, Brand::sub,
                          section, true));
    }
    if (const auto& error = calendar_.googleError())
        v->addWidget(text(qs(*error), "SUIT-Regular", 11, kErrorText, section, true));
    auto* foot = text("구글 캘린더는 설정 > 온라인 계정에 추가해도 여기에 보여요", "SUIT-Regular", 11, Brand::sub, section, true);
    foot->setContentsMargins(0, 6, 0, 0);
    v->addWidget(foot);
    return section;
}

CalendarPage::CalendarPage(CalendarState& calendar, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), calendar_(calendar), defaults_(defaults) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
}

void CalendarPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (view_) return;
    view_ = new CalendarView(calendar_, defaults_, this);
    layout()->addWidget(view_);
}

void CalendarPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;  // the window was minimised, not the tab left
    // Leaving the tab drops the screen and its web view; coming back builds
    // them anew.
    if (view_) view_->deleteLater();
    view_ = nullptr;
}

}  // namespace tessaloom
