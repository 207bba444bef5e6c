#include "TessaloomApp/Views/Files/FilesKit.hpp"

#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomCore/Files/FileSuggestionCopy.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/PathText.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tessaloom {

QString FilesText::time(double ts) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(ts * 1000))).toString("MM-dd HH:mm");
}

QString FilesText::display(const std::string& path) {
    return shownName(FileSuggestionCopy::homeDisplay(path, Paths::home().string()));
}

std::pair<QString, QString> FilesText::place(const QString& display) {
    const std::string path = display.toStdString();
    const QString name = QString::fromStdString(PathText::lastComponent(path));
    QString parent = QString::fromStdString(PathText::deletingLastComponent(path));
    if (!parent.isEmpty() && !parent.endsWith(u'/')) parent += u'/';
    return {parent, name};
}

QString FilesText::currentFolderName(const FileSuggestion& s) {
    return shownName(PathText::lastComponent(PathText::deletingLastComponent(s.path)));
}

QLabel* FilesText::label(const QString& text, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(text, face, size, color, parent);
}

void FilesText::fill(QWidget* widget, const QColor& color) {
    ScreenParts::fill(widget, color);
}

QWidget* FilesText::fieldChip(const std::optional<FileField>& field, const QColor& textColor, QWidget* parent) {
    auto* chip = new QWidget(parent);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    if (field) {
        auto* dot = new QLabel(chip);
        QPixmap pixmap(12, 12);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(field->color);
        p.drawEllipse(QRectF(0, 0, 6, 6));
        p.end();
        dot->setPixmap(pixmap);
        dot->setFixedSize(6, 6);
        row->addWidget(dot);
    }
    row->addWidget(label(field ? field->name : QStringLiteral("분야 없음"), "SUIT-Regular", 11, textColor, chip));
    return chip;
}

QLabel* FilesText::symbol(const QString& name, qreal size, const QColor& color, QWidget* parent) {
    return SystemSymbol::label(name, size, color, parent);
}

SectionTitle::SectionTitle(const QString& title, std::optional<qint64> count, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 24, 0, 16);
    row->setSpacing(8);
    auto* name = FilesText::label(title, "SUIT-Regular", 14, Brand::ink, this);
    name->setAccessibleName(title);
    row->addWidget(name, 0, Qt::AlignBaseline);
    count_ = FilesText::label({}, "Jost-Book", 12, Brand::gray, this);
    row->addWidget(count_, 0, Qt::AlignBaseline);
    row->addStretch();
    apply(count);
}

void SectionTitle::apply(std::optional<qint64> count) {
    count_->setVisible(count.has_value());
    if (count) count_->setText(QString::number(*count));
}

BoldOnHover::BoldOnHover(const QString& text, qreal size, QWidget* parent)
    : QWidget(parent), text_(text), size_(size) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BoldOnHover::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    update();
}

QSize BoldOnHover::sizeHint() const {
    const QFontMetrics bold(BrandFonts::face("SUIT-SemiBold", size_));
    const QFontMetrics regular(BrandFonts::face("SUIT-Regular", size_));
    return {std::max(bold.horizontalAdvance(text_), regular.horizontalAdvance(text_)),
            std::max(bold.height(), regular.height())};
}

void BoldOnHover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(BrandFonts::face(on_ ? "SUIT-SemiBold" : "SUIT-Regular", size_));
    const QString shown = p.fontMetrics().elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

QPainterPath TreeElbow::path(const QRectF& rect, bool last) {
    const qreal x = rect.left() + 6.5;
    const qreal y = std::round(rect.center().y()) + 0.5;
    QPainterPath path;
    path.moveTo(x, rect.top());
    path.lineTo(x, last ? y : rect.bottom());
    path.moveTo(x, y);
    path.lineTo(rect.right(), y);
    return path;
}

}  // namespace tessaloom
