#include "TessaloomCore/Storage/Migrations.hpp"

namespace tessaloom::Migrations {

void v11ContextChat(Connection&) {}
void v12ChatProjects(Connection&) {}
void v13ProjectLibrary(Connection&) {}
void v14CompleteChatSearch(Connection&) {}
void v15Consolidation(Connection&) {}
void v16Recordings(Connection&) {}
void v17ChatPins(Connection&) {}
void v17EventSuggestions(Connection&) {}
void v18ReviewProposals(Connection&) {}
void v19ChatSkills(Connection&) {}
void v20ChatSkillDeletions(Connection&) {}
void v21ChatSkillPins(Connection&) {}

}  // namespace tessaloom::Migrations
