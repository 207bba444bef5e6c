#include "TessaloomApp/Views/Kit/CatalogKit.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

QString pictureName(const std::string& id) { return "connector." + QString::fromStdString(id); }

// The row's open button: its children draw, it takes the click.
class OpenArea : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

bool ConnectorLogo::hasPicture(const std::string& id) {
    return !SystemSymbol::pixmap(pictureName(id), 12, Brand::ink).isNull();
}

ConnectorLogo::ConnectorLogo(const ConnectorEntry& connector, qreal size, bool boxed, QWidget* parent)
    : QWidget(parent), connector_(connector), size_(size), boxed_(boxed) {
    setFixedSize(int(size), int(size));
    setAccessibleName({});
}

void ConnectorLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size_, size_);
    QPainterPath tile;
    tile.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), size_ * 0.22, size_ * 0.22);
    if (boxed_) {
        p.fillPath(tile, Brand::paper);
        p.setPen(QPen(Brand::line, 1));
        p.drawPath(tile);
    }
    const qreal inner = boxed_ ? size_ * 0.64 : size_;
    QPixmap picture;
    const qreal ratio = devicePixelRatioF();
    // The icon set's glyphs fill about their whole box: a picture takes the
    // frame, a fallback symbol 42 % of the logo.
    if (hasPicture(connector_.id)) {
        // A symbol of point size s is drawn about s * 4 / 3 pixels wide.
        picture = SystemSymbol::pixmap(pictureName(connector_.id), inner * 0.75, Brand::ink,
                                       SystemSymbol::Weight::regular, ratio);
    } else {
        picture = SystemSymbol::pixmap(QString::fromStdString(connector_.icon()), size_ * 0.42, Brand::tabText,
                                       SystemSymbol::Weight::regular, ratio);
    }
    const QSizeF drawn = QSizeF(picture.size()) / picture.devicePixelRatio();
    p.drawPixmap(QPointF((size_ - drawn.width()) / 2, (size_ - drawn.height()) / 2), picture);
}

CatalogHeader::CatalogHeader(const QString& title, const QString& description, QWidget* parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(12);
    heading_ = new QWidget(this);
    auto* column = new QVBoxLayout(heading_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* name = PlainLabel::make(title, "SUIT-Bold", 20, Brand::ink, heading_);
    name->setAccessibleName(title);
    column->addWidget(name);
    auto* detail = PlainLabel::make(description, "SUIT-Regular", 12, Brand::gray, heading_);
    detail->setWordWrap(true);
    column->addWidget(detail);

    controls_ = new QWidget(this);
    controls_->setFixedSize(190, 32);
    controls_->setObjectName("searchCapsule");
    controls_->setStyleSheet("#searchCapsule { background: rgb(246,245,244); border: 1px solid rgb(229,226,223);"
                             " border-radius: 16px; }");
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(6);
    row->addWidget(SystemSymbol::label("magnifyingglass", 12, Brand::gray, controls_));
    field_ = new QLineEdit(controls_);
    field_->setFrame(false);
    field_->setPlaceholderText(title + " 검색");
    field_->setAccessibleName(title + " 검색");
    field_->setFont(BrandFonts::face("SUIT-Regular", 12));
    field_->setStyleSheet("background: transparent;");
    row->addWidget(field_, 1);
    clear_ = new QToolButton(controls_);
    clear_->setAutoRaise(true);
    clear_->setIcon(QIcon(SystemSymbol::pixmap("xmark.circle.fill", 11, Brand::gray)));
    clear_->setAccessibleName(QStringLiteral("검색어 지우기"));
    clear_->setVisible(false);
    row->addWidget(clear_);
    connect(clear_, &QToolButton::clicked, field_, &QLineEdit::clear);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        emit queryChanged(text);
    });
    arrange();
}

QString CatalogHeader::query() const { return field_->text(); }

void CatalogHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool stacked = width() < heading_->minimumSizeHint().width() + 190 + 16 + 200;
    if (stacked != stacked_) {
        stacked_ = stacked;
        arrange();
    }
}

void CatalogHeader::arrange() {
    grid_->removeWidget(heading_);
    grid_->removeWidget(controls_);
    grid_->addWidget(heading_, 0, 0, Qt::AlignTop);
    if (stacked_) grid_->addWidget(controls_, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    else grid_->addWidget(controls_, 0, 1, Qt::AlignRight | Qt::AlignTop);
    grid_->setColumnStretch(0, 1);
}

CatalogRow::CatalogRow(QWidget* icon, const QString& title, const QString& subtitle, QWidget* actions,
                       QWidget* parent)
    : QWidget(parent) {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(12);
    auto* open = new OpenArea(body);
    open->setAccessibleName(title);
    open->setCursor(Qt::PointingHandCursor);
    auto* inside = new QHBoxLayout(open);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(12);
    icon->setParent(open);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = PlainLabel::make(title, "SUIT-Medium", 13, Brand::ink, open);
    auto* line = PlainLabel::make(subtitle, "SUIT-Regular", 11, Brand::gray, open);
    for (QLabel* l : {name, line}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would take the button's text colour.
        l->setForegroundRole(QPalette::WindowText);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(l);
    }
    inside->addLayout(texts, 1);
    row->addWidget(open, 1);
    if (actions) row->addWidget(actions);
    open_ = open;
    connect(open, &QAbstractButton::clicked, this, &CatalogRow::opened);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HoverHighlight(body, 9, true, this));
}

CatalogSection::CatalogSection(const QString& title, const QList<QWidget*>& rows, QWidget* parent)
    : QWidget(parent), rows_(rows) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* name = PlainLabel::make(title, "SUIT-Medium", 13, Brand::tabText, this);
    name->setAccessibleName(title);
    column->addWidget(name);
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(4);
    column->addLayout(grid_);
    for (QWidget* r : rows_) r->setParent(this);
    arrange();
}

void CatalogSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void CatalogSection::arrange() {
    const int columns = std::max(1, (width() + 8) / (290 + 8));
    if (columns == columns_) return;
    columns_ = columns;
    for (QWidget* r : rows_) grid_->removeWidget(r);
    for (int i = 0; i < rows_.size(); ++i) {
        rows_[i]->setMaximumWidth(440);
        grid_->addWidget(rows_[i], i / columns, i % columns);
    }
    for (int c = 0; c < 4; ++c) grid_->setColumnStretch(c, c < columns ? 1 : 0);
}

}  // namespace tessaloom
