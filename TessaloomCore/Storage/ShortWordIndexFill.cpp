#include "TessaloomCore/Storage/ShortWordIndexFill.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace tessaloom {

ShortWordIndexFill::ShortWordIndexFill(TLDatabase& db) : db_(db) {}

ShortWordIndexFill::~ShortWordIndexFill() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

bool ShortWordIndexFill::start() {
    if (thread_.joinable()) return !finished_;
    const bool pending = db_.read([](Connection& c) { return !Migrations::pendingShortWordIndexes(c).empty(); });
    if (!pending) {
        finished_ = true;
        return false;
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return true;
}

void ShortWordIndexFill::Pace::held(double seconds, std::size_t taken) {
    // The text that would have held it half the time allowed, growing at
    // most twofold at a time: a slice that ended early (an index full, or
    // the time for taking rows in gone) says little about a larger one.
    const double fitting = static_cast<double>(taken) * kSliceSeconds / 2 / std::max(seconds, 1e-4);
    bytes_ = std::clamp(std::min(static_cast<std::size_t>(fitting), 2 * bytes_), kFewestBytes, kMostBytes);
}

ShortWordIndexFill::Slice ShortWordIndexFill::fillSlice(TLDatabase& db, Pace& pace) {
    Slice slice;
    std::chrono::steady_clock::time_point start;
    db.write([&](Connection& c) {
        start = std::chrono::steady_clock::now();
        const auto filled = Migrations::fillShortWordIndexes(c, kSliceSeconds / 3, pace.bytes());
        slice.rows = filled.rows;
        slice.bytes = filled.bytes;
        slice.left = Migrations::pendingShortWordIndexes(c).size();
    });
    slice.heldSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pace.held(slice.heldSeconds, slice.bytes);
    return slice;
}

void ShortWordIndexFill::run(std::stop_token stop) {
    const auto begin = std::chrono::steady_clock::now();
    std::int64_t filled = 0;
    try {
        const auto left = db_.read([](Connection& c) { return Migrations::shortWordRowsLeft(c); });
        AppLog::write(fmt::format("짧은 단어 검색 색인을 만드는 중: 기록 {}개 (끝날 때까지 짧은 단어 검색은 기록을 직접 읽음)",
                                  left));
        Pace pace;
        while (!stop.stop_requested()) {
            const auto slice = fillSlice(db_, pace);
            filled += slice.rows;
            if (slice.left == 0) {
                finished_ = true;
                AppLog::write(fmt::format("짧은 단어 검색 색인 완료: 기록 {}개, {:.1f}초", filled,
                                          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count()));
                return;
            }
            // Writers waiting on the database go first.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        AppLog::write(fmt::format("짧은 단어 검색 색인을 멈춤: 이번에 기록 {}개, 다음 실행 때 이어서 만듦", filled));
    } catch (const std::exception& e) {
        AppLog::write(std::string("짧은 단어 검색 색인을 만들지 못함 (다음 실행 때 다시 시도): ") + e.what());
    }
}

}  // namespace tessaloom
