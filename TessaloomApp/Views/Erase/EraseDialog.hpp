#pragma once
#include "TessaloomApp/State/EraseAsk.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace tessaloom {

class EraseState;

// The erase confirmation over the main window: it opens whenever the erase
// state publishes an `eraseAsk`, hands the chosen way of erasing to
// `EraseState::erase` and clears the request however it is closed. A failed
// erase opens the alert "지우지 못했어요" until it is acknowledged; one that
// left files to go later says so in the alert "파일은 나중에 지워요".
class EraseDialog : public QObject {
    Q_OBJECT
public:
    EraseDialog(EraseState& state, QWidget* host);

    // One destructive button of the confirmation, in the order shown.
    struct Choice {
        QString text;
        NodeRef ref;
        bool excludeApp = false;
        bool operator==(const Choice&) const = default;
    };
    static std::vector<Choice> choices(const EraseAsk& ask);

    BrandAlert* confirmation() const { return confirm_.data(); }
    BrandAlert* alert() const { return alert_.data(); }
    BrandAlert* filesLeftAlert() const { return filesLeft_.data(); }

private:
    void sync();
    void showAsk(const EraseAsk& ask);
    void syncNotice(QPointer<BrandAlert>& shown, std::optional<QString>& notice, const QString& title);
    void showNotice(QPointer<BrandAlert>& shown, std::optional<QString>& notice, const QString& title);

    EraseState& state_;
    QWidget* host_;
    QPointer<BrandAlert> confirm_;
    QPointer<BrandAlert> alert_;
    QPointer<BrandAlert> filesLeft_;
    std::optional<EraseAsk> shown_;
};

}  // namespace tessaloom
