#include "TessaloomApp/Views/Erase/EraseDialog.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace tessaloom {
namespace {

// A window-modal box over the host that goes when it closes.
QMessageBox* messageBox(QWidget* host, QMessageBox::Icon icon, const QString& windowTitle, const QString& text,
                        const QString& message) {
    auto* box = new QMessageBox(host);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(windowTitle);
    box->setText(text);
    box->setInformativeText(message);
    return box;
}

}  // namespace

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
        out.push_back({"'" + QString::fromStdString(ask.theme->title) + "' 분야째 지우기 (업무 " +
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
    if (state_.eraseError && !alert_) showError();
}

void EraseDialog::showAsk(const EraseAsk& ask) {
    if (confirm_) {
        QMessageBox* old = confirm_;
        confirm_.clear();
        old->close();
        old->deleteLater();
    }
    shown_ = ask;
    auto* box = messageBox(host_, QMessageBox::Warning, QStringLiteral("지우기"),
                           QString::fromStdString(EraseCopy::title(ask.report.title)),
                           QString::fromStdString(EraseCopy::message(ask.ref.label, ask.report)));
    confirm_ = box;
    for (const Choice& choice : choices(ask)) {
        QPushButton* button = box->addButton(choice.text, QMessageBox::DestructiveRole);
        button->setAccessibleName(choice.text);
        connect(button, &QAbstractButton::clicked, this, [this, choice] {
            // The erase runs on after the dialog has closed.
            QTimer::singleShot(0, &state_, [state = &state_, choice] { state->erase(choice.ref, choice.excludeApp); });
        });
    }
    QPushButton* cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    cancel->setAccessibleName(QStringLiteral("취소"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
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

void EraseDialog::showError() {
    auto* box = messageBox(host_, QMessageBox::Critical, QStringLiteral("지우지 못했어요"), QStringLiteral("지우지 못했어요"),
                           state_.eraseError.value_or(QString()));
    alert_ = box;
    QPushButton* ok = box->addButton(QStringLiteral("확인"), QMessageBox::RejectRole);
    ok->setAccessibleName(QStringLiteral("확인"));
    box->setEscapeButton(ok);
    connect(box, &QDialog::finished, this, [this, box] {
        if (alert_ != box) return;
        alert_.clear();
        if (state_.eraseError) {
            state_.eraseError.reset();
            emit state_.changed();
        }
    });
    box->open();
}

}  // namespace tessaloom
