#pragma once
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

class QHBoxLayout;

namespace tessaloom::ProjectSheetParts {

// Outside text as plain text in a brand face.
QLabel* label(const QString& text, const char* face, qreal size, const QColor& color, QWidget* parent);
// The red, selectable line of a model's error text; hidden while empty.
QLabel* errorLine(QWidget* parent);
void showError(QLabel* line, const std::optional<std::string>& error);
// The footer bar of the projects sheets: 63 points high, a hairline along
// its top; its row holds the controls.
QWidget* footer(QWidget* parent, QHBoxLayout** row);
// The label of a system symbol at `pointSize` in `color`.
QLabel* symbol(const QString& name, qreal pointSize, const QColor& color, QWidget* parent);

}  // namespace tessaloom::ProjectSheetParts
