#include "TessaloomCore/Ontology/AssignmentCheck.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Ontology/AssignmentApplier.hpp"
#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

namespace tessaloom::AssignmentCheck {

std::optional<std::string> rejection(const AssignmentPatch& patch, const std::vector<ActivityRow>& rows,
                                     const std::vector<TaskDigest>& openTasks, double now) {
    try {
        auto db = TLDatabase::inMemory();
        db->write([&](Connection& c) {
            GraphTx tx(c);
            TBox::seed(tx, 0);
            for (const auto& task : openTasks)
                tx.upsertNode(NodeLabel::task, task.id, std::nullopt, task.title,
                              JSONValue::Object{{"status", JSONValue("active")}}, 0);
            AssignmentApplier{}.apply(patch, rows, tx, now, true);
        });
        return std::nullopt;
    } catch (...) {
        return errorText(std::current_exception());
    }
}

}  // namespace tessaloom::AssignmentCheck
