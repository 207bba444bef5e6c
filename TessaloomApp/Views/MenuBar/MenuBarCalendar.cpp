#include "TessaloomApp/Views/MenuBar/MenuBarCalendar.hpp"

#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/MenuBar/MenuBarKit.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Calendar/EventSuggestionCopy.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/DateText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr const char* kExpandedKey = "menuCalendarExpanded";
constexpr int kShown = 3;

QLabel* label(const QString& text, const char* face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(text, face, size, color, parent);
}

QLabel* oneLine(const QString& text, const char* face, qreal size, const QColor& color, int width, QWidget* parent) {
    auto* l = label(text, face, size, color, parent);
    l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, width));
    l->setToolTip(text);
    return l;
}

QPushButton* plain(const QString& text, const char* face, qreal size, const QColor& color, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setFont(BrandFonts::face(face, size));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QString("QPushButton{background:transparent;border:none;color:%1;padding:0 4px;}").arg(color.name()));
    return b;
}

// The header row: symbol, name, summary and the chevron, clickable whole.
class Header : public QAbstractButton {
public:
    explicit Header(QWidget* parent) : QAbstractButton(parent) {
        setFixedHeight(40);
        setCursor(Qt::PointingHandCursor);
    }
    QString summary;
    bool open = false;
    QSize sizeHint() const override { return {560, 40}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(18, 13, SystemSymbol::pixmap("calendar", 13, MenuColor::sub));
        const QFont name = BrandFonts::face("SUIT-Medium", 12.5);
        p.setFont(name);
        p.setPen(MenuColor::text);
        const int nameX = 18 + 16 + 8;
        const int nameW = QFontMetrics(name).horizontalAdvance("캘린더");
        p.drawText(QRect(nameX, 0, nameW + 2, height()), Qt::AlignVCenter, "캘린더");
        p.setFont(BrandFonts::face("SUIT-Regular", 11));
        p.setPen(MenuColor::gray);
        const QRect rest(nameX + nameW + 8, 0, width() - nameX - nameW - 8 - 40, height());
        p.drawText(rest, Qt::AlignVCenter, p.fontMetrics().elidedText(summary, Qt::ElideRight, rest.width()));
        p.drawPixmap(width() - 18 - 12, 14,
                     SystemSymbol::pixmap(open ? "chevron.up" : "chevron.down", 10, MenuColor::gray,
                                          SystemSymbol::Weight::semibold));
    }
};

}  // namespace

QString MenuBarCalendar::summary(bool granted, int today, int suggestions) {
    QStringList parts;
    if (granted) parts << (today == 0 ? QStringLiteral("오늘 일정 없음") : QStringLiteral("오늘 일정 %1개").arg(today));
    if (suggestions > 0) parts << QStringLiteral("일정 제안 %1").arg(suggestions);
    return parts.isEmpty() ? QStringLiteral("권한 필요") : parts.join(", ");
}

QString MenuBarCalendar::dateTitle(double time) {
    return QString::fromStdString(DateText::format(time, "M월 d일 EEEE", DateText::currentTimeZoneId(), "ko_KR"));
}

MenuBarCalendar::MenuBarCalendar(CalendarState& calendar, TLDatabase* db, QWidget* parent)
    : QWidget(parent), calendar_(calendar), db_(db) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new Header(this);
    header->setAccessibleName(QStringLiteral("캘린더"));
    header_ = header;
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded()); });
    v->addWidget(header_);
    body_ = new QWidget(this);
    v->addWidget(body_);
    connect(&calendar_, &CalendarState::changed, this, &MenuBarCalendar::apply);
    rebuild();
}

bool MenuBarCalendar::expanded() const { return calendar_.defaults().boolValue(kExpandedKey).value_or(false); }

void MenuBarCalendar::setExpanded(bool on) {
    calendar_.defaults().setBool(kExpandedKey, on);
    rebuild();
}

void MenuBarCalendar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    calendar_.attach(db_);
    rebuild();
}

void MenuBarCalendar::apply() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        rebuild();
    });
}

void MenuBarCalendar::rebuild() {
    const auto& today = calendar_.today();
    const auto& suggestions = calendar_.suggestions();
    auto* header = static_cast<Header*>(header_);
    header->summary = summary(calendar_.granted(), static_cast<int>(today.size()), static_cast<int>(suggestions.size()));
    header->open = expanded();
    header->setAccessibleDescription(header->summary);
    header->update();

    delete body_;
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    body_->setVisible(expanded());
    if (!expanded()) {
        updateGeometry();
        emit resized();
        return;
    }
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 14);
    row->setSpacing(0);

    auto* todayBox = new QWidget(body_);
    todayBox->setFixedWidth(280);
    auto* left = new QVBoxLayout(todayBox);
    left->setContentsMargins(18, 2, 18, 0);
    left->setSpacing(0);
    left->addWidget(label(dateTitle(systemNow()), "SUIT-Bold", 13, MenuColor::text, todayBox));
    left->addSpacing(8);
    left->addWidget(label("오늘", "SUIT-Regular", 10.5, MenuColor::gray, todayBox));
    left->addSpacing(8);
    if (!calendar_.granted()) {
        left->addWidget(label("캘린더 권한을 켜면 오늘 일정이 보여요", "SUIT-Regular", 12, MenuColor::gray, todayBox));
        if (const auto& error = calendar_.accessError(); error && !calendar_.connecting())
            left->addWidget(label(QString::fromStdString(*error), "SUIT-Regular", 11, MenuColor::warnText, todayBox));
        auto* allow = plain(calendar_.connecting() ? "연결하는 중…" : "허용하기", "SUIT-Medium", 11.5, MenuColor::primary,
                            todayBox);
        allow->setAccessibleName(QStringLiteral("허용하기"));
        allow->setEnabled(!calendar_.connecting());
        allow->setFixedHeight(26);
        connect(allow, &QPushButton::clicked, this, [this] { calendar_.requestAccess(); });
        left->addWidget(allow, 0, Qt::AlignLeft);
    } else if (today.empty()) {
        left->addWidget(label("오늘 일정이 없어요", "SUIT-Regular", 12, MenuColor::gray, todayBox));
    } else {
        for (std::size_t i = 0; i < today.size() && i < kShown; ++i) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            auto* time = label(QString::fromStdString(today[i].time), "SUIT-Medium", 12, MenuColor::gray, todayBox);
            time->setFixedWidth(40);
            line->addWidget(time);
            line->addWidget(oneLine(QString::fromStdString(today[i].title), "SUIT-Medium", 13, MenuColor::text, 180,
                                    todayBox), 1);
            left->addLayout(line);
            left->addSpacing(7);
        }
        if (today.size() > kShown)
            left->addWidget(label(QStringLiteral("외 %1").arg(today.size() - kShown), "SUIT-Regular", 11,
                                  MenuColor::gray, todayBox));
    }
    if (const auto& failure = calendar_.readFailure(); failure && calendar_.granted()) {
        auto* why = label(QString::fromStdString(*failure), "SUIT-Regular", 10.5, MenuColor::warnText, todayBox);
        why->setWordWrap(true);
        left->addWidget(why);
    }
    left->addStretch(1);
    left->addSpacing(10);
    auto* app = plain("캘린더 앱 열기 ›", "SUIT-Regular", 11.5, MenuColor::gray, todayBox);
    connect(app, &QPushButton::clicked, this, [] { CalendarState::openCalendarApp(); });
    left->addWidget(app, 0, Qt::AlignLeft);
    row->addWidget(todayBox);

    auto* divider = new QWidget(body_);
    divider->setFixedWidth(1);
    ScreenParts::fill(divider, MenuColor::line);
    row->addWidget(divider);

    auto* suggestionBox = new QWidget(body_);
    auto* right = new QVBoxLayout(suggestionBox);
    right->setContentsMargins(16, 2, 16, 0);
    right->setSpacing(0);
    right->addWidget(label(QStringLiteral("일정 제안 %1").arg(suggestions.size()), "SUIT-Regular", 10.5, MenuColor::gray,
                           suggestionBox));
    right->addSpacing(8);
    if (suggestions.empty())
        right->addWidget(label("기록에서 찾은 일정이 없어요", "SUIT-Regular", 12, MenuColor::gray, suggestionBox));
    const std::string zone = DateText::currentTimeZoneId();
    for (std::size_t i = 0; i < suggestions.size() && i < kShown; ++i) {
        const EventSuggestion s = suggestions[i];
        auto* card = new QWidget(suggestionBox);
        card->setObjectName("suggestionCard");
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QString("#suggestionCard{background:%1;border-radius:8px;}").arg(MenuColor::row.name()));
        card->setAccessibleName(QString::fromStdString(s.title));
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(12, 9, 12, 9);
        c->setSpacing(6);
        c->addWidget(oneLine(QString::fromStdString(s.title), "SUIT-Medium", 12.5, MenuColor::text, 220, card));
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(label(QString::fromStdString(EventSuggestionCopy::dateText(s.start, s.allDay, zone)),
                              "SUIT-Regular", 10.5, MenuColor::gray, card));
        line->addStretch(1);
        const bool registering = calendar_.registering(s.id);
        auto* add = new QPushButton(registering ? "등록 중…" : "등록", card);
        add->setAccessibleName(QStringLiteral("등록: ") + QString::fromStdString(s.title));
        add->setEnabled(!registering);
        add->setFont(BrandFonts::face("SUIT-Medium", 11));
        add->setFixedHeight(24);
        add->setCursor(Qt::PointingHandCursor);
        add->setStyleSheet(QString("QPushButton{background:%1;color:white;border:none;border-radius:12px;padding:0 12px;}"
                                   " QPushButton:disabled{background:%2;}")
                               .arg(MenuColor::text.name(), MenuColor::gray.name()));
        auto* ignore = plain("무시", "SUIT-Regular", 11, MenuColor::gray, card);
        ignore->setAccessibleName(QStringLiteral("무시: ") + QString::fromStdString(s.title));
        ignore->setFixedHeight(24);
        connect(add, &QPushButton::clicked, this, [this, s] { calendar_.registerSuggestion(s); });
        connect(ignore, &QPushButton::clicked, this, [this, s] { calendar_.dismiss(s); });
        line->addWidget(add);
        line->addWidget(ignore);
        c->addLayout(line);
        if (const auto failure = calendar_.registerFailure(s.id)) {
            auto* why = label(QString::fromStdString(*failure), "SUIT-Regular", 10.5, MenuColor::warnText, card);
            why->setWordWrap(true);
            c->addWidget(why);
        }
        right->addWidget(card);
        right->addSpacing(8);
    }
    if (suggestions.size() > kShown)
        right->addWidget(label(QStringLiteral("외 %1").arg(suggestions.size() - kShown), "SUIT-Regular", 11,
                               MenuColor::gray, suggestionBox));
    right->addStretch(1);
    row->addWidget(suggestionBox, 1);
    body_->show();
    updateGeometry();
    emit resized();
}

}  // namespace tessaloom
