#pragma once
#include "TessaloomApp/State/EraseAsk.hpp"
#include "TessaloomCore/Ontology/NodeDetail.hpp"

#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class BrandBadge;

// One node of the work graph other than a task: its kind and title, address,
// facts, what was done, and its linked nodes, which open in turn and lead
// back along the app state's trail.
class NodeDetailView : public QWidget {
    Q_OBJECT
public:
    NodeDetailView(AppState& state, QWidget* parent = nullptr);

    // Shows the node; loads it when it differs from the one shown.
    void setRef(const NodeRef& ref);
    // Loads the node afresh from the database.
    void reload();
    // Follows the app state: the trail, the graph version, the erase flag.
    void apply();

    const std::optional<NodeDetail>& detail() const { return detail_; }
    const std::optional<NodeRef>& ref() const { return ref_; }

    // A fact value as the sheet writes it.
    static QString text(const NodeDetail::Value& value);
    // The right-hand text of a link row; none when it has none.
    static std::optional<QString> meta(const NodeDetail::Link& link);

private:
    void build();

    AppState& state_;
    std::optional<NodeRef> ref_;
    std::optional<NodeDetail> detail_;
    std::int64_t seenGraphVersion_ = -1;
    bool builtBack_ = false;
    bool builtErasing_ = false;
    QStackedWidget* stack_;
    QWidget* page_ = nullptr;
    QWidget* missing_;
};

}  // namespace tessaloom
