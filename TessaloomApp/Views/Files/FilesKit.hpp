#pragma once
#include "TessaloomApp/Views/Files/FileField.hpp"
#include "TessaloomCore/Files/FileSuggestion.hpp"

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <map>

class QLabel;

namespace tessaloom {

namespace FilesText {
// A suggestion's time as the files screens show it: "MM-dd HH:mm" in local time.
QString time(double ts);
// A folder in the home-folder display form ("~/Documents/Work"), shown as
// names from outside are (`shownName`).
QString display(const std::string& path);
// A display-form folder as the tree reads it, in path order: the folders
// above it with a closing slash ("~/Documents/"), then its name ("자료").
std::pair<QString, QString> place(const QString& display);
// The name of the folder that holds the file now (…/Downloads/a.pdf:
// Downloads), shown as names from outside are.
QString currentFolderName(const FileSuggestion& s);
// A plain-text label in a brand face.
QLabel* label(const QString& text, const QString& face, qreal size, const QColor& color, QWidget* parent);
// A system symbol as a fixed-size label.
QLabel* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent);
// Paints the widget's background in `color`.
void fill(QWidget* widget, const QColor& color);
// The task field: a 6-point dot in its colour and its name, or "분야 없음".
QWidget* fieldChip(const std::optional<FileField>& field, const QColor& textColor, QWidget* parent);
}  // namespace FilesText

// A section's title with an optional count, 24 points of space above and 16 below.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    SectionTitle(const QString& title, std::optional<qint64> count, QWidget* parent = nullptr);
    void apply(std::optional<qint64> count);

private:
    QLabel* count_;
};

// Text that turns semibold without changing its width: both weights are laid
// out, so whatever stands beside it never moves.
class BoldOnHover : public QWidget {
    Q_OBJECT
public:
    BoldOnHover(const QString& text, qreal size, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    qreal size_;
    bool on_ = false;
};

// The elbow of the folder trees: a vertical line through the row (or down to
// its middle when `last`) and a branch to the right edge, on whole pixels.
namespace TreeElbow {
QPainterPath path(const QRectF& rect, bool last);
}

}  // namespace tessaloom
