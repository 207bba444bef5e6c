#include "TessaloomApp/Views/Recording/RecordingControl.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <array>

namespace tessaloom {
namespace {

constexpr std::array<qreal, 6> kBarHeights{5, 9, 13, 8, 11, 5};
constexpr int kPillHeight = 32;
constexpr int kPillPadding = 30;
constexpr int kGlyph = 15;
constexpr int kStartSpacing = 9;
constexpr int kStopSpacing = 7;
constexpr const char* kSymbol = "exclamationmark.circle";
constexpr int kProblemSpacing = 4;

QFont pillFont() { return BrandFonts::face("SUIT-Bold", 12); }
QFont problemFont() { return BrandFonts::face("SUIT-Regular", 11); }

// Digits drawn in cells of the widest digit, so that a ticking clock never
// shifts the text beside it.
int digitCell(const QFontMetrics& m) {
    int widest = 0;
    for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, m.horizontalAdvance(QChar(c)));
    return widest;
}

int tabularWidth(const QString& text, const QFontMetrics& m) {
    int width = 0;
    for (const QChar c : text) width += c.isDigit() ? digitCell(m) : m.horizontalAdvance(c);
    return width;
}

void drawTabular(QPainter& p, qreal x, qreal baseline, const QString& text) {
    const QFontMetrics m(p.font());
    const int cell = digitCell(m);
    for (const QChar c : text) {
        const int advance = c.isDigit() ? cell : m.horizontalAdvance(c);
        p.drawText(QPointF(x + (advance - m.horizontalAdvance(c)) / 2.0, baseline), QString(c));
        x += advance;
    }
}

// The waveform glyph, centred in `glyph`.
void drawWaveform(QPainter& p, const QRectF& glyph, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const qreal barWidth = 1.5, gap = 2;
    const qreal total = kBarHeights.size() * barWidth + (kBarHeights.size() - 1) * gap;
    qreal x = glyph.left() + (glyph.width() - total) / 2;
    for (const qreal h : kBarHeights) {
        p.drawRoundedRect(QRectF(x, glyph.center().y() - h / 2, barWidth, h), barWidth / 2, barWidth / 2);
        x += barWidth + gap;
    }
}

// A small indeterminate progress wheel that turns while it is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c = Brand::tabText;
            c.setAlphaF(0.15 + 0.85 * ((i - step_ + 12) % 12) / 11.0);
            p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -3), QPointF(0, -5.5));
            p.rotate(30);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};

// A one-line label that cuts its text at the tail to the width it is given.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

}  // namespace

// MARK: pill

RecordingPill::RecordingPill(QWidget* parent) : QAbstractButton(parent), hover_(new HoverFade(this)) {
    setFont(pillFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(hover_, &HoverFade::changed, this, qOverload<>(&QWidget::update));
}

void RecordingPill::apply(const QString& word, const std::optional<QString>& clock) {
    const bool resized = text() != word || clock_.has_value() != clock.has_value() ||
                         (clock && clock_ && clock->size() != clock_->size());
    setText(word);
    clock_ = clock;
    if (resized) updateGeometry();
    update();
}

int RecordingPill::clockWidth() const {
    return clock_ ? kStopSpacing + tabularWidth(*clock_, fontMetrics()) : 0;
}

QSize RecordingPill::sizeHint() const {
    const int spacing = clock_ ? kStopSpacing : kStartSpacing;
    return {2 * kPillPadding + kGlyph + spacing + fontMetrics().horizontalAdvance(text()) + clockWidth(), kPillHeight};
}

void RecordingPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal lit = hover_->value();
    const QColor fill = QColor::fromRgbF(Brand::accent.redF() + (Brand::accentDark.redF() - Brand::accent.redF()) * lit,
                                         Brand::accent.greenF() + (Brand::accentDark.greenF() - Brand::accent.greenF()) * lit,
                                         Brand::accent.blueF() + (Brand::accentDark.blueF() - Brand::accent.blueF()) * lit);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    // The content is centred as one row: glyph, word, clock.
    const QFontMetrics m(font());
    const int spacing = clock_ ? kStopSpacing : kStartSpacing;
    const int content = kGlyph + spacing + m.horizontalAdvance(text()) + clockWidth();
    qreal x = (width() - content) / 2.0;
    drawWaveform(p, QRectF(x, (height() - kGlyph) / 2.0, kGlyph, kGlyph), Qt::white);
    x += kGlyph + spacing;
    p.setPen(Qt::white);
    p.setFont(font());
    const qreal baseline = (height() - m.height()) / 2.0 + m.ascent();
    p.drawText(QPointF(x, baseline), text());
    if (clock_) drawTabular(p, x + m.horizontalAdvance(text()) + kStopSpacing, baseline, *clock_);
}

// MARK: problem button

RecordingProblemButton::RecordingProblemButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(problemFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (curable_) emit settingsRequested();
    });
}

void RecordingProblemButton::apply(const RecordingProblem& problem) {
    const QString message = QString::fromStdString(problem.message());
    curable_ = problem.settingsPane().has_value();
    setToolTip(message);
    setAccessibleName(message);
    if (message != text()) {
        setText(message);
        updateGeometry();
        update();
    }
}

QSize RecordingProblemButton::sizeHint() const {
    return {SystemSymbol::side(11) + kProblemSpacing + fontMetrics().horizontalAdvance(text()),
            std::max(SystemSymbol::side(12), fontMetrics().height())};
}

QSize RecordingProblemButton::minimumSizeHint() const {
    return {SystemSymbol::side(12), sizeHint().height()};
}

bool RecordingProblemButton::showsText() const { return width() >= sizeHint().width(); }

void RecordingProblemButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    if (!showsText()) {
        const QPixmap symbol = SystemSymbol::pixmap(kSymbol, 12, Brand::tabText, SystemSymbol::Weight::regular, ratio);
        const int side = SystemSymbol::side(12);
        p.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side), symbol);
        return;
    }
    const int side = SystemSymbol::side(11);
    p.drawPixmap(QRect(0, (height() - side) / 2, side, side),
                 SystemSymbol::pixmap(kSymbol, 11, Brand::tabText, SystemSymbol::Weight::regular, ratio));
    p.setFont(font());
    p.setPen(Brand::tabText);
    p.drawText(QRect(side + kProblemSpacing, 0, width() - side - kProblemSpacing, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

// MARK: control

RecordingTitleControl::RecordingTitleControl(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);  // the controls keep to the trailing edge

    problem_ = new RecordingProblemButton(this);
    connect(problem_, &RecordingProblemButton::settingsRequested, this,
            [this] { state_.recording().openProblemSettings(); });
    row->addWidget(problem_);

    // What processing does gives up its width first in a narrow title bar.
    work_ = new QWidget(this);
    work_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* work = new QHBoxLayout(work_);
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(6);
    work->addWidget(new Spinner(work_));
    workLabel_ = new ElidedLabel(work_);
    workLabel_->setFont(BrandFonts::face("SUIT-Regular", 11));
    QPalette palette = workLabel_->palette();
    palette.setColor(QPalette::WindowText, Brand::tabText);
    workLabel_->setPalette(palette);
    work->addWidget(workLabel_);
    row->addWidget(work_);

    start_ = new RecordingPill(this);
    start_->setToolTip(QStringLiteral("마이크로 녹음하고, 끝내면 이 컴퓨터 안에서 받아씁니다"));
    start_->apply(QStringLiteral("녹음 시작"), std::nullopt);
    connect(start_, &QAbstractButton::clicked, this, [this] { state_.recording().startRecording(); });
    row->addWidget(start_);

    stop_ = new RecordingPill(this);
    stop_->setToolTip(QStringLiteral("녹음을 끝내고 이 컴퓨터 안에서 받아씁니다"));
    // A press after the recording ended meanwhile finds nothing to close.
    connect(stop_, &QAbstractButton::clicked, this, [this] { state_.recording().stopRecording(); });
    row->addWidget(stop_);

    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &RecordingTitleControl::tick);
    apply();
}

QString RecordingTitleControl::workText() const { return workLabel_->text(); }

void RecordingTitleControl::tick() {
    const auto& active = state_.recording().activeRecording;
    if (!active) return;
    stop_->apply(QStringLiteral("녹음 끝내기"), QString::fromStdString(RecordingText::clock(systemNow() - active->startedAt)));
}

void RecordingTitleControl::apply() {
    const RecordingState& recordings = state_.recording();
    if (recordings.recordingProblem) problem_->apply(*recordings.recordingProblem);
    problem_->setVisible(recordings.recordingProblem.has_value());

    const bool recording = recordings.activeRecording.has_value();
    const bool ready = !recording && state_.phase == AppPhase::ready;
    stop_->setVisible(recording);
    start_->setVisible(ready);
    work_->setVisible(ready && recordings.recordingWork.has_value());
    if (recordings.recordingWork) workLabel_->setText(QString::fromStdString(recordings.recordingWork->menuText()));
    if (recording) {
        if (!clock_.isActive()) clock_.start();
        tick();
    } else {
        clock_.stop();
    }
}

}  // namespace tessaloom
