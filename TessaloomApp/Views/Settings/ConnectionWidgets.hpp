#pragma once
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

class QLabel;

namespace tessaloom {

class BrandButton;

// A label of the settings screens: plain text in a brand face and colour.
QLabel* settingsLabel(const QString& text, const char* face, qreal size, const QColor& color, QWidget* parent);

// Picks a model name from the known models (value, label) and, where it is
// allowed or no model is known, lets the user type one. Both faces edit one
// value; a value the list does not hold is offered first, marked
// " (목록에 없음)".
class ModelDropdown : public QWidget {
    Q_OBJECT
public:
    explicit ModelDropdown(const QString& accessibleName, QWidget* parent = nullptr);

    void apply(const QString& selection, const BrandMenu::Options& models, bool directEntry);
    static BrandMenu::Options choices(const QString& selection, const BrandMenu::Options& models);

    BrandMenu* menu() const { return menu_; }
    BrandInput* input() const { return input_; }

signals:
    // A model chosen from the menu or typed into the field.
    void edited(const QString& value);

private:
    BrandMenu* menu_;
    BrandInput* input_;
};

// The outcome of a connection check and the button that starts one: "확인 전"
// before any check, the running text with a spinner while one runs, then a
// green check for a text beginning "연결됨" and a red cross for anything else.
class SettingCheckStatus : public QWidget {
    Q_OBJECT
public:
    explicit SettingCheckStatus(QWidget* parent = nullptr);

    void apply(const std::optional<QString>& result, bool testing);
    static bool isSuccess(const QString& result);

    QLabel* text() const { return text_; }
    BrandButton* button() const { return button_; }
    QWidget* spinner() const { return spinner_; }

signals:
    void checkRequested();

private:
    QLabel* symbol_;
    QLabel* text_;
    QWidget* spinner_;
    BrandButton* button_;
};

// One capsule of a small set of choices, drawn chosen or plain; the label is
// text, after an optional picture.
class SettingPill : public QAbstractButton {
    Q_OBJECT
public:
    SettingPill(const QString& label, QWidget* parent = nullptr, const QImage& picture = {});
    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
    QImage picture_;
};

// The round logo of the judgement service Zul; without the picture it draws
// nothing and takes no room.
class SettingZulLogo : public QWidget {
    Q_OBJECT
public:
    explicit SettingZulLogo(int size, QWidget* parent = nullptr);
    // Loaded once per process.
    static const QImage& image();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
};

// A small indeterminate progress mark that turns while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int timer_ = 0;
    int step_ = 0;
    void timerEvent(QTimerEvent* event) override;
};

}  // namespace tessaloom
