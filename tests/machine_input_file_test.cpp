// Only regular files are opened as outside input: FIFOs, devices and folders are
// refused with a reason, and the refusal never waits on the other end of a FIFO.
#include "machine/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace
