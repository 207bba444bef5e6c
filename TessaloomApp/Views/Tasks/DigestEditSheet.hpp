#pragma once
#include "TessaloomCore/Memory/Digest.hpp"

#include <QDialog>
#include <functional>

class QPlainTextEdit;

namespace tessaloom {

class BrandButton;

// The sheet in which the user rewrites a digest's markdown body; saving marks
// the digest edited so consolidation keeps it.
class DigestEditSheet : public QDialog {
    Q_OBJECT
public:
    DigestEditSheet(const Digest& digest, std::function<void(const QString&)> save, std::function<void()> cancel,
                    QWidget* parent = nullptr);
    QPlainTextEdit* editor() const { return editor_; }
    BrandButton* saveButton() const { return save_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* editor_;
    BrandButton* save_;
};

}  // namespace tessaloom
