#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;

namespace tessaloom {

// The tray panel's own colours.
namespace MenuColor {
inline const QColor card{252, 250, 248};
inline const QColor text{42, 32, 27};
inline const QColor sub{74, 62, 55};
inline const QColor gray{140, 131, 124};
inline const QColor primary{138, 117, 102};
inline const QColor track{236, 231, 226};
inline const QColor line{234, 229, 224};
inline const QColor row{244, 239, 235};
inline const QColor chip{239, 233, 228};
inline const QColor warnBg{246, 233, 228};
inline const QColor warnText{160, 82, 58};
inline const QColor green{63, 155, 110};
inline const QColor amber{224, 160, 48};
inline const QColor rec{192, 87, 63};
inline const QColor idle{169, 162, 155};
}  // namespace MenuColor

// The panel's top row: the name, then a dot and the status on the right.
class MenuBarHeader : public QWidget {
public:
    explicit MenuBarHeader(QWidget* parent = nullptr);
    void apply(const QString& status, const QColor& dot);
    QString status() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* status_;
    QColor dot_;
};

// A one-point divider across the panel.
class MenuLine : public QWidget {
public:
    explicit MenuLine(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A quiet button: a symbol and a title in gray.
class MenuTextButton : public QAbstractButton {
public:
    MenuTextButton(const QString& icon, const QString& title, QWidget* parent = nullptr);
    void apply(const QString& icon, const QString& title);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
};

// The panel's one strong button: a filled capsule.
class MenuFilledButton : public QAbstractButton {
public:
    MenuFilledButton(const QString& title, const QString& icon, int height, QWidget* parent = nullptr);
    void apply(const QString& title);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    int height_;
};

// An alert line on a warm background: symbol, title, an optional count.
class MenuAlertRow : public QAbstractButton {
public:
    MenuAlertRow(const QString& icon, const QString& title, QWidget* parent = nullptr);
    void setCount(std::int64_t count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    std::int64_t count_ = 0;
};

// The AI connection on a chip: the provider's mark, its name and a dot that
// is green while the connection can be used.
class MenuConnectionPill : public QWidget {
public:
    explicit MenuConnectionPill(QWidget* parent = nullptr);
    void apply(const QString& label, bool live);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    bool live_ = true;
};

// One usage window: its title, when it resets, the used share and a bar
// that never shrinks below a dot.
class MenuUsageBar : public QWidget {
public:
    explicit MenuUsageBar(QWidget* parent = nullptr);
    void apply(const QString& title, const QString& hint, const QString& percent, double fraction);
    QSize sizeHint() const override { return {248, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_, hint_, percent_;
    double fraction_ = 0;
};

// A recently worked task: its title, when it was last active and the
// reopen symbol.
class MenuRecentTask : public QAbstractButton {
public:
    explicit MenuRecentTask(QWidget* parent = nullptr);
    void apply(const QString& title, const QString& time);
    QSize sizeHint() const override { return {247, 34}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString time_;
};

}  // namespace tessaloom
