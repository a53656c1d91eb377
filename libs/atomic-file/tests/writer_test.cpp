/*
 * Exercises write_atomic on a real file system, together with the temporary names from
 * atomic_temp_path and the messages from io_error_text. Tests on the fixture work in a fresh
 * folder under /tmp: they prepare files, links or modes there, save, then check the content and
 * the number of directory entries, which exposes a temporary file left behind. Where a test needs
 * another user, a resource limit or a dead writer, it forks a child, because those states cannot
 * be undone in, or would disturb, the test process. Several tests run only as root and one only
 * without it, so a full check takes both kinds of run.
 */
#include "vantrel/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vantrel::atomic_temp_path;
using vantrel::write_atomic;

namespace {

// Gives each test its own folder, removed again afterwards, so that entry counts start from zero
// and one test's leftovers cannot reach another.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantrel-atomic-XXXXXX";
        // mkdtemp replaces the X characters in the array itself, so tmpl must be a writable buffer
        // and is copied to dir only after the call.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have taken the write permission off the folder, and without it remove_all
        // could not delete the content. The error_code forms keep a cleanup problem from throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // Counts direct children only, hidden names included, so a leftover temporary file shows up
    // here while the content of sub folders does not.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    // Holds for writes made by the test process itself; a forked writer has another process id and
    // thus another temporary name.
    fs::path temp_of(const fs::path& target) const { return atomic_temp_path(target, ::getpid()); }
    // A folder of its own for `user` (the test folder lets it pass through); needs root.
    fs::path folder_of(uid_t user) const {
        const fs::path own = dir / "own";
        fs::create_directory(own);
        // mkdtemp creates the folder with mode 0700. The added search bits let the other user
        // reach own by its path, without letting that user list or change the test folder.
        EXPECT_EQ(::chmod(dir.c_str(), 0711), 0);
        EXPECT_EQ(::chown(own.c_str(), user, user), 0);
        return own;
    }
    // Writes `bytes` to `target` as `user` in a child process: 0 written, 1 refused with
    // `refusal`, 2 another error, 3 the user could not be taken on.
    static int write_as(uid_t user, const fs::path& target, std::string_view bytes, int refusal) {
        // The ids are changed in a child because a process that has given up root this way cannot
        // take it back, and later tests may need it.
        const pid_t child = ::fork();
        if (child < 0) return -1;
        if (child == 0) {
            // The order matters: groups and group id go first, while the process is still root,
            // since after setuid it may no longer change them. Without setgroups the child would
            // keep root's supplementary groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(3);
            const auto r = write_atomic(target, bytes);
            ::_exit(r.has_value() ? 0 : r.error().value() == refusal ? 1 : 2);
        }
        int status = 0;
        // A child ended by a signal has no exit status, so it is reported as -1, outside the range
        // 0 to 3 used by the child.
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    fs::path dir;
};

TEST(AtomicTempPath, NamesTheHiddenSiblingWithTheProcessId) {
    struct Case { fs::path target; fs::path expected; };
    // The pattern is a dot, the file name, a dot, the process id and .tmp. A bare name gets the
    // folder "./", and a path ending in a slash has an empty file name, which leaves two dots in a
    // row.
    const Case cases[] = {
        {"/docs/a.txt", "/docs/.a.txt.4312.tmp"},
        {"notes.txt", "./.notes.txt.4312.tmp"},
        {"/docs/", "/docs/..4312.tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(atomic_temp_path(c.target, 4312), c.expected) << c.target;
}

TEST(AtomicTempPath, LongNameStillFitsTheFileSystemLimit) {
    // The name has 250 + 2 = 252 bytes. With the leading dot and ".123456.tmp" the temporary name
    // would take 1 + 252 + 11 = 264 bytes, over the limit of 255, so part of the name has to be
    // dropped.
    std::string name(250, 'x');
    name += "\xC3\xA9"; // a two-byte character at the cut
    const fs::path temp = atomic_temp_path(fs::path("/d") / name, 123456);
    EXPECT_LE(temp.filename().string().size(), 255u);
    EXPECT_EQ(temp.filename().string().substr(0, 3), ".xx");
}

TEST_F(AtomicFileTest, WritesReplacesAndEmpties) {
    const fs::path target = dir / "a.txt";
    // The order covers growing, shrinking to nothing and growing again over the same target. The
    // explicit length 3 is needed for the last value, because a plain literal would end at its
    // zero byte.
    for (const std::string& bytes : {std::string("first"), std::string("second, longer\r\n"),
                                    std::string(), std::string("a\0b", 3)}) {
        ASSERT_TRUE(write_atomic(target, bytes).has_value());
        EXPECT_EQ(read(target), bytes);
        EXPECT_EQ(entries(), 1u) << "the temporary file is gone";
    }
}

TEST_F(AtomicFileTest, NameAtTheFileSystemLimitIsWritten) {
    // The target name already fills the 255 bytes a name may have, so appending anything to it for
    // the temporary file would fail with a name that is too long.
    const fs::path target = dir / std::string(255, 'n');
    put(target, "old");
    ASSERT_TRUE(write_atomic(target, std::string_view("new")).has_value());
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, ExistingTargetIsReplacedNotTruncatedInPlace) {
    const fs::path target = dir / "a.txt";
    put(target, "old");
    const fs::path alias = dir / "hardlink";
    // Both names share one inode. Writing in place would show "new" through the alias too, while a
    // rename gives the target a new inode and leaves the alias on the old one.
    fs::create_hard_link(target, alias);
    ASSERT_TRUE(write_atomic(target, std::string_view("new")).has_value());
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(alias), "old") << "the old inode was never written";
}

TEST_F(AtomicFileTest, KeepsThePermissionBitsOfTheTarget) {
    const fs::path target = dir / "secret";
    put(target, "x");
    // Several modes are tried because a single one could match by chance what a newly created file
    // gets from the umask. Each round sets the mode afresh on the file the previous round put in
    // place.
    for (mode_t mode : {0600, 0640, 0755}) {
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(write_atomic(target, std::string_view("y")).has_value());
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

TEST_F(AtomicFileTest, LeftoverTemporaryFileIsOverwritten) {
    const fs::path target = dir / "a.txt";
    // The leftover is longer than the new content, so opening it without truncating would leave
    // its tail behind "ok".
    put(temp_of(target), "leftover from a crash, quite long");
    ASSERT_TRUE(write_atomic(target, std::string_view("ok")).has_value());
    EXPECT_EQ(read(target), "ok");
    EXPECT_FALSE(fs::exists(temp_of(target)));
}

TEST_F(AtomicFileTest, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
    const fs::path target = dir / "a.txt";
    const fs::path victim = dir / "victim";
    put(victim, "precious");
    // Opening this name in the ordinary way would follow the link and overwrite victim. Renaming
    // the link itself over the target would go wrong too, hence the later check that the target is
    // no link.
    fs::create_symlink(victim, temp_of(target));
    ASSERT_TRUE(write_atomic(target, std::string_view("ok")).has_value());
    EXPECT_EQ(read(victim), "precious");
    EXPECT_EQ(read(target), "ok");
    EXPECT_FALSE(fs::is_symlink(target));
}

TEST_F(AtomicFileTest, FailuresKeepTheOldFileAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> prepare; // returns the target
        int expected_errno;
    };
    const Case cases[] = {
        {"missing folder", [](const fs::path& d) { return d / "no-such" / "a.txt"; }, ENOENT},
        {"target is a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             put(d / "sub" / "inside", "keep");
             return d / "sub";
         },
         EISDIR},
        // A pipe or a device has no content to replace: renaming over it would put a plain file
        // in its place.
        {"target is a named pipe",
         [](const fs::path& d) {
             if (::mkfifo((d / "pipe").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
             return d / "pipe";
         },
         ENOTSUP},
    };
    for (const auto& c : cases) {
        const fs::path target = c.prepare(dir);
        // Counted after prepare, so what the case itself created is included. The cases share one
        // folder and build up: the counts are 0, 1 and 2.
        const std::size_t before = entries();
        auto r = write_atomic(target, std::string_view("new"));
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().value(), c.expected_errno) << c.what;
        EXPECT_EQ(entries(), before) << c.what << ": the temporary file is removed";
        EXPECT_FALSE(vantrel::io_error_text(r.error()).empty());
    }
    // Checked after the loop, as sub and pipe stay in place through the later cases.
    // symlink_status in the next check looks at the entry itself.
    EXPECT_EQ(read(dir / "sub" / "inside"), "keep");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe")));
}

// A write that fails half-way (here: a file-size limit standing in for a full disk) keeps the
// old file and removes the partly written temporary file. Run in a child so that the limit
// touches nothing else.
TEST_F(AtomicFileTest, WriteFailingHalfWayKeepsTheOldFile) {
    const fs::path target = dir / "a.txt";
    put(target, "old contents");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The default action of SIGXFSZ would kill the child, so it is ignored and the write returns
    // EFBIG instead. The child leaves by _exit, which skips the fixture's cleanup and the rest of
    // the test run.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The file may grow to 4096 bytes, so a write of 100000 bytes starts well and fails part
        // of the way through.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        auto r = write_atomic(target, std::string(100'000, 'z'));
        ::_exit(!r.has_value() && r.error().value() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reports the file-size error";
    EXPECT_EQ(read(target), "old contents");
    EXPECT_EQ(entries(), 1u) << "the temporary file is removed";
}

TEST_F(AtomicFileTest, ReadOnlyFolderFailsWithTheOldFileWhole) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    const fs::path target = dir / "a.txt";
    put(target, "old");
    // Without write permission on the folder no temporary file can be created in it, though the
    // old file can still be read. TearDown gives the permission back.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    auto r = write_atomic(target, std::string_view("new"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().value(), EACCES);
    EXPECT_EQ(read(target), "old");
}

// A file its user may not write (marked read-only) keeps its content even where the folder
// would allow replacing it: the save fails as writing the file itself would.
TEST_F(AtomicFileTest, FileTheUserMayNotWriteIsNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "preparing a file for another user needs root";
    constexpr uid_t user = 65534;
    const fs::path own = folder_of(user);
    const fs::path target = own / "kept.txt";
    put(target, "old");
    ASSERT_EQ(::chown(target.c_str(), user, user), 0);
    // The user owns both the file and its folder, so a rename over the file would be allowed; only
    // the missing write bit of the file speaks against the save.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    fs::create_symlink("kept.txt", own / "link.txt");
    ASSERT_EQ(::lchown((own / "link.txt").c_str(), user, user), 0);
    // The direct path and the link must be refused alike. The expected count of 2 is kept.txt and
    // link.txt, with no temporary file beside them.
    for (const fs::path& saved : {target, own / "link.txt"}) {
        SCOPED_TRACE(saved);
        EXPECT_EQ(write_as(user, saved, "new", EACCES), 1) << "0: replaced, 2: another error";
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 2);
    }
}

TEST_F(AtomicFileTest, BareFileNameGoesThroughTheCurrentFolder) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    auto r = write_atomic("notes.txt", std::string_view("hello"));
    // The old working folder is restored before the first assertion, because a failing ASSERT
    // returns at once and would leave the process in a folder that TearDown deletes.
    fs::current_path(cwd);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(read(dir / "notes.txt"), "hello");
    EXPECT_EQ(entries(), 1u);
}

// Saving through a symbolic link replaces the file the link ends at, beside that file, and keeps
// every link of the chain as it was.
TEST_F(AtomicFileTest, SavingThroughALinkReplacesTheFileItNames) {
    struct Link { fs::path name; fs::path points_to; };
    struct Case {
        const char* what;
        std::vector<Link> links; // created in order, names relative to the test folder
        fs::path written;        // the regular file that must hold the new bytes
    };
    // In the chain, link.txt leads to l2, l2 to sub/l3, and ../target.txt is then read from sub,
    // which ends at target.txt in the test folder. Resolving that last step from the folder of
    // link.txt would end outside the test folder.
    const Case cases[] = {
        {"relative link", {{"link.txt", "target.txt"}}, "target.txt"},
        {"relative link into a sub folder", {{"link.txt", "sub/target.txt"}}, "sub/target.txt"},
        {"absolute link", {{"link.txt", "ABS/sub/target.txt"}}, "sub/target.txt"},
        {"chain of links, each relative to its own folder",
         {{"sub/l3", "../target.txt"}, {"l2", "sub/l3"}, {"link.txt", "l2"}},
         "target.txt"},
        {"dangling link creates the file it names", {{"link.txt", "sub/new.txt"}}, "sub/new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is rebuilt for each case, as they reuse the name link.txt and expect both
        // target files to hold "old".
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        put(dir / "target.txt", "old");
        put(dir / "sub" / "target.txt", "old");
        for (const auto& l : c.links) {
            // ABS stands for the test folder: ABS/sub/target.txt loses its first part and becomes
            // an absolute path to sub/target.txt in dir. Other link texts are used as they are,
            // relative.
            const fs::path to = l.points_to.begin()->string() == "ABS" ? dir / l.points_to.lexically_relative("ABS")
                                                                       : l.points_to;
            fs::create_symlink(to, dir / l.name);
        }
        const std::size_t top = entries();
        const std::size_t sub = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()));
        ASSERT_TRUE(write_atomic(dir / "link.txt", std::string_view("new")).has_value());
        EXPECT_EQ(read(dir / c.written), "new");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.written)));
        for (const auto& l : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / l.name)) << l.name << " is still a link";
        }
        // The dangling link is the one case that adds a file: sub goes from one entry to two.
        // Elsewhere the count must stay the same.
        const bool created = c.written == "sub/new.txt";
        EXPECT_EQ(entries(), top) << "no temporary file is left beside the link";
        EXPECT_EQ(static_cast<std::size_t>(
                      std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator())),
                  sub + (created ? 1 : 0));
        // Whichever of the two prepared files the link does not lead to must still hold its old
        // content.
        if (c.written != "target.txt") {
            EXPECT_EQ(read(dir / "target.txt"), "old");
        }
        if (c.written != "sub/target.txt") {
            EXPECT_EQ(read(dir / "sub" / "target.txt"), "old");
        }
    }
}

TEST_F(AtomicFileTest, SavingThroughALinkKeepsTheModeOfTheFileItNames) {
    put(dir / "target.txt", "old");
    ASSERT_EQ(::chmod((dir / "target.txt").c_str(), 0600), 0);
    // On Linux a link has a mode of its own, usually 0777. The expected 0600 shows that the mode
    // came from the file behind the link.
    fs::create_symlink("target.txt", dir / "link.txt");
    ASSERT_TRUE(write_atomic(dir / "link.txt", std::string_view("new")).has_value());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "target.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(AtomicFileTest, LinksThatCannotBeSavedThroughFailClearlyAndTouchNothing) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare; // makes dir/link.txt
        int expected_errno;
    };
    const Case cases[] = {
        {"link to a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "folder");
             put(d / "folder" / "inside", "keep");
             fs::create_symlink("folder", d / "link.txt");
         },
         EISDIR},
        {"links in a loop",
         [](const fs::path& d) {
             // link.txt leads to other and other back to link.txt, so following them never reaches
             // a file and has to end in ELOOP.
             fs::create_symlink("other", d / "link.txt");
             fs::create_symlink("link.txt", d / "other");
         },
         ELOOP},
        {"dangling link into a missing folder",
         [](const fs::path& d) { fs::create_symlink("no-such/file.txt", d / "link.txt"); }, ENOENT},
        {"link to a named pipe",
         [](const fs::path& d) {
             if (::mkfifo((d / "pipe").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
             fs::create_symlink("pipe", d / "link.txt");
         },
         ENOTSUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.prepare(dir);
        // Taken after prepare, so the link and what it leads to are counted and any further entry
        // would come from the failed save.
        const std::size_t before = entries();
        auto r = write_atomic(dir / "link.txt", std::string_view("new"));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().value(), c.expected_errno) << vantrel::io_error_text(r.error());
        EXPECT_EQ(entries(), before);
        EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    }
    // The folder case leaves the folder's content alone.
    fs::remove_all(dir);
    // Built anew because the loop empties the folder before each case, so the content made by the
    // folder case is gone by now.
    fs::create_directories(dir / "folder");
    put(dir / "folder" / "inside", "keep");
    fs::create_symlink("folder", dir / "link.txt");
    (void)write_atomic(dir / "link.txt", std::string_view("new"));
    EXPECT_EQ(read(dir / "folder" / "inside"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "folder"), fs::directory_iterator()), 1);
}

// A writer killed between creating its temporary file and the rename leaves that file behind;
// the next write of the same target removes such leftovers of writers that are gone, and
// nothing else.
TEST_F(AtomicFileTest, LaterWriteRemovesTemporaryFilesOfDeadWriters) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    // The process id counts as gone only after waitpid; until then the ended child remains as a
    // zombie and its id still exists.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    // It sleeps until the kill after the write, so its process id is in use during the whole
    // cleanup.
    const pid_t alive = ::fork(); // a writer that is still at work
    ASSERT_GE(alive, 0);
    if (alive == 0) {
        ::pause();
        ::_exit(0);
    }
    const fs::path target = dir / "a.txt";
    put(target, "old");
    put(dir / "victim", "precious");
    put(atomic_temp_path(target, dead), std::string(10000, 'x'));
    // Each name misses the pattern for a dead writer of a.txt in one respect: a living process,
    // another target, a letter in the number, no number, or no leading dot.
    const std::vector<fs::path> kept = {
        atomic_temp_path(target, alive),              // another writer's file, still being written
        atomic_temp_path(dir / "b.txt", dead),        // the leftover of another target
        dir / ".a.txt.12x.tmp",                       // not a process id
        dir / ".a.txt..tmp",
        dir / "a.txt.1.tmp",
    };
    for (const auto& k : kept) put(k, "keep");
    // This value stays in place if the file under /proc cannot be opened, because a failed stream
    // does not touch the variable.
    long pid_max = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
    const long dead_link_pid = pid_max + 1; // no process can have it
    // The link carries a dead writer's name for this very target, so the cleanup does come across
    // it; whatever it does there, victim must keep its content.
    fs::create_symlink("victim", atomic_temp_path(target, dead_link_pid));
    // A folder with a matching name is not a writer's leftover and must survive, as the last check
    // confirms.
    fs::create_directory(atomic_temp_path(target, dead_link_pid + 1));

    ASSERT_TRUE(write_atomic(target, std::string_view("new")).has_value());
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);

    EXPECT_EQ(read(target), "new");
    // symlink_status checks the name itself, so a dangling link left there would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(atomic_temp_path(target, dead)))) << "the dead writer's file is gone";
    for (const auto& k : kept) EXPECT_EQ(read(k), "keep") << k;
    EXPECT_EQ(read(dir / "victim"), "precious") << "a link is never followed";
    EXPECT_TRUE(fs::is_directory(atomic_temp_path(target, dead_link_pid + 1)));
}

// The real thing: a writer killed while its temporary file exists.
TEST_F(AtomicFileTest, WriterKilledMidWriteLeavesNothingAfterTheNextWrite) {
    const fs::path target = dir / "big.bin";
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // 32 MiB per write, repeated without end, keeps the temporary file in existence for much
        // of the time, so the parent can catch the writer in the middle.
        const std::string bytes(32 << 20, 'b');
        for (;;) (void)write_atomic(target, bytes);
    }
    const fs::path temp = atomic_temp_path(target, writer);
    // Polls once a millisecond for up to about five seconds, so a writer that never creates the
    // file makes the test fail instead of hang.
    for (int i = 0; i < 5000 && !fs::exists(temp); ++i) ::usleep(1000);
    ::kill(writer, SIGKILL);
    // The killed writer must be reaped before the next write, or its process id would still exist
    // and its file would look like that of a living writer.
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    ASSERT_TRUE(fs::exists(temp)) << "the writer was killed with its temporary file in place";
    ASSERT_TRUE(write_atomic(target, std::string_view("small")).has_value());
    EXPECT_EQ(read(target), "small");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, WriteThroughALinkRemovesDeadWritersFilesBesideTheFileItNames) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    fs::create_directory(dir / "sub");
    put(dir / "sub" / "target.txt", "old");
    fs::create_symlink("sub/target.txt", dir / "link.txt");
    // The leftover lies in sub, beside the real file, and bears that file's name. A cleanup that
    // looked beside link.txt, or for the link's name, would miss it.
    put(atomic_temp_path(dir / "sub" / "target.txt", dead), "stale");
    ASSERT_TRUE(write_atomic(dir / "link.txt", std::string_view("new")).has_value());
    EXPECT_EQ(read(dir / "sub" / "target.txt"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
}

// A shared folder such as /tmp (world-writable, sticky) lets anyone place a link; the kernel
// refuses to follow one placed by a stranger, and so must a save that follows links itself, or
// the save would replace a file of the stranger's choosing.
TEST_F(AtomicFileTest, LinkPlacedByAStrangerInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    constexpr uid_t stranger = 4242;
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    };
    const uid_t me = ::geteuid();
    // In a folder that is both sticky and world-writable, a link is followed if its owner is the
    // writer or the folder's owner. In the first case the link belongs to 4242 while writer and
    // folder are root's, so it is refused. The last case has the same owners but no sticky bit, so
    // the rule does not apply.
    const Case cases[] = {
        {"a stranger's link in a shared folder", 01777, me, stranger, false},
        {"the shared folder's owner's link", 01777, stranger, stranger, true},
        {"my own link in a shared folder", 01777, stranger, me, true},
        {"a stranger's link in a folder without the sticky bit", 0777, me, stranger, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir / "shared");
        put(dir / "victim.txt", "precious");
        fs::create_symlink("../victim.txt", dir / "shared" / "notes.txt");
        // lchown changes the link itself, where chown would follow it and change victim.txt. The
        // group id -1 leaves the group as it is.
        ASSERT_EQ(::lchown((dir / "shared" / "notes.txt").c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chown((dir / "shared").c_str(), c.folder_owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod((dir / "shared").c_str(), c.folder_mode), 0);
        auto r = write_atomic(dir / "shared" / "notes.txt", std::string_view("new"));
        EXPECT_TRUE(fs::is_symlink(dir / "shared" / "notes.txt"));
        if (c.followed) {
            EXPECT_TRUE(r.has_value());
            EXPECT_EQ(read(dir / "victim.txt"), "new");
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().value(), EACCES);
            EXPECT_EQ(read(dir / "victim.txt"), "precious");
            // The one entry is the link itself, so the refused save left no temporary file beside
            // it.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shared"), fs::directory_iterator()), 1);
        }
    }
}

// The new file belongs to the old one's owner and group where this user may say so; root may
// give both back (a file root saves for a user stays the user's).
TEST_F(AtomicFileTest, KeepsTheOwnerAndGroupOfTheTarget) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    put(dir / "target.txt", "old");
    ASSERT_EQ(::chown((dir / "target.txt").c_str(), 4242, 4243), 0);
    ASSERT_EQ(::chmod((dir / "target.txt").c_str(), 0640), 0);
    fs::create_symlink("target.txt", dir / "link.txt");
    // The second round saves over the file the first one put in place, so owner, group and mode
    // have to survive two replacements in a row, the second through a link.
    for (const fs::path& saved : {dir / "target.txt", dir / "link.txt"}) {
        SCOPED_TRACE(saved);
        ASSERT_TRUE(write_atomic(saved, std::string_view("new")).has_value());
        struct stat st {};
        ASSERT_EQ(::stat((dir / "target.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_gid, 4243u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// A writer that may not give the file its old group back must not hand the old group's access
// to its own group: the group bits become those everybody has.
TEST_F(AtomicFileTest, GroupThatCannotBeKeptGetsNoMoreThanEverybody) {
    if (::geteuid() != 0) GTEST_SKIP() << "preparing a file of a group its owner is not in needs root";
    constexpr uid_t user = 65534;
    const fs::path own = folder_of(user);
    put(own / "shared.txt", "old");
    // write_as drops the supplementary groups, so the user is not in group 4243 and may not give a
    // new file to it.
    ASSERT_EQ(::chown((own / "shared.txt").c_str(), user, 4243), 0);
    ASSERT_EQ(::chmod((own / "shared.txt").c_str(), 0664), 0);
    // The refusal value 0 is a filler, as this save is expected to succeed and no error is
    // compared.
    ASSERT_EQ(write_as(user, own / "shared.txt", "new", 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat((own / "shared.txt").c_str(), &st), 0);
    EXPECT_EQ(read(own / "shared.txt"), "new");
    EXPECT_EQ(st.st_uid, user);
    EXPECT_NE(st.st_gid, 4243u);
    // Of 0664 the owner keeps 6 and everybody else keeps 4, while the group falls from 6 to 4,
    // which gives 0644. Keeping 0664 would give write access to the user's own group, which had
    // none before.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(AtomicFileTest, ErrorTextCarriesTheSystemMessageAndNumber) {
    // The text is the system's message followed by the number in brackets, so the error can still
    // be identified by its number.
    EXPECT_EQ(vantrel::io_error_text(std::error_code(ENOENT, std::system_category())),
              "No such file or directory (os error 2)");
}

} // namespace
