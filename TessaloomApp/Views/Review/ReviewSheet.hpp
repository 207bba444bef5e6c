#pragma once
#include "TessaloomCore/Upkeep/ReviewProposal.hpp"

#include <QAbstractButton>
#include <QDialog>

#include <cstdint>
#include <set>
#include <vector>

class QKeyEvent;
class QLabel;
class QVBoxLayout;

namespace tessaloom {

class ReviewState;
class BrandButton;

// The weekly review's sheet: the pending proposals by kind, each chosen or
// not; applying carries out the chosen ones among those shown and dismisses
// the rest of the shown ones for good.
class ReviewSheet : public QDialog {
    Q_OBJECT
public:
    explicit ReviewSheet(ReviewState& review, QWidget* parent = nullptr);
    void apply();
    // The ids of the rows on screen: a kind shows its first six until expanded.
    std::set<std::int64_t> shown() const;
    const std::set<std::int64_t>& selected() const { return selected_; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    QWidget* section(ReviewProposal::Kind kind, const std::vector<ReviewProposal>& items);
    void showFailure();

    ReviewState& review_;
    std::set<std::int64_t> selected_;
    std::set<ReviewProposal::Kind> opened_;
    // The sheet's own copy of the list its rows show; its buttons hold ids
    // only, so a reload of the state's list never leaves them dangling.
    std::vector<ReviewProposal> list_;
    bool seen_ = false;
    bool failureShown_ = false;
    QWidget* content_ = nullptr;
    QVBoxLayout* sections_;
    BrandButton* applyButton_;
};

// The one-line button that opens the sheet while proposals wait.
class ReviewBanner : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReviewBanner(ReviewState& review, QWidget* parent = nullptr);
    void apply();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ReviewState& review_;
};

}  // namespace tessaloom
