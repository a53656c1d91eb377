/*
 * Stands in for the editor's file dialogs: a test queues answers, runs the action and then looks
 * at what was asked. Each call records its argument first, then reports failure if one is set, and
 * otherwise takes the front answer of its queue.
 */
#pragma once
// File dialogs that answer from a queue and remember what they were asked.
#include "app/file_dialogs.hpp"

#include <deque>

namespace vantrel::notes::testing {

class FakeDialogs final : public FileDialogs {
public:
    std::deque<std::vector<std::filesystem::path>> open_answers;
    std::deque<std::optional<std::filesystem::path>> save_answers;
    std::vector<std::vector<FileFilter>> open_asked;
    std::vector<std::string> save_asked; // proposed names
    std::optional<std::string> failure;  // every dialog fails with this text

    std::expected<std::vector<std::filesystem::path>, std::string>
    pick_files(const std::vector<FileFilter>& filters) override {
        open_asked.push_back(filters);
        // Comes before the queue is touched, so a queued answer is still there once failure is
        // reset.
        if (failure) return std::unexpected(*failure);
        if (open_answers.empty()) return std::vector<std::filesystem::path>();
        auto a = open_answers.front();
        open_answers.pop_front();
        return a;
    }
    std::expected<std::optional<std::filesystem::path>, std::string> save_file(const std::string& proposed_name) override {
        save_asked.push_back(proposed_name);
        if (failure) return std::unexpected(*failure);
        // An empty queue and a queued empty answer look the same to the caller: success without a
        // path.
        if (save_answers.empty()) return std::optional<std::filesystem::path>();
        auto a = save_answers.front();
        save_answers.pop_front();
        return a;
    }
};

} // namespace vantrel::notes::testing
