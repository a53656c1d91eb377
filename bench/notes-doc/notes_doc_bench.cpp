// Speed of the notes editor's document work, each figure printed beside a reference tool run
// on the same data in the same run: loading a 100 MiB and a 1 GiB file (made here, never kept)
// against `wc -l` with the peak memory beside the file size, counting matches
// against grep, replace-all and the status bar's statistics against fixed budgets.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "doc/doc.hpp"
#include "text/text_search.hpp"
#include "text/text_stats.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace vantrel::notes;

constexpr int rounds = 5;

// Best of several rounds, in milliseconds.
double best_ms(const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// The same for work that makes something: freeing it afterwards is not part of the time.
template <typename Make> double best_ms_made(Make make) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        auto made = make();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Runs a reference command and returns its first output line.
std::string run(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string out = got ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Words of English and a little of other languages, so the text is not plain ASCII.
const std::vector<std::string> vocabulary = {"the",
                                             "quick",
                                             "brown",
                                             "fox",
                                             "jumps",
                                             "over",
                                             "lazy",
                                             "dog",
                                             "caf\xC3\xA9",
                                             "na\xC3\xAFve",
                                             "Gr\xC3\xBC\xC3\x9F"
                                             "e",
                                             "r\xC3\xA9sum\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "notes",
                                             "Editor",
                                             "editor",
                                             "EDITOR",
                                             "window",
                                             "line",
                                             "and",
                                             "of",
                                             "to",
                                             "in",
                                             "text",
                                             "\xD0\xBC\xD0\xB8\xD1\x80"};

// About `bytes` of text in lines of 8 to 14 words; every `needle_every`-th word is `needle`
// until `needle_count` have been written.
std::string make_text(std::size_t bytes, const std::string& needle = {}, std::size_t needle_every = 0,
                      std::size_t needle_count = 0) {
    std::mt19937 random(42);
    std::string text;
    text.reserve(bytes + 256);
    std::size_t words = 0;
    std::size_t placed = 0;
    while (text.size() < bytes) {
        const std::size_t line_words = 8 + random() % 7;
        for (std::size_t w = 0; w < line_words; ++w, ++words) {
            if (w > 0) text += ' ';
            if (needle_every != 0 && words % needle_every == needle_every / 2 && placed < needle_count) {
                text += needle;
                ++placed;
            } else {
                text += vocabulary[random() % vocabulary.size()];
            }
        }
        text += '\n';
    }
    return text;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void report(const char* what, double ours, double reference, const char* reference_name,
            double allowed) {
    const double ratio = ours / reference;
    fmt::print("{:<44} {:>9.2f} ms   {:<28} {:>9.2f} ms   {:>5.2f}x (target <= {}x) {}\n", what, ours,
               reference_name, reference, ratio, allowed, ratio <= allowed ? "ok" : "SLOW");
}

void report_budget(const char* what, double ours, double budget) {
    fmt::print("{:<44} {:>9.2f} ms   {:<28} {:>9.2f} ms   {}\n", what, ours, "budget", budget,
               ours < budget ? "ok" : "SLOW");
}

// MemFree of /proc/meminfo in MiB (0 when it cannot be read).
std::size_t free_mib() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::size_t kib = 0;
    while (in >> key >> kib) {
        if (key == "MemFree:") return kib / 1024;
        in.ignore(256, '\n');
    }
    return 0;
}

// One load in a fresh process: its time, the lines of the index and the process's peak
// resident memory (which includes the few MiB of this program itself).
struct LoadRun {
    double ms;
    std::size_t lines;
    std::size_t peak_kib;
};

LoadRun load_in_child(const fs::path& file) {
    int fds[2];
    if (::pipe(fds) != 0) return {1e300, 0, 0};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const auto start = Clock::now();
        auto doc = Doc::load(file);
        LoadRun r{std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                  doc && doc->line_starts ? doc->line_starts->size() : 0, 0};
        [[maybe_unused]] const auto written = ::write(fds[1], &r, sizeof r);
        ::_exit(doc ? 0 : 1);
    }
    ::close(fds[1]);
    LoadRun r{1e300, 0, 0};
    [[maybe_unused]] const auto got = ::read(fds[0], &r, sizeof r);
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    r.peak_kib = static_cast<std::size_t>(usage.ru_maxrss);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    // "--small" leaves the 1 GiB case out; "--load" runs only the loading cases.
    bool only_small = false, only_load = false;
    for (int i = 1; i < argc; ++i) {
        only_small |= std::string_view(argv[i]) == "--small";
        only_load |= std::string_view(argv[i]) == "--load";
    }
    std::string pattern = (fs::temp_directory_path() / "vantrelnotes-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;

    // Loading: detection, decoding, line-ending scan and the line index of a large file, each
    // round in a fresh process (as the editor opens a file), with that process's peak memory.
    for (const std::size_t mib : {std::size_t{100}, std::size_t{1024}}) {
        if (only_small && mib > 100) continue;
        const fs::path file = dir / "large.txt";
        write_file(file, make_text(mib << 20));
        const std::size_t file_size = static_cast<std::size_t>(fs::file_size(file));
        const std::string wc = fmt::format("wc -l < '{}'", file.string());
        run(wc); // bring the file into the page cache
        const int load_rounds = rounds;
        LoadRun best{1e300, 0, 0};
        std::size_t peak_kib = 0;
        for (int i = 0; i < load_rounds; ++i) {
            const LoadRun r = load_in_child(file);
            best.ms = std::min(best.ms, r.ms);
            best.lines = r.lines;
            peak_kib = std::max(peak_kib, r.peak_kib);
        }
        std::string wc_lines;
        const double reference = best_ms([&] { wc_lines = run(wc); });
        fmt::print("load: {} lines in the index, wc -l counted {}\n", best.lines, wc_lines);
        // The editor asks for 2 MiB pages only while twice the file is free (not held by the page
        // cache); otherwise the load runs on plain pages and is slower.
        fmt::print("load: {} MiB free memory ({} pages)\n", free_mib(),
                   free_mib() / 2 >= mib ? "2 MiB" : "4 KiB");
        const std::string what = fmt::format("load {} MiB UTF-8 (large-file mode)", mib);
        report(what.c_str(), best.ms, reference, "wc -l", 3);
        if (mib == 100) {
            const double ratio = best.ms / reference;
            fmt::print("{:<44} {:>5.2f}x of wc -l (moonshot <= 2x) {}\n", "  moonshot", ratio,
                       ratio <= 2 ? "ok" : "not yet");
        }
        const double memory = static_cast<double>(peak_kib) * 1024.0 / static_cast<double>(file_size);
        fmt::print("{:<44} {:>9.1f} MiB  {:<28} {:>9.1f} MiB  {:>5.2f}x (target <= 1.1x) {}\n",
                   fmt::format("  peak resident memory, {} MiB file", mib).c_str(),
                   static_cast<double>(peak_kib) / 1024.0, "file size",
                   static_cast<double>(file_size) / 1048576.0, memory, memory <= 1.1 ? "ok" : "BIG");
        fs::remove(file);
    }

    // Counting matches of a word in 16 MiB.
    if (!only_load) {
        const std::string text = make_text(16u << 20);
        const fs::path file = dir / "search.txt";
        write_file(file, text);
        const std::string word = "editor";
        std::size_t exact = 0;
        std::size_t folded = 0;
        const double ours_exact = best_ms([&] { exact = find_all(text, word, true).size(); });
        const double ours_folded = best_ms([&] { folded = find_all(text, word, false).size(); });
        const std::string grep =
            fmt::format("LC_ALL=C.UTF-8 grep -o -F {} '{}' | wc -l", word, file.string());
        const std::string grep_i =
            fmt::format("LC_ALL=C.UTF-8 grep -o -i -F {} '{}' | wc -l", word, file.string());
        std::string grep_count;
        std::string grep_i_count;
        const double ref_exact = best_ms([&] { grep_count = run(grep); });
        const double ref_folded = best_ms([&] { grep_i_count = run(grep_i); });
        fmt::print("search: {} / {} matches, grep found {} / {}\n", exact, folded, grep_count,
                   grep_i_count);
        report("count matches in 16 MiB, match case", ours_exact, ref_exact, "grep -o -F | wc -l", 2);
        report("count matches in 16 MiB, any case", ours_folded, ref_folded, "grep -o -i -F | wc -l", 4);
        fs::remove(file);
    }

    // Replace-all of 100,000 matches in 16 MiB.
    if (!only_load) {
        const std::string text = make_text(16u << 20, "needle", 26, 100'000);
        std::size_t count = 0;
        double best = 1e300;
        for (int i = 0; i < rounds; ++i) {
            std::string copy = text;
            const auto start = Clock::now();
            count = replace_all(copy, "needle", "thread", true);
            best =
                std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        fmt::print("replace: {} replacements\n", count);
        report_budget("replace all 100,000 matches in 16 MiB", best, 100);
    }

    // The status bar's statistics of a 2 MiB text.
    if (!only_load) {
        const std::string text = make_text(2u << 20);
        TextStats stats;
        const double ours = best_ms([&] { stats = text_stats(text); });
        fmt::print("stats: {} lines, {} words, {} characters\n", stats.lines, stats.words,
                   stats.characters);
        report_budget("statistics of 2 MiB", ours, 5);
    }

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
