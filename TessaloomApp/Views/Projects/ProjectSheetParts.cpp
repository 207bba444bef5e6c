#include "TessaloomApp/Views/Projects/ProjectSheetParts.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace tessaloom::ProjectSheetParts {
namespace {

class FooterBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRectF(0, 0, width(), 1), Brand::hairline());
    }
};

}  // namespace

QLabel* label(const QString& text, const char* face, qreal size, const QColor& color, QWidget* parent) {
    return TasksKit::text(text, face, size, color, parent);
}

QLabel* errorLine(QWidget* parent) {
    auto* l = label({}, "SUIT-Regular", 12, QColor(255, 59, 48), parent);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setAccessibleName(QStringLiteral("오류"));
    l->hide();
    return l;
}

void showError(QLabel* line, const std::optional<std::string>& error) {
    line->setText(error ? QString::fromStdString(*error) : QString());
    line->setVisible(error.has_value());
}

QWidget* footer(QWidget* parent, QHBoxLayout** row) {
    auto* bar = new FooterBar(parent);
    bar->setFixedHeight(63);
    *row = new QHBoxLayout(bar);
    (*row)->setContentsMargins(24, 0, 24, 0);
    (*row)->setSpacing(8);
    return bar;
}

QLabel* symbol(const QString& name, qreal pointSize, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(SystemSymbol::pixmap(name, pointSize, color, SystemSymbol::Weight::regular, parent->devicePixelRatioF()));
    return l;
}

}  // namespace tessaloom::ProjectSheetParts
