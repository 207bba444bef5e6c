#include "TessaloomApp/Views/Settings/ConnectionWidgets.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

constexpr QColor kSuccess{45, 128, 83};
// The widest a line of a check's outcome is drawn.
constexpr int kTextWidth = 420;
constexpr QColor kFailure{201, 69, 46};

void setColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

}  // namespace

QLabel* settingsLabel(const QString& text, const char* face, qreal size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(BrandFonts::face(face, size));
    setColor(label, color);
    label->setText(text);
    return label;
}

// MARK: ModelDropdown

ModelDropdown::ModelDropdown(const QString& accessibleName, QWidget* parent)
    : QWidget(parent),
      menu_(new BrandMenu({}, {}, 260, this)),
      input_(new BrandInput({}, QStringLiteral("모델 이름 직접 입력"), 260, false, 34, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(menu_, 0, Qt::AlignRight);
    column->addWidget(input_, 0, Qt::AlignRight);
    menu_->setAccessibleName(accessibleName);
    input_->field()->setAccessibleName(accessibleName + QStringLiteral(" 직접 입력"));
    connect(menu_, &BrandMenu::selectionChanged, this, &ModelDropdown::edited);
    connect(input_, &BrandInput::textEdited, this, &ModelDropdown::edited);
}

BrandMenu::Options ModelDropdown::choices(const QString& selection, const BrandMenu::Options& models) {
    if (selection.isEmpty()) return models;
    for (const auto& [value, label] : models)
        if (value == selection) return models;
    BrandMenu::Options out{{selection, selection + QStringLiteral(" (목록에 없음)")}};
    out.insert(out.end(), models.begin(), models.end());
    return out;
}

void ModelDropdown::apply(const QString& selection, const BrandMenu::Options& models, bool directEntry) {
    menu_->setVisible(!models.empty());
    menu_->setOptions(choices(selection, models));
    menu_->setSelection(selection);
    input_->setVisible(models.empty() || directEntry);
    // Typing is not interrupted by the echo of its own edit.
    if (!input_->field()->hasFocus() && input_->text() != selection) input_->setText(selection);
}

// MARK: SettingCheckStatus

SettingCheckStatus::SettingCheckStatus(QWidget* parent)
    : QWidget(parent),
      symbol_(new QLabel(this)),
      text_(new QLabel(this)),
      spinner_(new Spinner(this)),
      button_(new BrandButton(QStringLiteral("연결 확인"), BrandButton::Kind::primary, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(symbol_);
    status->addWidget(text_);
    row->addLayout(status);
    row->addWidget(spinner_);
    row->addWidget(button_);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(BrandFonts::face("SUIT-Regular", 11));
    text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setMaximumWidth(kTextWidth);
    button_->setFont(BrandFonts::face("SUIT-Medium", 12));
    button_->setAccessibleName(QStringLiteral("연결 확인"));
    connect(button_, &QAbstractButton::clicked, this, &SettingCheckStatus::checkRequested);
    apply(std::nullopt, false);
}

bool SettingCheckStatus::isSuccess(const QString& result) { return result.startsWith(QStringLiteral("연결됨")); }

void SettingCheckStatus::apply(const std::optional<QString>& result, bool testing) {
    spinner_->setVisible(testing);
    button_->setEnabled(!testing);
    if (!result) {
        symbol_->hide();
        text_->setText(QStringLiteral("확인 전"));
        text_->setToolTip({});
        setColor(text_, Brand::gray);
        text_->setAccessibleName(text_->text());
        return;
    }
    const bool success = isSuccess(*result);
    const QColor color = testing ? Brand::gray : success ? kSuccess : kFailure;
    // Each line of the outcome on one line, at most three of them: a line
    // too long for the room is cut short, and the whole outcome stays in the
    // tooltip and for a screen reader.
    QStringList lines = result->split(QLatin1Char('\n'));
    if (lines.size() > 3) lines = lines.mid(0, 3);
    const QFontMetrics metrics(text_->font());
    bool cut = lines.size() < result->count(QLatin1Char('\n')) + 1;
    for (QString& line : lines) {
        const QString shown = metrics.elidedText(line, Qt::ElideRight, kTextWidth);
        cut = cut || shown != line;
        line = shown;
    }
    text_->setText(lines.join(QLatin1Char('\n')));
    text_->setToolTip(cut ? *result : QString());
    setColor(text_, color);
    text_->setAccessibleName(*result);
    symbol_->setVisible(!testing);
    if (!testing)
        symbol_->setPixmap(SystemSymbol::pixmap(success ? QStringLiteral("checkmark.circle.fill")
                                                        : QStringLiteral("xmark.circle.fill"),
                                                13, color, SystemSymbol::Weight::regular, devicePixelRatioF()));
}

// MARK: SettingPill

SettingPill::SettingPill(const QString& label, QWidget* parent, const QImage& picture)
    : QAbstractButton(parent), picture_(picture) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setCheckable(false);
}

void SettingPill::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    updateGeometry();
    update();
}

QSize SettingPill::sizeHint() const {
    const QFontMetrics fm(BrandFonts::face(on_ ? "SUIT-Medium" : "SUIT-Regular", 11));
    int width = fm.horizontalAdvance(text()) + 28;
    if (!picture_.isNull()) width += 14 + 6;
    return {width, 28};
}

void SettingPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? Brand::chipSelectedBorder : Brand::chipFill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (on_) {
        const QRectF inner = r.adjusted(1, 1, -1, -1);
        p.setBrush(Brand::badgeFill);
        p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    }
    qreal x = 14;
    if (!picture_.isNull()) {
        QPainterPath circle;
        const QRectF logo(x, (height() - 14) / 2.0, 14, 14);
        circle.addEllipse(logo);
        p.save();
        p.setClipPath(circle);
        p.drawImage(logo, picture_);
        p.restore();
        x += 14 + 6;
    }
    p.setFont(BrandFonts::face(on_ ? "SUIT-Medium" : "SUIT-Regular", 11));
    p.setPen(on_ ? Brand::chipSelectedText : Brand::tabText);
    p.drawText(QRectF(x, 0, width() - x - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// MARK: SettingZulLogo

SettingZulLogo::SettingZulLogo(int size, QWidget* parent) : QWidget(parent), size_(size) {
    if (image().isNull()) hide();
    setFixedSize(image().isNull() ? QSize(0, 0) : QSize(size, size));
}

const QImage& SettingZulLogo::image() {
    static const QImage picture = [] {
        const auto path = BundledResources::url("zul", "png", "Brand");
        return path ? QImage(QString::fromStdString(path->string())) : QImage();
    }();
    return picture;
}

QSize SettingZulLogo::sizeHint() const { return image().isNull() ? QSize(0, 0) : QSize(size_, size_); }

void SettingZulLogo::paintEvent(QPaintEvent*) {
    if (image().isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.setClipPath(circle);
    p.drawImage(QRectF(rect()), image());
}

// MARK: Spinner

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    setAccessibleName(QStringLiteral("진행 중"));
}

void Spinner::showEvent(QShowEvent*) {
    if (!timer_) timer_ = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent*) {
    step_ = (step_ + 1) % 8;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 8; ++i) {
        QColor c = Brand::gray;
        c.setAlphaF(0.2f + 0.8f * float((i - step_ + 8) % 8) / 8.0f);
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -4), QPointF(0, -7));
        p.rotate(45);
    }
}

}  // namespace tessaloom
