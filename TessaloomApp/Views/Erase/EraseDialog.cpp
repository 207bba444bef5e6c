#include "TessaloomApp/Views/Erase/EraseDialog.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"

#include <QTimer>

namespace tessaloom {

EraseDialog::EraseDialog(EraseState& state, QWidget* host) : QObject(host), state_(state), host_(host) {
    connect(&state_, &EraseState::changed, this, &EraseDialog::sync);
    sync();
}

std::vector<EraseDialog::Choice> EraseDialog::choices(const EraseAsk& ask) {
    std::vector<Choice> out;
    out.push_back({ask.ref.label == NodeLabel::task ? QStringLiteral("이 업무 지우기") : QStringLiteral("지우기"),
                   ask.ref, false});
    if (ask.ref.label == NodeLabel::app) out.push_back({QStringLiteral("지우고 앞으로도 기록 안 함"), ask.ref, true});
    if (ask.theme)
        out.push_back({"'" + sentenceName(ask.theme->title) + "' 분야째 지우기 (업무 " +
                           QString::number(ask.theme->tasks) + "개)",
                       NodeRef{std::string(NodeLabel::theme), ask.theme->key}, false});
    return out;
}

void EraseDialog::sync() {
    if (state_.eraseAsk) {
        if (!confirm_ || shown_ != state_.eraseAsk) showAsk(*state_.eraseAsk);
    } else if (confirm_) {
        // The request went away elsewhere (an erase began): nothing to clear.
        shown_.reset();
        confirm_->close();
        confirm_->deleteLater();
        confirm_.clear();
    }
    // Another erase began: the failure or the files left of the one before
    // are past.
    syncNotice(alert_, state_.eraseError, QStringLiteral("지우지 못했어요"));
    syncNotice(filesLeft_, state_.eraseFilesLeft, QStringLiteral("파일은 나중에 지워요"));
}

void EraseDialog::syncNotice(QPointer<BrandAlert>& shown, std::optional<QString>& notice, const QString& title) {
    if (notice && !shown) {
        showNotice(shown, notice, title);
    } else if (!notice && shown) {
        BrandAlert* old = shown;
        shown.clear();
        old->close();
        old->deleteLater();
    }
}

void EraseDialog::showAsk(const EraseAsk& ask) {
    if (confirm_) {
        BrandAlert* old = confirm_;
        confirm_.clear();
        old->close();
        old->deleteLater();
    }
    shown_ = ask;
    auto* box = new BrandAlert(host_, QString::fromStdString(EraseCopy::title(ask.report.title)),
                               QString::fromStdString(EraseCopy::message(ask.ref.label, ask.report)));
    confirm_ = box;
    BrandButton* cancel = box->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    for (const Choice& choice : choices(ask)) {
        box->addButton(choice.text, BrandAlert::Role::destructive, [this, choice] {
            // The erase runs on after the dialog has closed.
            QTimer::singleShot(0, &state_, [state = &state_, choice] { state->erase(choice.ref, choice.excludeApp); });
        });
    }
    // Nothing is erased by a key pressed in passing.
    box->setDefaultButton(cancel);
    const std::string id = ask.id();
    connect(box, &QDialog::finished, this, [this, box, id] {
        if (confirm_ != box) return;  // replaced by a newer request
        confirm_.clear();
        shown_.reset();
        if (state_.eraseAsk && state_.eraseAsk->id() == id) {
            state_.eraseAsk.reset();
            emit state_.changed();
        }
    });
    box->open();
}

// Closing the alert is the user having read it: the state forgets it.
void EraseDialog::showNotice(QPointer<BrandAlert>& shown, std::optional<QString>& notice, const QString& title) {
    auto* box = new BrandAlert(host_, title, notice.value_or(QString()));
    shown = box;
    box->setDefaultButton(box->addButton(QStringLiteral("확인"), BrandAlert::Role::cancel));
    connect(box, &QDialog::finished, this, [this, box, &shown, &notice] {
        if (shown != box) return;
        shown.clear();
        if (notice) {
            notice.reset();
            emit state_.changed();
        }
    });
    box->open();
}

}  // namespace tessaloom
