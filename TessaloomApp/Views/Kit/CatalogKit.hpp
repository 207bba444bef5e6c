#pragma once
#include "TessaloomCore/Connectors/ConnectorEntry.hpp"

#include <QWidget>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tessaloom {

// A connector's logo: its picture from the open icon set where one exists,
// else the connector's symbol in tab text; on a light rounded tile when boxed.
class ConnectorLogo : public QWidget {
    Q_OBJECT
public:
    ConnectorLogo(const ConnectorEntry& connector, qreal size, bool boxed, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {int(size_), int(size_)}; }
    // Whether a picture of its own is drawn (not the fallback symbol).
    static bool hasPicture(const std::string& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConnectorEntry connector_;
    qreal size_;
    bool boxed_;
};

// A catalogue page's header: title and wrapping description, with the
// search capsule beside them, or under them when the width is short.
class CatalogHeader : public QWidget {
    Q_OBJECT
public:
    CatalogHeader(const QString& title, const QString& description, QWidget* parent = nullptr);
    QString query() const;
    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }

signals:
    void queryChanged(const QString& query);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    QGridLayout* grid_;
    QWidget* heading_;
    QWidget* controls_;
    QLineEdit* field_;
    QToolButton* clear_;
    bool stacked_ = false;
};

// A clickable catalogue row: icon, title and subtitle open the item; the
// trailing controls stay outside that button.
class CatalogRow : public QWidget {
    Q_OBJECT
public:
    CatalogRow(QWidget* icon, const QString& title, const QString& subtitle, QWidget* actions,
               QWidget* parent = nullptr);
    QAbstractButton* openButton() const { return open_; }

signals:
    void opened();

private:
    QAbstractButton* open_;
};

// A titled group of rows in an adaptive grid of columns 290 to 440 wide.
class CatalogSection : public QWidget {
    Q_OBJECT
public:
    CatalogSection(const QString& title, const QList<QWidget*>& rows, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    QGridLayout* grid_;
    QList<QWidget*> rows_;
    int columns_ = 0;
};

}  // namespace tessaloom
