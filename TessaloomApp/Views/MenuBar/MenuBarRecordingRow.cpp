#include "TessaloomApp/Views/MenuBar/MenuBarRecordingRow.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/MenuBar/MenuBarKit.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

namespace tessaloom {
namespace {

constexpr std::array<qreal, 6> kWave{5, 10, 14, 9, 12, 5};

// A fixed picture of six bars: no level, no animation.
void drawWaveform(QPainter& p, qreal x, qreal centreY) {
    p.setPen(Qt::NoPen);
    p.setBrush(MenuColor::sub);
    for (const qreal h : kWave) {
        p.drawRoundedRect(QRectF(x, centreY - h / 2, 2, h), 1, 1);
        x += 4;
    }
}

// The whole percentage of a progress, halves away from zero: 0.125 is 13.
QString percent(double fraction) { return QString::number(std::llround(fraction * 100)) + u'%'; }

class StartButton : public QAbstractButton {
public:
    explicit StartButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("녹음 시작"));
        setAccessibleName(text());
        setFont(BrandFonts::face("SUIT-Medium", 13));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {22 + 9 + fontMetrics().horizontalAdvance(text()), 34}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawWaveform(p, 0, height() / 2.0);
        p.setPen(MenuColor::text);
        p.setFont(font());
        p.drawText(QRect(22 + 9, 0, width() - 31, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

class FinishButton : public QAbstractButton {
public:
    explicit FinishButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("끝내기"));
        setAccessibleName(text());
        setFont(BrandFonts::face("SUIT-Medium", 11));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {12 + 7 + 6 + fontMetrics().horizontalAdvance(text()) + 12, 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(MenuColor::chip);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The stop sign: a small square drawn as its inner border.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(MenuColor::sub, 1.2));
        p.drawRoundedRect(QRectF(12 + 0.6, (height() - 7) / 2.0 + 0.6, 7 - 1.2, 7 - 1.2), 1.5, 1.5);
        p.setPen(MenuColor::sub);
        p.setFont(font());
        p.drawText(QRect(12 + 7 + 6, 0, width() - 25, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// The running recording's mark: a filled circle.
class RecordingDot : public QWidget {
public:
    explicit RecordingDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(MenuColor::rec);
        p.drawEllipse(QRectF(rect()));
    }
};

// Digits in cells of the widest digit, so that the ticking time never
// moves the text beside it.
class ClockText : public QLabel {
public:
    explicit ClockText(QWidget* parent) : QLabel(parent) {
        setFont(BrandFonts::face("SUIT-Regular", 13));
        setTextFormat(Qt::PlainText);
    }
    QSize sizeHint() const override { return {width(text()), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(MenuColor::gray);
        const QFontMetrics m(font());
        qreal x = 0;
        const qreal baseline = (height() - m.height()) / 2.0 + m.ascent();
        for (const QChar c : text()) {
            const int advance = c.isDigit() ? cell() : m.horizontalAdvance(c);
            p.drawText(QPointF(x + (advance - m.horizontalAdvance(c)) / 2.0, baseline), QString(c));
            x += advance;
        }
    }

private:
    int cell() const {
        int widest = 0;
        for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, fontMetrics().horizontalAdvance(QChar(c)));
        return widest;
    }
    int width(const QString& s) const {
        int w = 0;
        for (const QChar c : s) w += c.isDigit() ? cell() : fontMetrics().horizontalAdvance(c);
        return w;
    }
};

// What processing does with the last recording: a turning wheel and the
// step, and while transcribing its share in figures and as a bar.
class WorkLine : public QWidget {
public:
    explicit WorkLine(QWidget* parent) : QWidget(parent) {
        setFont(BrandFonts::face("SUIT-Medium", 13));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        wheel_.setInterval(80);
        connect(&wheel_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }
    void apply(const RecordingPipeline::Step& step) {
        current_ = step;
        setAccessibleName(QString::fromStdString(step.menuText()));
        setFixedHeight(transcribing() ? 18 + 7 + 6 : 18);
        update();
    }
    QSize sizeHint() const override { return {200, transcribing() ? 31 : 18}; }

protected:
    void showEvent(QShowEvent*) override { wheel_.start(); }
    void hideEvent(QHideEvent*) override { wheel_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.save();
        p.translate(7, 9);
        for (int i = 0; i < 12; ++i) {
            QColor c = MenuColor::sub;
            c.setAlphaF(0.15 + 0.85 * ((i - step_ + 12) % 12) / 11.0);
            p.setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -2.5), QPointF(0, -5));
            p.rotate(30);
        }
        p.restore();
        p.setFont(font());
        p.setPen(MenuColor::text);
        const QString title = transcribing() ? QStringLiteral("받아쓰는 중") : QStringLiteral("녹음을 정리하는 중");
        p.drawText(QRect(22, 0, width() - 22, 18), Qt::AlignVCenter | Qt::AlignLeft, title);
        if (!transcribing()) return;
        const double fraction = current_.fraction;
        p.setFont(BrandFonts::face("SUIT-Medium", 11.5));
        p.setPen(MenuColor::sub);
        p.drawText(QRect(0, 0, width(), 18), Qt::AlignVCenter | Qt::AlignRight, percent(fraction));
        const QRectF track(0, 25, width(), 6);
        p.setPen(Qt::NoPen);
        p.setBrush(MenuColor::track);
        p.drawRoundedRect(track, 3, 3);
        const qreal filled = std::max(6.0, track.width() * std::clamp(fraction, 0.0, 1.0));
        p.setBrush(MenuColor::primary);
        p.drawRoundedRect(QRectF(track.left(), track.top(), filled, track.height()), 3, 3);
    }

private:
    bool transcribing() const { return current_.kind == RecordingPipeline::Step::Kind::transcribing; }
    RecordingPipeline::Step current_;
    QTimer wheel_;
    int step_ = 0;
};

// The last problem on a warm ground; where a settings page cures it, a
// chevron and a click that opens it.
class ProblemLine : public QAbstractButton {
public:
    explicit ProblemLine(QWidget* parent) : QAbstractButton(parent) {
        setFont(BrandFonts::face("SUIT-Medium", 11.5));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (pane_) Permissions::openSettings(*pane_);
        });
    }
    void apply(const RecordingProblem& problem) {
        pane_ = problem.settingsPane();
        setCursor(pane_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setText(QString::fromStdString(problem.message()));
        setAccessibleName(text());
        offerWhole();
        updateGeometry();
        update();
    }
    // Whether the text shows whole at the row's width (else it ends in an
    // ellipsis, and the whole of it is the tooltip).
    bool showsWhole() const { return shown(textArea(width()).width()) == text(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return textArea(w).height() + 16; }
    QSize sizeHint() const override { return {248, heightForWidth(248)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        offerWhole();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(MenuColor::warnBg);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        const int side = SystemSymbol::side(12);
        p.drawPixmap(QRect(12, (height() - side) / 2, side, side),
                     SystemSymbol::pixmap(QStringLiteral("exclamationmark.circle"), 12, MenuColor::warnText,
                                          SystemSymbol::Weight::regular, devicePixelRatioF()));
        if (pane_) {
            const int chevron = SystemSymbol::side(9);
            p.drawPixmap(QRect(width() - 12 - chevron, (height() - chevron) / 2, chevron, chevron),
                         SystemSymbol::pixmap(QStringLiteral("chevron.right"), 9, MenuColor::warnText,
                                              SystemSymbol::Weight::semibold, devicePixelRatioF()));
        }
        p.setPen(MenuColor::warnText);
        p.setFont(font());
        const QRect area = textArea(width()).translated(0, (height() - textArea(width()).height()) / 2 - 8);
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, shown(area.width()));
    }

private:
    // The text's box: after the symbol, before the chevron, two lines at most.
    QRect textArea(int w) const {
        const int left = 12 + SystemSymbol::side(12) + 8;
        const int right = 12 + (pane_ ? 4 + SystemSymbol::side(9) : 4);
        const int width = std::max(1, w - left - right);
        const QFontMetrics m(font());
        const int lines = std::min(2, m.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, text()).height() /
                                          std::max(1, m.lineSpacing()));
        return QRect(left, 8, width, std::max(1, lines) * m.lineSpacing());
    }
    void offerWhole() {
        const bool whole = showsWhole();
        setToolTip(whole ? QString() : text());
        setAccessibleDescription(whole ? QString() : text());
    }
    // Beyond two lines the text ends in an ellipsis.
    QString shown(int width) const {
        const QFontMetrics m(font());
        if (m.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, text()).height() <= 2 * m.lineSpacing())
            return text();
        QString cut = text();
        while (!cut.isEmpty() &&
               m.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, cut + u'…').height() > 2 * m.lineSpacing())
            cut.chop(1);
        return cut + u'…';
    }
    std::optional<Permissions::Pane> pane_;
};

}  // namespace

MenuBarRecordingRow::MenuBarRecordingRow(bool allowStart, QWidget* parent)
    : QWidget(parent), now([] { return systemNow(); }), allowStart_(allowStart) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    problem_ = new ProblemLine(this);
    column->addWidget(problem_);
    work_ = new WorkLine(this);
    column->addWidget(work_);

    active_ = new QWidget(this);
    active_->setFixedHeight(34);
    auto* line = new QHBoxLayout(active_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new RecordingDot(active_));
    auto* word = new QLabel(QStringLiteral("녹음 중"), active_);
    word->setFont(BrandFonts::face("SUIT-Medium", 13));
    QPalette palette = word->palette();
    palette.setColor(QPalette::WindowText, MenuColor::text);
    word->setPalette(palette);
    line->addWidget(word);
    clock_ = new ClockText(active_);
    line->addWidget(clock_);
    line->addStretch(1);
    line->addSpacing(8);
    finish_ = new FinishButton(active_);
    line->addWidget(finish_);
    column->addWidget(active_);

    start_ = new StartButton(this);
    column->addWidget(start_);

    connect(start_, &QAbstractButton::clicked, this, &MenuBarRecordingRow::startRequested);
    connect(finish_, &QAbstractButton::clicked, this, &MenuBarRecordingRow::finishRequested);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &MenuBarRecordingRow::tick);
    apply(std::nullopt, std::nullopt, std::nullopt);
}

void MenuBarRecordingRow::apply(const std::optional<RecordingProblem>& problem,
                                const std::optional<RecordingPipeline::Step>& work, std::optional<double> startedAt) {
    startedAt_ = startedAt;
    const bool showsProblem = allowStart_ && problem.has_value();
    if (showsProblem) static_cast<ProblemLine*>(problem_)->apply(*problem);
    problem_->setVisible(showsProblem);
    const bool showsWork = allowStart_ && work.has_value();
    if (showsWork) static_cast<WorkLine*>(work_)->apply(*work);
    work_->setVisible(showsWork);
    active_->setVisible(startedAt.has_value());
    start_->setVisible(!startedAt && allowStart_);
    // The time is counted afresh from the start on every tick, so a panel
    // opened later shows it right.
    if (startedAt) {
        if (!ticker_.isActive()) ticker_.start();
        tick();
    } else {
        ticker_.stop();
    }
    setVisible(showsProblem || showsWork || startedAt || allowStart_);
}

QString MenuBarRecordingRow::elapsed() const { return clock_->text(); }

void MenuBarRecordingRow::tick() {
    if (!startedAt_) return;
    const QString text = QString::fromStdString(RecordingText::clock(now() - *startedAt_));
    if (text == clock_->text()) return;
    clock_->setText(text);
    clock_->setAccessibleName(text);
    clock_->updateGeometry();
}

}  // namespace tessaloom
