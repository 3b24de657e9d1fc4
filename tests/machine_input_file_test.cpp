// Only regular files are opened as outside input: FIFOs, devices and folders are
// refused with a reason, and the refusal never waits on the other end of a FIFO.
// Nothing is read through another user's link in a shared folder, nor through
// a chain of more links than the system follows.
#include "machine/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "machine/output_file.h"
#include "tests/output_target_support.h"
#include "tests/scratch_folder.h"

namespace {

TEST(InputFile, RegularFileOpensForReadingAndUpdate) {
    scratch::Folder dir;
    const std::string file = dir.path() + "/a.st";
    std::FILE* w = std::fopen(file.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fputs("data", w);
    std::fclose(w);
    EXPECT_EQ(input_file_problem(file.c_str()), nullptr);
    for (const char* mode : {"rb", "r+b"}) {
        const char* why = "unset";
        std::FILE* f = open_input_file(file.c_str(), mode, &why);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ(why, nullptr);
        char buf[5] = {};
        EXPECT_EQ(std::fread(buf, 1, 4, f), 4u);
        EXPECT_STREQ(buf, "data");
        std::fclose(f);
    }
}

TEST(InputFile, EverythingButARegularFileIsRefusedWithAReason) {
    scratch::Folder dir;
    const std::string fifo = dir.path() + "/pipe.st";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case { std::string path; const char* word; };
    const Case cases[] = {
        {fifo, "FIFO"},
        {"/dev/zero", "device"},
        {dir.path(), "folder"},
        {dir.path() + "/missing.st", "no such file"},
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        const char* problem = input_file_problem(c.path.c_str());
        ASSERT_NE(problem, nullptr) << c.path;
        EXPECT_NE(std::string(problem).find(c.word), std::string::npos) << c.path << ": " << problem;
        const char* why = nullptr;
        EXPECT_EQ(open_input_file(c.path.c_str(), "rb", &why), nullptr) << c.path;
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(c.word), std::string::npos) << c.path << ": " << why;
    }
}

// Another user's link in a shared folder (sticky and writable by all, as
// /tmp) chose what we would read: an input reached through one, as its last
// name or among its folders, also by a link of ours that leads on to it, is
// refused with the reason, and nothing is opened. Our own links there, the
// folder owner's, and another user's in a folder that is not sticky are
// followed.
TEST(InputFile, NothingIsReadThroughAnotherUsersLinkInASharedFolder) {
    scratch::Folder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, dir.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string shared = dir.file("shared"), open = dir.file("open"), mine = dir.file("mine");
    ASSERT_EQ(make_shared_folder(shared, mine), "");
    ASSERT_TRUE(make_folder(open, 0777));
    {
        std::FILE* w = std::fopen((mine + "/a.st").c_str(), "wb");
        ASSERT_NE(w, nullptr);
        std::fputs("root's", w);
        std::fclose(w);
    }
    // The other user's links to the file, made as that user.
    const std::string made = as_user(OTHER_USER, [&] {
        bool ok = ::symlink((mine + "/a.st").c_str(), (shared + "/theirs.st").c_str()) == 0 &&
                  ::symlink((mine + "/a.st").c_str(), (open + "/theirs.st").c_str()) == 0;
        return std::string(ok ? "made" : "not made");
    });
    ASSERT_EQ(made, "made");
    ASSERT_EQ(::symlink((shared + "/theirs.st").c_str(), dir.file("via.st").c_str()), 0);
    const char* refused = SHARED_LINK_REFUSAL.c_str();
    const struct {
        std::string path;
        bool read;
    } cases[] = {
        {shared + "/theirs.st", false},
        {shared + "/theirs/a.st", false},
        {dir.file("via.st"), false},
        {shared + "/theirs/../mine/a.st", false},
        {shared + "/ours/a.st", true},
        {open + "/theirs.st", true},
        {mine + "/a.st", true},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(input_file_problem(c.path.c_str()), c.read ? nullptr : refused) << c.path;
        const char* why = nullptr;
        std::FILE* f = open_input_file(c.path.c_str(), "rb", &why);
        EXPECT_EQ(f != nullptr, c.read) << c.path;
        if (f) {
            char buf[8] = {};
            EXPECT_EQ(std::fread(buf, 1, 6, f), 6u);
            EXPECT_STREQ(buf, "root's") << c.path;
            std::fclose(f);
        } else {
            EXPECT_STREQ(why, refused) << c.path;
        }
    }
}

// A chain of links is followed as far as the system itself follows one, 40
// links; a longer chain, as links that lead round in a circle, is said to
// lead through too many links, by an input and an output alike.
TEST(InputFile, AChainOfMoreThanFortyLinksIsSaidAsTooManyLinks) {
    scratch::Folder dir;
    std::FILE* w = std::fopen(dir.file("a.st").c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fputs("data", w);
    std::fclose(w);
    // "1" leads to a.st, each next one to the one before.
    for (int n = 1; n <= 41; ++n)
        ASSERT_EQ(::symlink(n == 1 ? "a.st" : std::to_string(n - 1).c_str(), dir.file(std::to_string(n)).c_str()), 0);
    ASSERT_EQ(::symlink("round2", dir.file("round1").c_str()), 0);
    ASSERT_EQ(::symlink("round1", dir.file("round2").c_str()), 0);
    const char* tooMany = "it leads on through more than 40 links";
    const struct {
        const char* name;
        const char* why;
    } cases[] = {{"40", nullptr}, {"41", tooMany}, {"round1", tooMany}};
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        EXPECT_STREQ(input_file_problem(path.c_str()), c.why) << c.name;
        EXPECT_STREQ(output_look(path.c_str()).refusal, c.why) << c.name;
    }
}

}  // namespace
