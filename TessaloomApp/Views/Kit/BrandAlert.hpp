#pragma once
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace tessaloom {

class BrandButton;

// A short question in the program's own look: a title, an optional message
// and an optional body (a field), over a row of buttons at the right edge,
// on white. Return presses the default button (the last confirming one
// unless set), Escape cancels. Window-modal over its parent; it goes when it
// closes.
class BrandAlert : public QDialog {
    Q_OBJECT
public:
    // cancel: quiet, closes as rejected; confirm: the filled button;
    // destructive: the filled button in the warning colour. Both of the last
    // run their action and close as accepted.
    enum class Role { cancel, confirm, destructive };

    BrandAlert(QWidget* parent, const QString& title, const QString& message = {});

    // Lays `body` between the message and the buttons.
    void setBody(QWidget* body);
    BrandButton* addButton(const QString& text, Role role, std::function<void()> action = {});
    void setDefaultButton(BrandButton* button);
    BrandButton* defaultButton() const { return default_; }
    const QList<BrandButton*>& buttons() const { return buttons_; }
    // The button whose text is `text`, or none.
    BrandButton* button(const QString& text) const;
    QString title() const;
    QString message() const;
    // For a question whose subject changes while it is open.
    void setTitle(const QString& title);
    void setMessage(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void arrangeButtons();

    QVBoxLayout* column_;
    QLabel* title_;
    QLabel* message_;
    QWidget* buttonRow_;
    QList<BrandButton*> buttons_;
    QList<bool> cancels_;  // per button: whether it is a way out
    BrandButton* default_ = nullptr;
};

}  // namespace tessaloom
