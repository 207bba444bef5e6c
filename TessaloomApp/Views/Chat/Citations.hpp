#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QString>
#include <vector>

// Citation tokens in answer text: a source id in square brackets on one
// line, the id starting with one of the source kinds the chat tools give
// ("node:", "library:", … or a web address).
namespace tessaloom::Citations {

struct Result {
    QString text;                  // the paragraph without its tokens, trimmed
    std::vector<ChatSource> cited;  // in order of first citation, one per id
    bool unverified = false;       // some token names no source
};

// Takes the tokens out of `paragraph` and resolves each against `sources`
// by exact id; the first of two sources with one id wins.
Result resolve(const QString& paragraph, const std::vector<ChatSource>& sources);

// The ids of the tokens in `text`, in text order, repeats included.
std::vector<QString> ids(const QString& text);

}  // namespace tessaloom::Citations
