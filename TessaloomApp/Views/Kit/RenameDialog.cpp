#include "TessaloomApp/Views/Kit/RenameDialog.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaloom {

QDialog* openRenameDialog(QWidget* parent, const QString& title, const QString& placeholder, const QString& name,
                          std::function<void(const QString&)> save) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    auto* column = new QVBoxLayout(dialog);
    auto* field = new QLineEdit(name, dialog);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
    auto* saveButton = buttons->addButton(QStringLiteral("저장"), QDialogButtonBox::AcceptRole);
    column->addWidget(buttons);
    const auto enable = [saveButton, field] { saveButton->setEnabled(!field->text().trimmed().isEmpty()); };
    QObject::connect(field, &QLineEdit::textChanged, dialog, enable);
    enable();
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, field, save = std::move(save)] {
        if (field->text().trimmed().isEmpty()) return;
        save(field->text());
        dialog->accept();
    });
    dialog->open();
    return dialog;
}

}  // namespace tessaloom
