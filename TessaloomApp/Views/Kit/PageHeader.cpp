#include "TessaloomApp/Views/Kit/PageHeader.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace tessaloom {

namespace {

void paintBottomRule(QWidget* w) {
    QPainter p(w);
    p.fillRect(w->rect(), Qt::white);
    p.fillRect(QRect(0, w->height() - 1, w->width(), 1), Brand::line);
}

}  // namespace

Eyebrow::Eyebrow(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(BrandFonts::face("SUIT-SemiBold", 11));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Brand::gray);
    setPalette(pal);
    setText(text);
}

void Eyebrow::apply(const QString& text) { setText(text); }

// Title and detail side by side on one baseline; the detail gets what width
// is left and is cut to one line.
class BrandPageHeader::TitleBlock : public QWidget {
public:
    explicit TitleBlock(QWidget* parent) : QWidget(parent) {
        titleFont_ = BrandFonts::face("SUIT-SemiBold", 22);
        titleFont_.setLetterSpacing(QFont::AbsoluteSpacing, -0.66);
        detailFont_ = BrandFonts::face("SUIT-Regular", 12);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void apply(const QString& title, const std::optional<QString>& detail) {
        title_ = title;
        detail_ = detail;
        updateGeometry();
        update();
    }
    const QString& title() const { return title_; }
    const std::optional<QString>& detail() const { return detail_; }

    QSize sizeHint() const override {
        QFontMetrics tm(titleFont_), dm(detailFont_);
        int w = tm.horizontalAdvance(title_);
        if (detail_) w += kGap + dm.horizontalAdvance(*detail_);
        return {w, tm.height()};
    }
    QSize minimumSizeHint() const override {
        QFontMetrics tm(titleFont_);
        return {tm.horizontalAdvance(title_), tm.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFontMetrics tm(titleFont_), dm(detailFont_);
        const int baseline = tm.ascent();
        p.setFont(titleFont_);
        p.setPen(Brand::ink);
        p.drawText(0, baseline, title_);
        if (!detail_) return;
        const int x = tm.horizontalAdvance(title_) + kGap;
        const int room = width() - x;
        if (room <= 0) return;
        p.setFont(detailFont_);
        p.setPen(Brand::gray);
        QString line = *detail_;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p.drawText(x, baseline, dm.elidedText(line, Qt::ElideRight, room));
    }

private:
    static constexpr int kGap = 14;
    QFont titleFont_, detailFont_;
    QString title_;
    std::optional<QString> detail_;
};

BrandPageHeader::BrandPageHeader(QWidget* parent) : QWidget(parent), titleBlock_(new TitleBlock(this)) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(34, 16, 34, 14);
    row_->addWidget(titleBlock_, 0, Qt::AlignBottom);
    row_->addSpacing(16);
    row_->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BrandPageHeader::apply(const QString& title, const std::optional<QString>& detail) {
    titleBlock_->apply(title, detail);
}

void BrandPageHeader::setTrailing(QWidget* trailing) {
    if (trailing_ == trailing) return;
    if (trailing_) {
        row_->removeWidget(trailing_);
        trailing_->hide();
        trailing_->deleteLater();
    }
    trailing_ = trailing;
    if (trailing_) row_->addWidget(trailing_, 0, Qt::AlignBottom);
}

QString BrandPageHeader::title() const { return titleBlock_->title(); }
std::optional<QString> BrandPageHeader::detail() const { return titleBlock_->detail(); }

void BrandPageHeader::paintEvent(QPaintEvent*) { paintBottomRule(this); }

TextTab::TextTab(const QString& title, QWidget* parent) : QAbstractButton(parent), hover_(new HoverFade(this)) {
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    apply(false, 0, Qt::transparent);
}

void TextTab::apply(bool selected, int count, const QColor& selectedFill) {
    selected_ = selected;
    count_ = count;
    selectedFill_ = selectedFill;
    setFont(BrandFonts::face(selected ? "SUIT-SemiBold" : "SUIT-Regular", 14));
    updateGeometry();
    update();
}

namespace {
const QFont& countFont() {
    static const QFont font = BrandFonts::face("Jost-Book", 12);
    return font;
}
}  // namespace

QSize TextTab::sizeHint() const {
    int w = QFontMetrics(font()).horizontalAdvance(text());
    if (count_ > 0) w += 6 + QFontMetrics(countFont()).horizontalAdvance(QString::number(count_));
    return {w + 26, 32};
}

void TextTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = rect();
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(selectedFill_);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    } else {
        paintHoverShade(p, pill, 16, hover_->value());
    }
    const QFontMetrics tm(font()), cm(countFont());
    const int titleWidth = tm.horizontalAdvance(text());
    int x = 13;
    p.setFont(font());
    p.setPen(selected_ ? Brand::ink : Brand::tabText);
    p.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (count_ > 0) {
        x += titleWidth + 6;
        const QString n = QString::number(count_);
        p.setFont(countFont());
        p.setPen(Brand::blue);
        p.drawText(QRect(x, 0, cm.horizontalAdvance(n), height()), Qt::AlignVCenter | Qt::AlignLeft, n);
    }
}

TextTabs::TextTabs(const QStringList& titles, const QColor& selectedFill, QWidget* parent)
    : QWidget(parent), selectedFill_(selectedFill) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(26, 0, 26, 0);
    row->setSpacing(4);
    for (int i = 0; i < titles.size(); ++i) {
        auto* tab = new TextTab(titles[i], this);
        connect(tab, &QAbstractButton::clicked, this, [this, i] {
            if (i != selection_) apply(i);
            emit selected(i);
        });
        row->addWidget(tab, 0, Qt::AlignVCenter);
        tabs_ << tab;
    }
    row->addStretch(1);
    setFixedHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    apply(titles.isEmpty() ? -1 : 0);
}

void TextTabs::apply(int index, const std::function<int(int)>& badge) {
    selection_ = index;
    if (badge) badge_ = badge;
    for (int i = 0; i < tabs_.size(); ++i) tabs_[i]->apply(i == index, badge_ ? badge_(i) : 0, selectedFill_);
}

TextTab* TextTabs::tab(int index) const { return tabs_.value(index); }
int TextTabs::count() const { return int(tabs_.size()); }

void TextTabs::paintEvent(QPaintEvent*) { paintBottomRule(this); }

}  // namespace tessaloom
