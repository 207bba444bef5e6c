#include "TessaloomApp/Views/Projects/ProjectControls.hpp"

#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tessaloom {
namespace {

struct PillLook {
    qreal fontSize;
    QColor text;
    QColor fill;
    QColor border;
    int height;
};

PillLook look(ProjectPill::Kind kind) {
    switch (kind) {
    case ProjectPill::Kind::primary:
        return {12, Qt::white, Brand::accent, Qt::transparent, 30};
    case ProjectPill::Kind::soft:
        return {11, Brand::chipSelectedText, Brand::chipSelectedFill, Brand::chipSelectedBorder, 28};
    case ProjectPill::Kind::secondary:
        break;
    }
    return {12, Brand::ink, Qt::white, Brand::line, 30};
}

constexpr int kSide = 14;
constexpr int kSymbolGap = 6;

}  // namespace

ProjectPill::ProjectPill(const QString& text, Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setText(text);
    setFont(BrandFonts::face(QStringLiteral("SUIT-Medium"), look(kind).fontSize));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
}

void ProjectPill::setSymbol(const QString& name, qreal pointSize, bool trailing) {
    symbol_ = name;
    symbolSize_ = pointSize;
    trailing_ = trailing;
    updateGeometry();
    update();
}

qreal ProjectPill::opacity() const {
    if (!isEnabled()) return 0.38;
    return isDown() ? 0.75 : 1.0;
}

QSize ProjectPill::sizeHint() const {
    int width = QFontMetrics(font()).horizontalAdvance(text()) + 2 * kSide;
    if (!symbol_.isEmpty()) width += SystemSymbol::side(symbolSize_) + (text().isEmpty() ? 0 : kSymbolGap);
    return {width, look(kind_).height};
}

void ProjectPill::paintEvent(QPaintEvent*) {
    const PillLook l = look(kind_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    p.setPen(l.border.alpha() ? QPen(l.border, 1) : Qt::NoPen);
    p.setBrush(l.fill);
    p.drawRoundedRect(r, radius, radius);
    p.setPen(l.text);
    p.setFont(font());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    const int symbolSide = symbol_.isEmpty() ? 0 : SystemSymbol::side(symbolSize_);
    const int gap = symbolSide && !text().isEmpty() ? kSymbolGap : 0;
    int x = (width() - textWidth - symbolSide - gap) / 2;
    auto drawSymbol = [&] {
        if (!symbolSide) return;
        p.drawPixmap(x, (height() - symbolSide) / 2,
                     SystemSymbol::pixmap(symbol_, symbolSize_, l.text, SystemSymbol::Weight::regular, devicePixelRatioF()));
        if (!trailing_) x += symbolSide + gap;
    };
    if (!trailing_) drawSymbol();
    p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + gap;
    if (trailing_) drawSymbol();
}

ProjectMoveMenu::ProjectMoveMenu(ProjectState& projects, std::string itemID, QWidget* parent)
    : QMenu(QStringLiteral("프로젝트로 옮기기"), parent), projects_(projects), itemID_(std::move(itemID)) {
    setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("folder"), 13, Brand::tabText)));
    connect(this, &QMenu::aboutToShow, this, &ProjectMoveMenu::rebuild);
    rebuild();
}

void ProjectMoveMenu::rebuild() {
    clear();
    const std::optional<std::string> current = projects_.projectOf(itemID_);
    for (const ChatProject& project : projects_.projects()) {
        // Titles are the user's: "&" stays a character, never a shortcut.
        QAction* a = addAction(QString::fromStdString(project.title).replace('&', QStringLiteral("&&")));
        a->setEnabled(project.id != current);
        connect(a, &QAction::triggered, this, [this, id = project.id] { projects_.move(itemID_, id); });
    }
    addSeparator();
    QAction* out = addAction(itemID_.starts_with("task:") ? QStringLiteral("프로젝트에서 빼기")
                                                         : QStringLiteral("일반 채팅으로 옮기기"));
    out->setEnabled(current.has_value());
    connect(out, &QAction::triggered, this, [this] { projects_.move(itemID_, std::nullopt); });
}

}  // namespace tessaloom
