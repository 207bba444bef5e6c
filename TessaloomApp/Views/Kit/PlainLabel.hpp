#pragma once
#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QLabel>

namespace tessaloom::PlainLabel {

// A plain-text label in a brand face, size and colour.
inline QLabel* make(const QString& text, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(BrandFonts::face(face, size));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

}  // namespace tessaloom::PlainLabel
