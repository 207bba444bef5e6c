#pragma once
#include "TessaloomApp/State/CleanupPreview.hpp"

#include <QWidget>

class QDialog;

namespace tessaloom {

class StorageState;
class BrandButton;

// What a cleanup would delete, shown before anything is deleted: the days,
// the records of each kind, the space that comes back, why later weeks wait,
// the digests that stand in for the raw records and, the first time, the
// consent to pruning. Dismissing deletes nothing; confirming hands over to
// the app state, which records the consent and prunes.
class CleanupPreviewSheet : public QWidget {
    Q_OBJECT
public:
    CleanupPreviewSheet(StorageState& state, CleanupPreview preview, QWidget* parent = nullptr);

    // The sheet in a window-modal dialog over `host`; Escape dismisses and
    // Return confirms (only when there is something to delete).
    static QDialog* present(StorageState& state, const CleanupPreview& preview, QWidget* host);

    static QString categoryLabel(PruneCategory category);
    QString title() const;
    BrandButton* confirmButton() const { return confirm_; }
    BrandButton* cancelButton() const { return cancel_; }

    void dismiss();
    void confirm();

private:
    StorageState& state_;
    CleanupPreview preview_;
    BrandButton* confirm_ = nullptr;
    BrandButton* cancel_ = nullptr;
};

}  // namespace tessaloom
