#include "TessaloomApp/Shell/MainWindow.hpp"

#include "TessaloomApp/Model/AppFeatures.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomApp/Shell/AccountPopover.hpp"
#include "TessaloomApp/Shell/FrameMonitor.hpp"
#include "TessaloomApp/Shell/OnboardingSheet.hpp"
#include "TessaloomApp/Shell/WindowPlacement.hpp"
#include "TessaloomApp/Desktop/TaskbarEntry.hpp"
#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Recording/RecordingControl.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"

#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Shell/OnboardingKit.hpp"
#include "TessaloomApp/Views/Records/RecordsView.hpp"
#include "TessaloomApp/Views/Calendar/CalendarView.hpp"
#include "TessaloomApp/Views/Connectors/CustomizeView.hpp"
#include "TessaloomApp/Views/Files/FileHistoryView.hpp"
#include "TessaloomApp/Views/Files/FilesView.hpp"
#include "TessaloomApp/Views/Review/ReviewSheet.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "TessaloomApp/Views/Erase/EraseDialog.hpp"
#include "TessaloomApp/Views/Chat/ChatView.hpp"
#include "TessaloomApp/Views/Tasks/ResumeSheet.hpp"
#include "TessaloomApp/Views/Tasks/TasksView.hpp"
#include "TessaloomApp/Views/Tasks/TasksPanel.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Settings/SettingsView.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QFrame>
#include <QScrollArea>
#include <cmath>
#include <malloc.h>
#include <utility>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QOpenGLWidget>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace tessaloom {
namespace {

constexpr int kRailWidth = 72;
const QColor kChrome{239, 236, 233};
const QColor kSelectedTab{247, 245, 242};

QLabel* label(const QString& text, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(text, face, size, color, parent);
}

void fill(QWidget* w, const QColor& color) {
    ScreenParts::fill(w, color);
}

QLabel* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(SystemSymbol::pixmap(name, size, color));
    return l;
}

QLabel* picture(const QImage& image, int height, QWidget* parent) {
    auto* l = new QLabel(parent);
    if (!image.isNull())
        l->setPixmap(QPixmap::fromImage(image.scaledToHeight(height * 2, Qt::SmoothTransformation)).scaledToHeight(height, Qt::SmoothTransformation));
    return l;
}

}  // namespace

// MARK: start-up screens

StartupErrorView::StartupErrorView(QWidget* parent) : QWidget(parent) {
    fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(0);
    column->addStretch();
    auto* icon = symbol("exclamationmark.triangle", 30, Brand::gray, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(30);
    column->addWidget(label(QStringLiteral("시작하지 못했어요"), "SUIT-Bold", 22, Brand::ink, this), 0, Qt::AlignHCenter);
    column->addSpacing(17);
    message_ = label({}, "SUIT-Regular", 14, Brand::gray, this);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message_);
    column->addStretch();
}

void StartupErrorView::apply(const QString& message) { message_->setText(message); }

LoadingView::LoadingView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("옴브릭 준비 중..."));
}

void LoadingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(250, 249, 247));
    g.setColorAt(1, QColor(235, 232, 227));
    p.fillRect(rect(), g);

    // The brand row in the middle: icon, then the word mark (or its text).
    const QImage icon = OnboardingArt::image(QStringLiteral("splash_icon"));
    const QImage mark = OnboardingArt::image(QStringLiteral("splash_wordmark"));
    const QFont markFont = BrandFonts::face("SUIT-Bold", 34);
    const int markWidth = !mark.isNull() ? mark.width() * 48 / std::max(1, mark.height())
                                         : QFontMetrics(markFont).horizontalAdvance("OMBRIK");
    const int rowWidth = 66 + 2 + markWidth;
    const int x = (width() - rowWidth) / 2;
    const int cy = height() / 2;
    if (!icon.isNull()) {
        const QSize fitted = icon.size().scaled(66, 66, Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint(x + (66 - fitted.width()) / 2, cy - fitted.height() / 2), fitted), icon);
    }
    if (!mark.isNull()) {
        p.drawImage(QRect(x + 68, cy - 24, markWidth, 48), mark);
    } else {
        p.setFont(markFont);
        p.setPen(OB::brown);
        p.drawText(QRect(x + 68, cy - 33, markWidth, 66), Qt::AlignVCenter | Qt::AlignLeft, "OMBRIK");
    }

    // The status block in the bottom leading corner.
    const int left = 46, right = width() - 46, bottom = height() - 46;
    const int barY = bottom - 3;
    const int half = (right - left - 6) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(221, 217, 212));
    p.drawRoundedRect(QRectF(left, barY, half, 3), 1.5, 1.5);
    p.drawRoundedRect(QRectF(left + half + 6, barY, half, 3), 1.5, 1.5);
    const int lineY = barY - 12 - 14;
    p.setPen(QPen(Brand::gray, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(left + 2, lineY + 2, 10, 10), 90 * 16, 270 * 16);
    p.setPen(Brand::ink);
    p.setFont(BrandFonts::face("SUIT-Regular", 13));
    p.drawText(QRect(left + 22, lineY - 4, right - left - 22, 22), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("옴브릭 준비 중..."));
}

namespace {

// The card's one action: "ChatGPT로 로그인" with its arrow, the column wide.
class SignInButton : public QAbstractButton {
public:
    explicit SignInButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("ChatGPT로 로그인"));
        setAccessibleName(text());
        setFixedHeight(46);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::accent);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        const QFont font = BrandFonts::face("SUIT-Medium", 14);
        const QPixmap arrow = SystemSymbol::pixmap("arrow.up.right", 11, Qt::white, SystemSymbol::Weight::medium,
                                                   devicePixelRatioF());
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        const int arrowSide = SystemSymbol::side(11);
        const int left = (width() - textWidth - 8 - arrowSide) / 2;
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(left, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (!arrow.isNull()) p.drawPixmap(QPoint(left + textWidth + 8, (height() - arrowSide) / 2), arrow);
    }
};

// Two steps, sign-in then permissions, the first current, joined by a
// dashed line behind their markers.
class StepStrip : public QWidget {
public:
    explicit StepStrip(QWidget* parent) : QWidget(parent) {
        setFixedHeight(22 + 28 + 5 + 16 + 5 + 20 + 20);
        setAccessibleName(QStringLiteral("1단계 로그인, 2단계 권한"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card's lower corners are rounded; the strip follows them.
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 11, 11);
        background.addRect(QRectF(0, 0, width(), height() / 2.0));
        p.fillPath(background.simplified(), Brand::paper);
        const QRectF row(48, 22, width() - 96, height() - 42);
        QColor dash = Brand::sub;
        dash.setAlphaF(0.6);
        QPen pen(dash, 1);
        pen.setDashPattern({3, 4});
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(QPointF(row.left(), row.top() + 14), QPointF(row.right(), row.top() + 14));
        struct Step { int number; const char* title; bool on; QColor tint; };
        const Step steps[] = {{1, "로그인", true, Brand::accent}, {2, "권한", false, Brand::sub}};
        const double share = row.width() / 2;
        for (int i = 0; i < 2; ++i) {
            const Step& st = steps[i];
            const QPointF centre(row.left() + share * i + share / 2, row.top() + 14);
            QColor halo = st.tint;
            halo.setAlphaF(st.on ? 0.18 : 0.16);
            const double haloSide = st.on ? 28 : 18, dotSide = st.on ? 12 : 8;
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(centre, haloSide / 2, haloSide / 2);
            p.setBrush(st.tint);
            p.drawEllipse(centre, dotSide / 2, dotSide / 2);
            const QFont caption = BrandFonts::face("SUIT-Regular", 11);
            const QFont title = st.on ? BrandFonts::face("SUIT-Bold", 14) : BrandFonts::face("SUIT-Regular", 13);
            const double captionTop = row.top() + 28 + 5;
            const int captionHeight = QFontMetrics(caption).height();
            p.setFont(caption);
            p.setPen(st.on ? st.tint : Brand::sub);
            p.drawText(QRectF(centre.x() - share / 2, captionTop, share, captionHeight), Qt::AlignHCenter | Qt::AlignTop,
                       QString::number(st.number) + QStringLiteral("단계"));
            p.setFont(title);
            p.setPen(st.on ? st.tint : Brand::gray);
            p.drawText(QRectF(centre.x() - share / 2, captionTop + captionHeight + 5, share, 22),
                       Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(st.title));
        }
    }
};

QWidget* rule(QWidget* parent, bool vertical) {
    auto* line = new QWidget(parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    fill(line, Brand::line);
    return line;
}

}  // namespace

LoginBlockedView::LoginBlockedView(AppState& state, QWidget* parent) : QWidget(parent) {
    fill(this, Brand::paper);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A window shorter than the card scrolls; a taller one centres it.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    fill(content, Brand::paper);
    scroll->setWidget(content);
    auto* centred = new QVBoxLayout(content);
    centred->setContentsMargins(24, 24, 24, 24);
    centred->addStretch();

    auto* card = new QFrame(content);
    card->setObjectName("loginBlockedCard");
    card->setFixedWidth(1000);
    card->setStyleSheet(QStringLiteral("#loginBlockedCard { background: white; border: 1px solid rgb(%1, %2, %3); "
                                       "border-radius: 12px; }")
                            .arg(Brand::line.red())
                            .arg(Brand::line.green())
                            .arg(Brand::line.blue()));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 15));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 6);
    card->setGraphicsEffect(shadow);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(1, 1, 1, 1);
    c->setSpacing(0);

    // Header.
    auto* header = new QWidget(card);
    header->setFixedHeight(103);
    auto* h = new QVBoxLayout(header);
    h->setContentsMargins(40, 30, 40, 0);
    h->setSpacing(7);
    QLabel* eyebrow = label("GET STARTED / 01", "Jost-Book", 11, Brand::gray, header);
    QFont eyebrowFont = eyebrow->font();
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    eyebrow->setFont(eyebrowFont);
    h->addWidget(eyebrow);
    h->addWidget(label(QStringLiteral("ChatGPT 계정으로 시작하기"), "SUIT-Bold", 26, Brand::ink, header));
    h->addStretch();
    c->addWidget(header);
    c->addWidget(rule(card, false));

    // Middle row: the brand column, then the sign-in column.
    auto* middle = new QWidget(card);
    middle->setFixedHeight(351);
    auto* m = new QHBoxLayout(middle);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(0);
    auto* brand = new QWidget(middle);
    brand->setFixedWidth(339);
    auto* b = new QVBoxLayout(brand);
    b->setSpacing(0);
    b->addStretch();
    const QImage& icon = Brand::iconMatte().isNull() ? Brand::iconBody() : Brand::iconMatte();
    auto* iconLabel = new QLabel(brand);
    if (!icon.isNull()) {
        const qreal ratio = devicePixelRatioF();
        QPixmap pm = QPixmap::fromImage(icon.scaled(QSize(78, 78) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pm.setDevicePixelRatio(ratio);
        iconLabel->setPixmap(pm);
    }
    b->addWidget(iconLabel, 0, Qt::AlignHCenter);
    if (!Brand::wordmark().isNull()) {
        b->addSpacing(33);
        auto* mark = picture(Brand::wordmark(), 27, brand);
        mark->setAccessibleName(QStringLiteral("OMBRIK"));
        b->addWidget(mark, 0, Qt::AlignHCenter);
    }
    b->addStretch();
    m->addWidget(brand);
    m->addWidget(rule(middle, true));

    auto* signIn = new QWidget(middle);
    signIn->setFixedWidth(563);
    auto* si = new QVBoxLayout(signIn);
    si->setContentsMargins(0, 0, 0, 0);
    si->setSpacing(0);
    si->addStretch();
    auto* explain = label(QStringLiteral("이 컴퓨터에서 한 일을 기록하고 업무 단위로 정리해요.\n시작하려면 로그인해 주세요."),
                          "SUIT-Regular", 14, Brand::gray, signIn);
    si->addWidget(explain);
    si->addSpacing(32);
    auto* button = new SignInButton(signIn);
    // Return presses it, as the window's default action.
    button->setShortcut(QKeySequence(Qt::Key_Return));
    QObject::connect(button, &QAbstractButton::clicked, &state, [&state] { state.connection().startCodexLogin(); });
    si->addWidget(button);
    si->addSpacing(20);
    auto* hintBox = new QFrame(signIn);
    hintBox->setObjectName("loginBlockedHint");
    hintBox->setMinimumHeight(46);
    hintBox->setStyleSheet(QStringLiteral("#loginBlockedHint { background: rgb(%1, %2, %3); border: 1px solid rgb(%4, %5, "
                                          "%6); border-radius: 8px; }")
                               .arg(Brand::paper.red())
                               .arg(Brand::paper.green())
                               .arg(Brand::paper.blue())
                               .arg(Brand::line.red())
                               .arg(Brand::line.green())
                               .arg(Brand::line.blue()));
    auto* hb = new QHBoxLayout(hintBox);
    hb->setContentsMargins(16, 8, 16, 8);
    hb->setSpacing(14);
    hb->addWidget(symbol("exclamationmark.circle", 14, Brand::gray, hintBox), 0, Qt::AlignVCenter);
    auto* hint = label(QStringLiteral("이 계정은 기기 코드 로그인이 꺼져 있어요. ChatGPT 설정의 보안 항목에서 켜 주세요."),
                       "SUIT-Regular", 13, Brand::ink, hintBox);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    hb->addWidget(hint, 1);
    si->addWidget(hintBox);
    si->addStretch();
    m->addStretch();
    m->addWidget(signIn);
    m->addStretch();
    c->addWidget(middle);

    // What leaves the machine.
    c->addWidget(rule(card, false));
    auto* privacy = new QWidget(card);
    auto* pr = new QHBoxLayout(privacy);
    pr->setContentsMargins(48, 29, 48, 24);
    pr->setSpacing(10);
    pr->addWidget(symbol("checkmark.shield", 14, Brand::ink, privacy), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(13);
    texts->addWidget(label(QStringLiteral("무엇이 기기 밖으로 나가나요?"), "SUIT-Medium", 14, Brand::ink, privacy));
    auto* body = label(QStringLiteral("기록은 이 컴퓨터에 저장돼요. 업무를 정리할 때 창 제목, 주소, 화면 텍스트와 대표 화면 이미지가 "
                                      "연결한 AI로 전송돼요. 채팅에서 조회한 원문, 코드, 문서도 전송될 수 있어요. 허용한 웹 "
                                      "검색과 커넥터는 외부 서비스와 통신해요."),
                       "SUIT-Regular", 12, Brand::gray, privacy);
    body->setWordWrap(true);
    texts->addWidget(body);
    pr->addLayout(texts, 1);
    c->addWidget(privacy);
    c->addWidget(new StepStrip(card));

    centred->addWidget(card, 0, Qt::AlignHCenter);
    centred->addStretch();
}

// MARK: rail

namespace {

// A gear of eight teeth around a hub, as outline path data.
QString gearPath() {
    QString d;
    constexpr int teeth = 8;
    constexpr double outer = 9.5, inner = 7.2, pi = 3.14159265358979;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: two points on the outer circle, two on the inner one.
        const double a = (i / 4 + ((i % 4) + 0.5) / 4.0 - 0.125) * 2 * pi / teeth;
        const double r = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        d += QStringLiteral("%1%2 %3 ").arg(i ? "L" : "M").arg(12 + r * std::cos(a), 0, 'f', 2).arg(12 + r * std::sin(a), 0, 'f', 2);
    }
    return d + QStringLiteral("Z M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z");
}

// Each tab's outline icon on the 24-unit grid.
QString tabIcon(MainTab tab) {
    switch (tab) {
    case MainTab::graph:  // three joined circles
        return QStringLiteral("M14.5 6 A2.5 2.5 0 1 1 9.5 6 A2.5 2.5 0 1 1 14.5 6 Z "
                              "M8.5 18 A2.5 2.5 0 1 1 3.5 18 A2.5 2.5 0 1 1 8.5 18 Z "
                              "M20.5 18 A2.5 2.5 0 1 1 15.5 18 A2.5 2.5 0 1 1 20.5 18 Z "
                              "M10.9 8.2 L7.1 15.8 M13.1 8.2 L16.9 15.8 M8.5 18 H15.5");
    case MainTab::chat:  // speech bubble
        return QStringLiteral("M5 4.5 H19 A2 2 0 0 1 21 6.5 V15 A2 2 0 0 1 19 17 H10 L6 20.5 V17 H5 "
                              "A2 2 0 0 1 3 15 V6.5 A2 2 0 0 1 5 4.5 Z");
    case MainTab::records:  // archive box
        return QStringLiteral("M3 4 H21 V8 H3 Z M4.5 8 V18.5 A1.5 1.5 0 0 0 6 20 H18 A1.5 1.5 0 0 0 19.5 18.5 V8 "
                              "M10 12 H14");
    case MainTab::connectors:  // at sign
        return QStringLiteral("M15.5 12 A3.5 3.5 0 1 1 8.5 12 A3.5 3.5 0 1 1 15.5 12 Z "
                              "M15.5 12 V13.5 A2.5 2.5 0 0 0 20.5 13.5 V12 A8.5 8.5 0 1 0 16.5 19.2");
    case MainTab::settings: {  // gear
        static const QString gear = gearPath();
        return gear;
    }
    case MainTab::calendar:  // calendar page
        return QStringLiteral("M5 5 H19 A1.5 1.5 0 0 1 20.5 6.5 V19 A1.5 1.5 0 0 1 19 20.5 H5 A1.5 1.5 0 0 1 3.5 19 "
                              "V6.5 A1.5 1.5 0 0 1 5 5 Z M3.5 10 H20.5 M8 3 V7 M16 3 V7");
    }
    return {};
}

class RailButton : public QAbstractButton {
public:
    RailButton(MainTab tab, QWidget* parent) : QAbstractButton(parent), icon_(tabIcon(tab)) {
        setText(MainTabs::rawValue(tab));
        setFixedSize(60, 56);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(this->text());
    }
    bool selected = false;
    bool dot = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? kSelectedTab : QColor(0, 0, 0, 12));
            p.drawRoundedRect(rect(), 12, 12);
        }
        // An 18-point icon over the label, 4 points apart, the pair centred.
        const QFont font = BrandFonts::face(selected ? "SUIT-SemiBold" : "SUIT-Regular", 10);
        const int labelHeight = QFontMetrics(font).height();
        const double top = (height() - 18 - 4 - labelHeight) / 2.0;
        p.setPen(selected ? Brand::ink : Brand::tabText);
        p.setFont(font);
        p.drawText(QRectF(0, top + 22, width(), labelHeight), Qt::AlignHCenter | Qt::AlignTop, text());
        p.setPen(QPen(Brand::tabText, selected ? 1.8 : 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(SVGIcon::path(icon_, QRectF(width() / 2.0 - 9, top, 18, 18)));
        if (dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::sky);
            p.drawEllipse(QRectF(width() - 17 - 7, 10, 7, 7));
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QString icon_;
};
}  // namespace

NavRail::NavRail(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    fill(this, kChrome);
    setFixedWidth(kRailWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 10, 6, 14);
    column->setSpacing(8);
    for (MainTab tab : MainTabs::visible(AppFeatures::calendarOn())) {
        auto* b = new RailButton(tab, this);
        connect(b, &QAbstractButton::clicked, this, [this, tab] { state_.selectTab(tab); });
        buttons_[tab] = b;
        column->addWidget(b, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    account_ = label("?", "SUIT-SemiBold", 11, Brand::badgeText, this);
    account_->setFixedSize(32, 32);
    account_->setAlignment(Qt::AlignCenter);
    fill(account_, Brand::badgeFill);
    account_->setCursor(Qt::PointingHandCursor);
    account_->installEventFilter(this);
    column->addWidget(account_, 0, Qt::AlignHCenter);
}

AccountPopover* NavRail::popover() {
    if (!popover_) {
        popover_ = new AccountPopover(state_, this);
        connect(popover_, &AccountPopover::connectRequested, this, &NavRail::connectRequested);
    }
    return popover_;
}

bool NavRail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == account_ && event->type() == QEvent::MouseButtonRelease) {
        popover()->apply();
        const QPoint at = account_->mapToGlobal(QPoint(account_->width() + 8, account_->height() - popover_->height()));
        popover_->move(at);
        popover_->show();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NavRail::apply() {
    for (auto& [tab, button] : buttons_) {
        auto* b = static_cast<RailButton*>(button);
        b->selected = state_.selectedTab == tab;
        // Something waits there: filing suggestions on the records tab.
        b->dot = tab == MainTab::records && state_.files().pendingFileSuggestions() > 0;
        b->update();
    }
    const auto& email = state_.connection().codexStatus.email;
    const bool withEmail = state_.connection().codexStatus.loggedIn && email && !email->empty();
    account_->setText(withEmail ? QString::fromStdString(*email).left(2).toUpper() : QStringLiteral("?"));
    account_->setToolTip(withEmail ? QString::fromStdString(*email) : QStringLiteral("계정"));
    account_->setAccessibleName(QStringLiteral("계정 ") + (withEmail ? QString::fromStdString(*email) : QString()));
}

// MARK: title bar

TitleBar::TitleBar(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    fill(this, kChrome);
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 14, 6);
    row->setSpacing(12);
    if (!Brand::wordmark().isNull())
        row->addWidget(picture(Brand::wordmark(), 13, this));
    else
        row->addWidget(label("OMBRIK", "SUIT-SemiBold", 13, Brand::ink, this));
    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 14);
    fill(divider, Brand::line);
    row->addWidget(divider);
    auto* pill = new QWidget(this);
    fill(pill, Brand::pillFill);
    auto* p = new QHBoxLayout(pill);
    p->setContentsMargins(10, 2, 10, 2);
    p->setSpacing(6);
    connection_ = label({}, "SUIT-Medium", 12, QColor(74, 62, 55), pill);
    model_ = label({}, "SUIT-Regular", 11.5, QColor(122, 113, 107), pill);
    dot_ = new QLabel(pill);
    dot_->setFixedSize(6, 6);
    p->addWidget(connection_);
    p->addWidget(model_);
    p->addWidget(dot_);
    row->addWidget(pill);
    auto* organize = new QToolButton(this);
    organize->setAutoRaise(true);
    organize->setFont(BrandFonts::face("SUIT-Regular", 12));
    organize->setToolTip(QStringLiteral("아직 정리되지 않은 활동을 지금 바로 그래프에 반영합니다"));
    connect(organize, &QAbstractButton::clicked, this, [this] { state_.runBatch(true); });
    organize_ = organize;
    row->addWidget(organize);
    // Failing batches must not look healthy: the failure stays in sight
    // until a batch applies again, with or without a tray.
    failure_ = label({}, "SUIT-Regular", 12, OB::warn, this);
    failure_->setHidden(true);
    row->addWidget(failure_);
    row->addStretch();
    recording_ = new RecordingTitleControl(state, this);
    row->addWidget(recording_, 1);
}

void TitleBar::offerPanel(QWidget* panel) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setText(QStringLiteral("메뉴"));
    button->setAccessibleName(QStringLiteral("메뉴"));
    button->setFont(BrandFonts::face("SUIT-Regular", 12));
    connect(button, &QAbstractButton::clicked, this, [button, panel] {
        if (panel->isVisible()) {
            panel->hide();
            return;
        }
        TrayItem::place(panel, QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
    });
    // Ahead of the recording control, whose record button keeps the trailing end.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->insertWidget(row->indexOf(recording_), button);
}

QString TitleBar::modelTitle(const QString& model) {
    QStringList out;
    for (const QString& piece : model.split('-', Qt::SkipEmptyParts)) {
        if (piece.at(0).isNumber() && !out.isEmpty()) {
            QString& last = out.last();
            if (last.startsWith("GPT") || last.back().isNumber()) {
                last += (last == "GPT" ? "-" : ".") + piece;
                continue;
            }
        }
        if (piece.toLower() == "gpt")
            out << "GPT";
        else
            out << piece.left(1).toUpper() + piece.mid(1);
    }
    return out.join(' ');
}

QString TitleBar::connectionLabel(const AppState& state) {
    const auto c = ClientFactory::chat(state.settings);
    if (c.provider == "codex") {
        const auto& plan = state.connection().codexStatus.plan;
        if (state.connection().codexStatus.loggedIn && plan && !plan->empty()) {
            QString p = QString::fromStdString(*plan);
            return "ChatGPT " + p.left(1).toUpper() + p.mid(1);
        }
        return "ChatGPT";
    }
    const auto url = URLParts::parse(c.baseURL);
    const QString host = url && url->host ? QString::fromStdString(*url->host).toLower() : QString();
    return host.contains("anthropic") ? "Claude API" : "API";
}

bool TitleBar::connected(const AppState& state) {
    const auto c = ClientFactory::chat(state.settings);
    if (c.provider == "codex") return state.connection().codexStatus.loggedIn;
    // The address the chat really uses: with "same as organize" on, the
    // organizing one, whatever the chat's own field holds.
    return !ClientFactory::baseURLProblem(c.baseURL);
}

QString TitleBar::organizeText(bool running, std::optional<bool> result, std::int64_t pending) {
    if (running) return QStringLiteral("정리하는 중");
    if (result) return *result ? QStringLiteral("✓ 지금 정리") : QStringLiteral("✕ 지금 정리");
    // What waits is the activity recorded since the last run: it says so.
    if (pending >= 1) return QStringLiteral("기록 %1개 · 지금 정리").arg(pending);
    return QStringLiteral("지금 정리");
}

void TitleBar::apply() {
    const auto c = ClientFactory::chat(state_.settings);
    connection_->setText(connectionLabel(state_));
    model_->setText(modelTitle(QString::fromStdString(c.shownModel())));
    const bool on = connected(state_);
    const std::optional<QString> failure =
        state_.batchFailure ? std::optional(QStringLiteral("정리 실패: ") + *state_.batchFailure) : std::nullopt;
    fill(dot_, failure ? OB::warn : on ? Brand::connected : Brand::sub);
    dot_->setToolTip(failure ? *failure : on ? QStringLiteral("연결됨") : QStringLiteral("연결되지 않음"));
    failure_->setVisible(failure.has_value());
    failure_->setText(failure.value_or(QString()));
    failure_->setAccessibleName(failure.value_or(QString()));
    organize_->setText(organizeText(state_.batchRunning, state_.batchResult, state_.pendingCount));
    organize_->setEnabled(!state_.batchRunning);
    recording_->apply();
}

// MARK: main window

MainWindow::MainWindow(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setWindowTitle("OMBRIK");
    setObjectName("main");
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    fill(this, Brand::paper);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    routes_ = new QStackedWidget(this);
    root->addWidget(routes_);
    // The graph's web view holds a renderer process and the web engine's
    // drawing beside it; a window left in the tray gives them back.
    graphRelease_ = new QTimer(this);
    graphRelease_->setSingleShot(true);
    graphRelease_->setInterval(std::chrono::minutes(3));
    connect(graphRelease_, &QTimer::timeout, this, &MainWindow::releaseGraph);

    error_ = new StartupErrorView(routes_);
    routes_->addWidget(error_);
    routes_->addWidget(new LoadingView(routes_));
    routes_->addWidget(new LoginBlockedView(state, routes_));

    workspace_ = new QWidget(routes_);
    fill(workspace_, kChrome);
    auto* ws = new QHBoxLayout(workspace_);
    ws->setContentsMargins(0, 0, 0, 0);
    ws->setSpacing(0);
    rail_ = new NavRail(state, workspace_);
    ws->addWidget(rail_);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    titleBar_ = new TitleBar(state, workspace_);
    right->addWidget(titleBar_);
    pages_ = new QStackedWidget(workspace_);
    fill(pages_, Brand::paper);
    for (MainTab tab : MainTabs::visible(true)) {
        if (tab == MainTab::records) {
            pageIndex_[tab] =
                pages_->addWidget(new RecordsView(state, new FilesView(state), new FileHistoryView(state), pages_));
            continue;
        }
        if (tab == MainTab::connectors) {
            pageIndex_[tab] = pages_->addWidget(new CustomizeView(state, pages_));
            continue;
        }
        if (tab == MainTab::graph) {
            // The task drawer stands left of the graph; the graph canvas
            // comes with its own screen, until then its header shows.
            auto* page = new QWidget(pages_);
            auto* row = new QHBoxLayout(page);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            auto* tasks = new TasksView(
                state, state.tasks().selectedTaskId, TasksView::Tab::sessions, state.tasks().taskDetailOpen(),
                [&state](std::int64_t id) { state.tasks().openTaskDetail(id); }, true);
            tasksPanel_ = new TasksPanel(state.tasks(), tasks, detailWidth(), page);
            row->addWidget(tasksPanel_);
            auto* graph = new QWidget(page);
            auto* column = new QVBoxLayout(graph);
            column->setContentsMargins(0, 0, 0, 0);
            // The web view comes when the tab is shown: a user who never
            // opens the graph pays nothing for it.
            graphHost_ = graph;
            row->addWidget(graph, 1);
            pageIndex_[tab] = pages_->addWidget(page);
            continue;
        }
        if (tab == MainTab::settings) {
            pageIndex_[tab] = pages_->addWidget(new SettingsView(state, pages_));
            continue;
        }
        if (tab == MainTab::chat) {
            chatPage_ = new QWidget(pages_);
            fill(chatPage_, Qt::white);
            auto* column = new QVBoxLayout(chatPage_);
            column->setContentsMargins(0, 0, 0, 0);
            pageIndex_[tab] = pages_->addWidget(chatPage_);
            continue;
        }
        if (tab == MainTab::calendar) {
            pageIndex_[tab] = pages_->addWidget(
                new CalendarPage(state.calendar(), state.calendar().defaults(), pages_));
            continue;
        }
        // Each tab's own screen comes with its feature; until then the page
        // shows its header.
        auto* page = new QWidget(pages_);
        auto* column = new QVBoxLayout(page);
        auto* header = new BrandPageHeader(page);
        header->apply(MainTabs::rawValue(tab));
        column->addWidget(header);
        column->addStretch();
        pageIndex_[tab] = pages_->addWidget(page);
    }
    right->addWidget(pages_);
    ws->addLayout(right);
    routes_->addWidget(workspace_);

    // The first-run sheet covers the whole workspace with its own opaque
    // background.
    scrim_ = new QWidget(workspace_);
    onboarding_ = new OnboardingSheet(state, scrim_);
    // The settings' AI section is where the connection is chosen.
    connect(rail_, &NavRail::connectRequested, this, [this] {
        state_.settingsSection = SettingsSection::ai;
        state_.selectTab(MainTab::settings);
        emit state_.changed();
    });
    workspace_->installEventFilter(this);
    // Erase requests come from the task detail and the graph alike, so the
    // confirmation belongs to the window and opens over any tab.
    new EraseDialog(state.eraser(), this);

    // A preview is drawn off screen: it neither opens where the user's
    // window stood nor moves it.
    if (!state_.isPreview()) {
        restorePlacement();
        placementSave_ = new QTimer(this);
        placementSave_->setSingleShot(true);
        placementSave_->setInterval(500);
        connect(placementSave_, &QTimer::timeout, this, &MainWindow::savePlacement);
        connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::savePlacement);
    }

    connect(&state, &AppState::changed, this, &MainWindow::apply);
    apply();
}

MainWindow::~MainWindow() {
    if (placementSave_ && placementSave_->isActive()) savePlacement();
}

void MainWindow::restorePlacement() {
    const auto stored = WindowPlacement::read(state_.userDefaults());
    if (!stored) return;
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect frame =
        WindowPlacement::onScreens(stored->normal, minimumSize(), screens, primary ? primary->availableGeometry() : QRect());
    resize(frame.size());
    move(frame.topLeft());
    // Maximized only as it is shown: asking now would make the native
    // window before the graph's composition is prepared, and the graph
    // would make it anew later without the states asked of the first.
    openMaximized_ = stored->maximized;
    placement_ = WindowPlacement::Frame{frame, stored->maximized};
    savedPlacement_ = placement_;
}

void MainWindow::notePlacement() {
    if (!placementSave_ || !isWindow() || !isVisible() || beingPlaced_) return;
    const Qt::WindowStates states = windowState();
    // The normal frame is the one the window had before it was maximized,
    // and a minimized window keeps whatever it had.
    if (states & Qt::WindowMinimized) return;
    if (!(states & (Qt::WindowMaximized | Qt::WindowFullScreen))) placement_.normal = QRect(pos(), size());
    placement_.maximized = states.testFlag(Qt::WindowMaximized);
    if (placement_ != savedPlacement_) placementSave_->start();
}

void MainWindow::savePlacement() {
    if (placementSave_) placementSave_->stop();
    if (placement_ == savedPlacement_ || placement_.normal.isEmpty()) return;
    WindowPlacement::write(state_.userDefaults(), placement_);
    savedPlacement_ = placement_;
}

ResumeSheet* MainWindow::resumeSheet() const {
    return resumeSheet_.data();
}

MainWindow::Route MainWindow::routeFor(const AppState& state) {
    if (state.startupError) return Route::startupError;
    if (!state.bootstrapped) return Route::loading;
    if (state.connection().loginBlocked && state.phase == AppPhase::login) return Route::loginBlocked;
    return Route::workspace;
}

// The review sheet is up exactly while the state says so.
void MainWindow::applyReviewSheet() {
    const bool wanted = state_.review().reviewSheetOpen && route_ == Route::workspace;
    if (wanted && !reviewSheet_) {
        reviewSheet_ = new ReviewSheet(state_.review(), this);
        reviewSheet_->open();
    } else if (!wanted && reviewSheet_) {
        reviewSheet_->hide();
        reviewSheet_->deleteLater();
        reviewSheet_ = nullptr;
    }
}

void MainWindow::apply() {
    const Route previous = route_;
    route_ = routeFor(state_);
    routes_->setCurrentIndex(static_cast<int>(route_));
    if (state_.startupError) error_->apply(*state_.startupError);
    applySheetSize();
    applyReviewSheet();
    if (route_ != Route::workspace) return;
    rail_->apply();
    titleBar_->apply();
    pages_->setCurrentIndex(pageIndex_[state_.selectedTab]);
    applyChatTab();
    const bool overlay = state_.onboardingStep.has_value();
    scrim_->setVisible(overlay);
    rail_->setEnabled(!overlay);
    pages_->setEnabled(!overlay);
    if (overlay) {
        onboarding_->apply();
        placeOverlay();
    }
    if (previous != Route::workspace) state_.refresh();
    tasksPanel_->setVisible(state_.phase == AppPhase::ready);
    applyGraph();
    presentResume();
    applyTaskbarEntry();
}

void MainWindow::applySheetSize() {
    const bool wanted = route_ == Route::workspace && state_.onboardingStep && isWindow() && !state_.isPreview();
    if (wanted == sheetSized_) return;
    sheetSized_ = wanted;
    if (!wanted) {
        setMinimumSize(kMinimumSize);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    QSize size = kDefaultSize;
    if (const QScreen* on = screen()) size = size.boundedTo(on->availableGeometry().size());
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    setFixedSize(size);
}

void MainWindow::applyChatTab() {
    if (!chatPage_) return;
    const bool wanted = state_.selectedTab == MainTab::chat && state_.chat();
    if (wanted && !chatView_) {
        chatView_ = new ChatView(state_, *state_.chat(), chatPage_);
        chatPage_->layout()->addWidget(chatView_);
    } else if (!wanted && chatView_) {
        delete chatView_.data();
    }
}

void MainWindow::applyGraph() {
    // A preview draws the graph only from a sample database of its own; the
    // graph's page comes with the graph shown, not behind the first-run sheet
    // that covers it.
    const bool drawable = !state_.isPreview() || state_.database();
    if (!graphView_ && state_.selectedTab == MainTab::graph && graphHost_->isVisible() && drawable &&
        !state_.onboardingStep && framePresented()) {
        if (auto* web = WebModule::factory()) {
            graphCanvas_ = web->graph(state_, graphHost_);
            graphView_ = graphCanvas_->widget();
        } else {
            graphView_ = WebModule::unavailable(graphHost_);
        }
        graphHost_->layout()->addWidget(graphView_);
    }
    if (graphCanvas_) graphCanvas_->apply(state_.graphVersion);
}

void MainWindow::applyTaskbarEntry() {
    const bool show = state_.settings.showDockIcon;
    if (taskbarShown_ == show || !isVisible() || !isWindow() || state_.isPreview()) return;
    taskbarShown_ = show;
    TaskbarEntry::setShown(this, show);
}

double MainWindow::detailWidth() const {
    // Between its bounds the task list and the open detail leave 480 points
    // to the graph.
    return std::clamp(width() - 72.0 - 757.0, 340.0, 460.0);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (tasksPanel_) tasksPanel_->setDetailWidth(detailWidth());
    notePlacement();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    notePlacement();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) notePlacement();
}

void MainWindow::presentResume() {
    const auto& request = state_.tasks().resumeRequest;
    if (resumeSheet_ && (!request || resumeSheet_->request().id != request->id)) {
        ResumeSheet* old = resumeSheet_;
        resumeSheet_ = nullptr;
        old->disconnect(this);
        old->blockSignals(true);  // closing an outdated sheet dismisses nothing
        old->close();
        old->deleteLater();
    }
    if (request && !resumeSheet_) {
        resumeSheet_ = new ResumeSheet(state_.tasks(), *request, this);
        resumeSheet_->setWindowModality(Qt::WindowModal);
        resumeSheet_->open();
    }
}

void MainWindow::placeOverlay() {
    scrim_->setGeometry(workspace_->rect());
    scrim_->raise();
    onboarding_->setGeometry(scrim_->rect());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The overlay covers the workspace at whatever size the layout gives it.
    if (watched == workspace_ && event->type() == QEvent::Resize && !scrim_->isHidden()) placeOverlay();
    // The window manager has placed the window once it lets it be seen.
    // Where it put it (centred, cascaded, at a size of its own) is its
    // choice, not the user's: the frame the window opened with stays saved
    // until the user moves the window. Only with no frame saved yet is
    // where it stands the one there is.
    if (event->type() == QEvent::Expose && watched == window()->windowHandle() && beingPlaced_ &&
        window()->windowHandle()->isExposed()) {
        beingPlaced_ = false;
        if (placement_.normal.isEmpty()) notePlacement();
    }
    // The window draws and flushes its first frame while it handles the
    // expose that follows its mapping; what is queued now runs after that.
    if (event->type() == QEvent::Expose && watched == window()->windowHandle() && !presented_ && !presentPending_ &&
        window()->windowHandle()->isExposed()) {
        presentPending_ = true;
        QTimer::singleShot(0, this, [this] {
            presentPending_ = false;
            if (!isVisible()) return;
            presented_ = true;
            if (route_ == Route::workspace) applyGraph();
            emit firstFrameDone();
        });
    }
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::framePresented() const {
    // A window drawn off screen (a preview) never reaches the screen.
    return presented_ || window()->testAttribute(Qt::WA_DontShowOnScreen) || !window()->windowHandle();
}

void MainWindow::setVisible(bool visible) {
    if (visible && isWindow() && !testAttribute(Qt::WA_WState_Created) && !testAttribute(Qt::WA_DontShowOnScreen))
        prepareComposition();
    // The task bar entry goes with the window as it is mapped: the window
    // manager reads it then, and may drop it when the window is hidden.
    if (visible && !isVisible() && isWindow() && !state_.isPreview() && !testAttribute(Qt::WA_DontShowOnScreen)) {
        if (std::exchange(openMaximized_, false)) setWindowState(windowState() | Qt::WindowMaximized);
        const bool show = state_.settings.showDockIcon;
        if (!show || taskbarShown_ == false) TaskbarEntry::setShown(this, show);
        taskbarShown_ = show;
        beingPlaced_ = placementSave_ != nullptr;
    }
    QWidget::setVisible(visible);
}

void MainWindow::prepareComposition() {
    // The graph's web view draws through the GPU, and a window that holds
    // such a view composes its picture with the rest of the window. Qt
    // decides how a window draws when it makes the native window; a view
    // that needs the other way, added to a window already on screen, makes
    // Qt destroy the native window and make it anew: it vanishes and comes
    // back without the states the window manager was asked for, and a click
    // in between lands nowhere. A hidden widget that asks for the same
    // composition, there before the native window is made, has the window
    // made the right way at once, whatever tab it opens on: the graph and
    // the calendar can be opened from any of them. The web view (whose
    // engine takes a while to start) comes after the first frame.
    // X11 and Wayland compose with OpenGL; a platform without it (the
    // tests' off-screen one) has nothing to prepare, and a window whose
    // composition cannot start would draw nothing at all.
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("xcb") && !platform.startsWith(QStringLiteral("wayland"))) return;
    if (!WebModule::prepareComposition()) return;
    auto* probe = new QOpenGLWidget(this);
    probe->setObjectName(QStringLiteral("composition"));
    probe->setGeometry(0, 0, 1, 1);
    probe->hide();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (auto* handle = window()->windowHandle()) handle->installEventFilter(this);
    // The late frames' log lines name the screen this window's state shows.
    FrameMonitor::shared().screen = [state = QPointer<AppState>(&state_)] {
        return state ? state->screenName() : QString();
    };
    FrameMonitor::shared().start(this);
    graphRelease_->stop();
    if (route_ == Route::workspace) applyGraph();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (isWindow()) savePlacement();
    if (!std::exchange(presented_, false)) emit firstFrameDone();
    if (graphView_) graphRelease_->start();
}

void MainWindow::setGraphReleaseDelay(std::chrono::milliseconds delay) { graphRelease_->setInterval(delay); }

void MainWindow::releaseGraph() {
    // Shown again in the meantime (a minimised window stays visible to Qt).
    if (!graphView_ || (isVisible() && !isMinimized())) return;
    delete graphView_;
    graphView_ = nullptr;
    graphCanvas_ = nullptr;
    // The web engine frees the page's state in many small pieces; without a
    // trim the pages would stay with the process.
    ::malloc_trim(0);
}

void MainWindow::bringForward() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace tessaloom
