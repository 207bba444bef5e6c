#include "TessaloomCore/Recording/Recording.hpp"

#include "TessaloomCore/Storage/Connection.hpp"

namespace tessaloom {

Recording Recording::fromRow(const Statement& r) {
    Recording rec;
    rec.id = r.optInt64("id");
    rec.startedAt = r.requiredReal("started_at");
    rec.endedAt = r.optReal("ended_at");
    rec.title = r.optText("title");
    rec.summary = r.optText("summary");
    rec.transcript = r.optText("transcript").value_or("");
    rec.batchId = r.optInt64("batch_id");
    rec.taskId = r.optInt64("task_id");
    return rec;
}

}  // namespace tessaloom
