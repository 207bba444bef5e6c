#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <string>

namespace tessaloom {

// Why a filing decision could not be carried out. The screens show the
// description after their own message.
class FileFilingError : public Error {
public:
    enum class Case {
        noSuchFile,
        notAFile,
        notAFolder,
        stillDownloading,
        outsideWatchedFolders,
        changedSinceMove,
        alreadyDecided,
        io
    };
    FileFilingError(Case c, std::string detail = {}, int code = 0)
        : case_(c), detail_(std::move(detail)), code_(code) {}
    static FileFilingError io(int code, std::string detail) { return FileFilingError(Case::io, std::move(detail), code); }

    Case kase() const { return case_; }
    const std::string& detail() const { return detail_; }  // the path or the failed call
    int code() const { return code_; }                     // errno of an io failure
    std::string description() const override;

private:
    Case case_;
    std::string detail_;
    int code_;
};

}  // namespace tessaloom
