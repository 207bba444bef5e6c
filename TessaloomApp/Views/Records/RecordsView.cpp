#include "TessaloomApp/Views/Records/RecordsView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessaloom {

RecordsView::RecordsView(AppState& state, QWidget* files, QWidget* history, QWidget* parent)
    : QWidget(parent), state_(state) {
    QStringList titles;
    for (RecordsSection s : {RecordsSection::files, RecordsSection::history}) titles << MainTabs::rawValue(s);
    tabs_ = new TextTabs(titles, Brand::paper, this);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(files);
    pages_->addWidget(history);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tabs_);
    column->addWidget(pages_, 1);

    connect(tabs_, &TextTabs::selected, this, [this](int index) {
        const RecordsSection section = index == 0 ? RecordsSection::files : RecordsSection::history;
        if (section == state_.recordsSection) return;
        state_.recordsSection = section;
        emit state_.changed();
    });
    connect(&state_, &AppState::changed, this, &RecordsView::apply);
    apply();
}

void RecordsView::apply() {
    const int index = state_.recordsSection == RecordsSection::files ? 0 : 1;
    const int waiting = state_.files().pendingFileSuggestions();
    tabs_->apply(index, [waiting](int i) { return i == 0 ? waiting : 0; });
    pages_->setCurrentIndex(index);
}

QWidget* RecordsView::currentPage() const { return pages_->currentWidget(); }

}  // namespace tessaloom
