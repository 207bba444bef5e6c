#include "TessaloomApp/Views/Kit/RenameDialog.hpp"

#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"

#include <QLineEdit>

namespace tessaloom {

QDialog* openRenameDialog(QWidget* parent, const QString& title, const QString& placeholder, const QString& name,
                          std::function<void(const QString&)> save) {
    auto* dialog = new BrandAlert(parent, title);
    auto* input = new BrandInput(name, placeholder, 352, false, 36);
    QLineEdit* field = input->field();
    field->setAccessibleName(placeholder);
    dialog->setBody(input);
    dialog->addButton(QStringLiteral("취소"), BrandAlert::Role::cancel);
    BrandButton* saveButton = dialog->addButton(QStringLiteral("저장"), BrandAlert::Role::confirm,
                                                [field, save = std::move(save)] { save(field->text()); });
    const auto enable = [saveButton, field] { saveButton->setEnabled(!field->text().trimmed().isEmpty()); };
    QObject::connect(field, &QLineEdit::textChanged, dialog, enable);
    enable();
    field->selectAll();
    field->setFocus();
    dialog->open();
    return dialog;
}

}  // namespace tessaloom
