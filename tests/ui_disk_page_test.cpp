// The disk browser page's model on a folder tree made at test time: the tree
// of folders and archives, the image lists of folders and ZIP archives, the
// image information, inserting (also an archive member), refusing bad images,
// ejecting, the check boxes, re-opening the stored folder and the resets.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu68k/cpu.h"
#include "floppy/disk_drive.h"
#include "host/host.h"
#include "headless_gui.h"
#include "host/host_internal.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/startup.h"
#include "tests/floppy_test_support.h"
#include "tests/output_target_support.h"
#include "tests/zip_test_support.h"
#include "tests/scratch_folder.h"
#include "ui/disk_page.h"
#include "ui/fonts.h"
#include "ui/settings.h"

namespace {

using floppy_test::Bytes;
using floppy_test::Geometry;
using floppy_test::TempDir;
using floppy_test::write_file;

const Geometry DS_80_9 = {80, 2, 9};  // 737,280 bytes
const Geometry SS_10_9 = {10, 1, 9};

std::vector<std::string> texts(const std::vector<int32_t>& nodes) {
    std::vector<std::string> out;
    for (int32_t n : nodes) out.push_back(g_diskPage.tree[size_t(n)].text);
    return out;
}

class UiDiskPage : public ::testing::Test {
protected:
    // Built once: the folder tree with its images and archives.
    //   <root>/Disks/{DEMO.ST, game.msa, bad.st, short.msa, notes.txt, GAMES.ZIP, broken.zip, Sub/, .svn/, link -> Sub,
    //   alias.st -> DEMO.ST, gone.st -> missing} <root>/Other/{back -> <root>, disks -> Disks}
    static void SetUpTestSuite() {
        s_root = new TempDir();
        s_zipOk = false;
        const std::string disks = s_root->file("Disks");
        std::filesystem::create_directories(disks + "/Sub");
        std::filesystem::create_directories(disks + "/.svn");
        std::filesystem::create_directories(s_root->file("Other"));
        s_demo = floppy_test::make_sector_image(DS_80_9, 7);
        write_file(disks + "/DEMO.ST", s_demo);
        s_small = floppy_test::make_sector_image(SS_10_9, 11);
        write_file(disks + "/game.msa", floppy_test::make_msa(s_small, SS_10_9));
        write_file(disks + "/bad.st", Bytes(100, 0x42));
        // An MSA header promising 80 tracks with the data of one: recognised, not loadable.
        Bytes shortMsa = floppy_test::make_msa(s_small, SS_10_9);
        shortMsa[9] = 79;
        shortMsa.resize(10 + 2 + 9 * 512);
        write_file(disks + "/short.msa", shortMsa);
        write_file(disks + "/notes.txt", Bytes(10, 'x'));
        write_file(disks + "/broken.zip", Bytes(600, 'z'));
        std::filesystem::create_directory_symlink(disks + "/Sub", disks + "/link");
        std::filesystem::create_symlink(disks + "/DEMO.ST", disks + "/alias.st");
        std::filesystem::create_symlink(disks + "/missing", disks + "/gone.st");
        std::filesystem::create_directory_symlink(s_root->path(), s_root->file("Other") + "/back");
        std::filesystem::create_directory_symlink(disks, s_root->file("Other") + "/disks");

        TempDir staging;
        write_file(staging.file("a.msa"), floppy_test::make_msa(s_small, SS_10_9));
        write_file(staging.file("b.txt"), Bytes(20, 'b'));
        write_file(staging.file("c.dim"), floppy_test::make_dim(s_small, SS_10_9));
        write_file(staging.file("d.st"), s_small);
        s_zipOk = floppy_test::make_zip_python(staging.file("games.zip"), {{"a.msa", staging.file("a.msa"), true},
                                                                           {"b.txt", staging.file("b.txt"), false},
                                                                           {"c.DIM", staging.file("c.dim"), false},
                                                                           {"sub/d.st", staging.file("d.st"), true}});
        std::error_code ec;
        if (s_zipOk) std::filesystem::copy_file(staging.file("games.zip"), disks + "/GAMES.ZIP", ec);
        s_zipOk = s_zipOk && !ec;
    }
    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(machine_init());
        ASSERT_FALSE(s_root->path().empty());
        ui_disk_set_roots({s_root->path()});
        g_driveA.Eject();
        g_driveAPath[0] = 0;
        g_directory[0] = 0;
        g_autoInsertDiskA = 0;
        g_floppyAProtected = 0;
    }
    void TearDown() override {
        ui_disk_on_destroy();
        ui_disk_set_roots({});
        g_driveA.Eject();
        g_driveAPath[0] = 0;
        g_directory[0] = 0;
        g_autoInsertDiskA = 1;
        g_floppyAProtected = 0;
    }

    static std::string disks() { return s_root->path() + "/Disks/"; }
    int32_t root() const { return ui_disk_child(-1, s_root->path().c_str()); }
    // Opens the page and walks to a folder by item texts.
    int32_t open_folder(std::initializer_list<const char*> names) {
        ui_disk_on_create();
        int32_t node = root();
        for (const char* name : names) {
            ui_disk_set_open(node, true);
            node = ui_disk_child(node, name);
            if (node < 0) return -1;
        }
        ui_disk_on_select(node);
        return node;
    }
    int32_t line_of(const char* text) const {
        for (size_t i = 0; i < g_diskPage.lines.size(); ++i)
            if (g_diskPage.lines[i] == text) return int32_t(i);
        return -1;
    }
    void pick(const char* text) {
        const int32_t line = line_of(text);
        ASSERT_GE(line, 0) << text;
        ui_disk_on_list_select(line);
    }

    static TempDir* s_root;
    static bool s_zipOk;
    static Bytes s_demo;
    static Bytes s_small;
};

TempDir* UiDiskPage::s_root = nullptr;
bool UiDiskPage::s_zipOk = false;
Bytes UiDiskPage::s_demo;
Bytes UiDiskPage::s_small;

TEST_F(UiDiskPage, TreeShowsFoldersAndArchivesButNoFilesOrHiddenFolders) {
    ui_disk_on_create();
    ASSERT_EQ(g_diskPage.tree.size(), 1u) << "one root, nothing read yet";
    const int32_t r = root();
    ASSERT_GE(r, 0);
    EXPECT_TRUE(g_diskPage.tree[size_t(r)].hasButton);
    ui_disk_set_open(r, true);
    EXPECT_EQ(texts(g_diskPage.tree[size_t(r)].children), (std::vector<std::string>{"Disks", "Other"}));

    const int32_t d = ui_disk_child(r, "Disks");
    ui_disk_set_open(d, true);
    // "link" names a folder, so it stands as one; DEMO.ST is a file.
    EXPECT_EQ(texts(g_diskPage.tree[size_t(d)].children),
              (std::vector<std::string>{"broken.zip", "GAMES.ZIP", "link", "Sub"}));
    const size_t before = g_diskPage.tree.size();
    ui_disk_set_open(d, true);
    ui_disk_on_expand(d);
    EXPECT_EQ(g_diskPage.tree.size(), before) << "only the first expansion reads the folder";

    const int32_t zip = ui_disk_child(d, "GAMES.ZIP");
    ASSERT_GE(zip, 0);
    EXPECT_TRUE(g_diskPage.tree[size_t(zip)].archive);
    EXPECT_TRUE(g_diskPage.tree[size_t(zip)].hasButton);
    ui_disk_set_open(zip, true);
    EXPECT_FALSE(g_diskPage.tree[size_t(zip)].hasButton) << "an archive loses its button at its first expansion";
    EXPECT_FALSE(g_diskPage.tree[size_t(zip)].open);
    const int32_t sub = ui_disk_child(d, "Sub");
    ui_disk_set_open(sub, true);
    EXPECT_FALSE(g_diskPage.tree[size_t(sub)].hasButton) << "an empty folder too";
    EXPECT_EQ(ui_disk_folder_path(zip), disks() + "GAMES.ZIP/");
}

TEST_F(UiDiskPage, SelectingAFolderListsItsImagesAndStoresTheFolder) {
    const int32_t d = open_folder({"Disks"});
    ASSERT_GE(d, 0);
    EXPECT_EQ(std::string(g_directory), disks());
    // Sorted by name without regard to case; the text file and the broken link
    // are left out, the link to DEMO.ST is listed.
    EXPECT_EQ(g_diskPage.lines, (std::vector<std::string>{"alias.st", "bad.st", "DEMO.ST", "game.msa", "short.msa"}));
    ui_disk_on_select(root());
    EXPECT_EQ(std::string(g_directory), s_root->path() + "/");
    EXPECT_TRUE(g_diskPage.lines.empty());
}

TEST_F(UiDiskPage, SelectingAnArchiveListsItsImageMembers) {
    if (!s_zipOk) GTEST_SKIP() << "python3 zipfile is not available";
    open_folder({"Disks", "GAMES.ZIP"});
    EXPECT_EQ(std::string(g_directory), disks() + "GAMES.ZIP/");
    // b.txt is no image; sub/d.st lies in a folder of the archive and shows it.
    EXPECT_EQ(g_diskPage.lines, (std::vector<std::string>{"a.msa", "c.DIM", "sub/d.st"}));
    open_folder({"Disks", "broken.zip"});
    EXPECT_TRUE(g_diskPage.lines.empty()) << "a file that is no archive lists nothing";
}

TEST_F(UiDiskPage, PickingAnImageShowsItsInformation) {
    open_folder({"Disks"});
    pick("DEMO.ST");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_NAME), "DEMO.ST");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_SIZE), "720KB");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_FORMAT), "Standard ST Disk Image.");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_SIDES), "2");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_TRACKS), "80");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_SECTORS), "9");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_COMPRESSION), "100.00%");
    EXPECT_EQ(std::string(g_selectedImage), disks() + "DEMO.ST");
    EXPECT_FALSE(g_driveA.IsLoaded()) << "auto-insert is off";

    pick("game.msa");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_FORMAT), "MSA Disk Image.");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_TRACKS), "10");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_SIDES), "1");

    pick("bad.st");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_FORMAT), "Unknown image format.");
    for (int id : {IDC_DISK_INFO_SIZE, IDC_DISK_INFO_SIDES, IDC_DISK_INFO_TRACKS, IDC_DISK_INFO_SECTORS,
                   IDC_DISK_INFO_CAPACITY, IDC_DISK_INFO_COMPRESSION})
        EXPECT_STREQ(ui_disk_text(id), "") << id;
    EXPECT_EQ(std::string(g_selectedImage), disks() + "bad.st") << "Insert still tries the line";
}

TEST_F(UiDiskPage, AutoInsertPutsThePickedImageAndAnArchiveMemberIntoDriveA) {
    g_autoInsertDiskA = 1;
    g_floppyAProtected = 1;
    open_folder({"Disks"});
    pick("DEMO.ST");
    ASSERT_TRUE(g_driveA.IsLoaded());
    EXPECT_EQ(std::string(g_driveAPath), disks() + "DEMO.ST");
    EXPECT_TRUE(g_diskPage.diskShown);
    EXPECT_TRUE(g_diskPage.protectEnabled);
    EXPECT_TRUE(g_diskPage.protectChecked) << "the box shows the protection";
    EXPECT_STREQ(ui_disk_text(IDC_DISK_IMAGE_NAME), "DEMO.ST");
    ASSERT_TRUE(g_driveA.ReadSector(1, 0, 1));
    EXPECT_EQ(std::memcmp(g_driveA.SectorData(), s_demo.data() + floppy_test::sector_offset(DS_80_9, 1, 0, 1), 512), 0);

    if (!s_zipOk) GTEST_SKIP() << "python3 zipfile is not available";
    open_folder({"Disks", "GAMES.ZIP"});
    pick("a.msa");
    ASSERT_TRUE(g_driveA.IsLoaded());
    EXPECT_EQ(std::string(g_driveAPath), disks() + "GAMES.ZIP/a.msa");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_IMAGE_NAME), "a.msa");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_FORMAT), "MSA Disk Image.");
    ASSERT_TRUE(g_driveA.ReadSector(3, 0, 2));
    EXPECT_EQ(std::memcmp(g_driveA.SectorData(), s_small.data() + floppy_test::sector_offset(SS_10_9, 3, 0, 2), 512),
              0);
    pick("c.DIM");
    EXPECT_TRUE(g_driveA.IsLoaded());
    EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_FORMAT), "FCopy Disk Image.");
    pick("sub/d.st");
    ASSERT_TRUE(g_driveA.IsLoaded());
    EXPECT_EQ(std::string(g_driveAPath), disks() + "GAMES.ZIP/sub/d.st");
    EXPECT_STREQ(ui_disk_text(IDC_DISK_IMAGE_NAME), "d.st");
    ASSERT_TRUE(g_driveA.ReadSector(0, 0, 2));
    EXPECT_EQ(std::memcmp(g_driveA.SectorData(), s_small.data() + 512, 512), 0);
}

// Links stand for what they name; one that leads back to a folder above it is
// shown but never opened, so the tree cannot grow for ever.
TEST_F(UiDiskPage, LinksToFoldersAndImagesWithLoopsGuarded) {
    const int32_t other = open_folder({"Other"});
    ASSERT_GE(other, 0);
    ui_disk_set_open(other, true);
    EXPECT_EQ(texts(g_diskPage.tree[size_t(other)].children), (std::vector<std::string>{"back", "disks"}));
    const int32_t back = ui_disk_child(other, "back");
    EXPECT_FALSE(g_diskPage.tree[size_t(back)].hasButton);
    const size_t nodes = g_diskPage.tree.size();
    ui_disk_set_open(back, true);
    EXPECT_EQ(g_diskPage.tree.size(), nodes) << "a loop is not read";
    EXPECT_FALSE(g_diskPage.tree[size_t(back)].open);

    const int32_t linked = ui_disk_child(other, "disks");
    ASSERT_GE(linked, 0);
    EXPECT_TRUE(g_diskPage.tree[size_t(linked)].hasButton);
    ui_disk_on_select(linked);
    EXPECT_EQ(g_diskPage.lines.size(), 5u) << "the images of the folder it names";
    g_autoInsertDiskA = 1;
    pick("alias.st");
    ASSERT_TRUE(g_driveA.IsLoaded());
    EXPECT_EQ(std::string(g_driveAPath), s_root->file("Other") + "/disks/alias.st");
    ASSERT_TRUE(g_driveA.ReadSector(0, 0, 1));
    EXPECT_EQ(std::memcmp(g_driveA.SectorData(), s_demo.data(), 512), 0);

    // Inside the linked folder its own links are followed, and the way back up is a loop.
    ui_disk_set_open(linked, true);
    const int32_t sub = ui_disk_child(linked, "link");
    ASSERT_GE(sub, 0);
    EXPECT_TRUE(g_diskPage.tree[size_t(sub)].hasButton);
}

namespace {

std::vector<std::string> g_questions;
int g_pageAnswer = IDNO;
int page_box(const char*, const char* text, int flags) {
    g_questions.push_back(text);
    return flags & 0x0F ? g_pageAnswer : IDOK;
}

}  // namespace

// A changed disk is never dropped by the page without the user's word.
TEST_F(UiDiskPage, EjectAndInsertAskBeforeDroppingAChangedDisk) {
    const std::string path = s_root->file("Other") + "/work.st";
    Bytes img = floppy_test::make_sector_image(SS_10_9, 21);
    floppy_test::set_boot_sector(img, 9, 1, 90);
    write_file(path, img);
    HostBackend box = g_headlessBackend;
    box.message_box = page_box;
    host_select_backend(&box);
    g_questions.clear();
    const std::string question = "The disk in drive A was changed. Save the changes to " + path + "?";
    auto change = [&]() {
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", path.c_str());
        ASSERT_TRUE(g_driveA.Insert(path.c_str()));
        ram_write_byte(0x3000, 0x77);
        ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    };

    open_folder({"Disks"});
    change();
    g_pageAnswer = IDCANCEL;
    ui_disk_on_command(IDC_DISK_EJECT);
    EXPECT_TRUE(g_driveA.IsLoaded()) << "Cancel keeps the disk";
    EXPECT_EQ(std::string(g_driveAPath), path);
    pick("DEMO.ST");
    ui_disk_on_command(IDC_DISK_INSERT);
    EXPECT_EQ(g_driveA.Path(), path) << "also against another disk";
    ASSERT_EQ(g_questions, (std::vector<std::string>{question, question}));

    g_pageAnswer = IDNO;
    ui_disk_on_command(IDC_DISK_INSERT);
    EXPECT_EQ(g_driveA.Path(), disks() + "DEMO.ST");
    EXPECT_EQ(floppy_test::read_file(path), img) << "No leaves the file as it was";

    change();
    g_pageAnswer = IDYES;
    ui_disk_on_command(IDC_DISK_EJECT);
    EXPECT_FALSE(g_driveA.IsLoaded());
    EXPECT_EQ(floppy_test::read_file(path)[0], 0x77) << "Yes saved it first";
    EXPECT_EQ(g_questions.size(), 4u);
    host_select_backend(&g_headlessBackend);
    std::remove(path.c_str());
}

// Eject with a changed disk reached through another user's link to a folder,
// in a folder of theirs: Yes saves it as a new file of the user's own in the
// folder that holds the link, which the question and the message name; the
// disk behind the link stays as it was.
TEST_F(UiDiskPage, EjectSavesADiskReachedThroughAnotherUsersLinkBesideTheLink) {
    TempDir own;
    ASSERT_EQ(::chmod(own.path().c_str(), 0755), 0);
    const OtherUserReach reach(OTHER_USER, own.path());
    if (!reach.skip().empty()) GTEST_SKIP() << reach.skip();
    const std::string theirs = own.file("theirs"), mine = own.file("mine"), link = theirs + "/sub";
    ASSERT_EQ(make_their_link_to_our_folder(theirs, mine), "");
    Bytes img = floppy_test::make_sector_image(SS_10_9, 23);
    floppy_test::set_boot_sector(img, 9, 1, 90);
    write_file(mine + "/work.st", img);
    const std::string path = link + "/work.st", beside = std::filesystem::canonical(theirs).string() + "/work-1.st";
    HostBackend box = g_headlessBackend;
    box.message_box = page_box;
    host_select_backend(&box);
    g_questions.clear();
    g_pageAnswer = IDYES;
    ui_disk_on_create();
    std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", path.c_str());
    ASSERT_TRUE(g_driveA.Insert(path.c_str())) << g_driveA.LastError();
    ram_write_byte(0x3000, 0x66);
    ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    ui_disk_on_command(IDC_DISK_EJECT);
    host_select_backend(&g_headlessBackend);
    EXPECT_FALSE(g_driveA.IsLoaded());
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[0], "The disk in drive A was changed. Save the changes to " + beside + "?");
    EXPECT_EQ(g_questions[1].rfind("The disk in drive A was saved as " + beside + ", not over " + path +
                                       ": the link " + link + " belongs to user " + std::to_string(OTHER_USER),
                                   0),
              0u)
        << g_questions[1];
    const Bytes saved = floppy_test::read_file(beside);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[0], 0x66);
    EXPECT_FALSE(user_may(OTHER_USER, beside, R_OK));
    EXPECT_EQ(floppy_test::read_file(mine + "/work.st"), img);
    EXPECT_EQ(own.list("mine"), (std::vector<std::string>{"work.st"}));
}

TEST_F(UiDiskPage, InsertButtonInsertsWithoutAutoInsert) {
    open_folder({"Disks"});
    ui_disk_on_command(IDC_DISK_INSERT);
    EXPECT_FALSE(g_driveA.IsLoaded()) << "nothing picked yet";
    EXPECT_STREQ(g_driveAPath, "");
    pick("game.msa");
    EXPECT_FALSE(g_driveA.IsLoaded());
    ui_disk_on_command(IDC_DISK_INSERT);
    EXPECT_TRUE(g_driveA.IsLoaded());
    EXPECT_TRUE(g_diskPage.diskShown);
    EXPECT_STREQ(ui_disk_text(IDC_DISK_IMAGE_NAME), "game.msa");
}

// An image that cannot be loaded is said why, and drive A keeps the disk it
// held, also a changed one, about which nothing is asked.
TEST_F(UiDiskPage, AFailedInsertSaysWhyAndKeepsTheDiskInTheDrive) {
    TempDir own;
    write_file(own.file("text.st"), Bytes(37, 'T'));  // a text file named as an image
    write_file(own.file("empty.msa"), Bytes());
    write_file(own.file("vanishing.st"), s_small);
    ui_disk_set_roots({s_root->path(), own.path()});
    HostBackend box = g_headlessBackend;
    box.message_box = page_box;
    host_select_backend(&box);
    g_questions.clear();
    g_pageAnswer = IDYES;  // a question would save the disk: none may come

    const std::string work = own.file("work.st");
    const Bytes workImage = floppy_test::make_sector_image(SS_10_9, 5);
    write_file(work, workImage);
    ui_disk_on_create();
    ui_disk_on_select(ui_disk_child(-1, own.path().c_str()));
    ASSERT_EQ(g_diskPage.lines, (std::vector<std::string>{"empty.msa", "text.st", "vanishing.st", "work.st"}));
    pick("work.st");
    ui_disk_on_command(IDC_DISK_INSERT);
    ASSERT_EQ(g_driveA.Path(), work);
    ram_write_byte(0x3000, 0x5A);
    ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    ASSERT_TRUE(g_driveA.IsModified());
    std::filesystem::remove(own.file("vanishing.st"));  // listed, then gone

    struct Case {
        const char* line;
        const char* reason;  // null: the loader's own words
    };
    const Case cases[] = {{"text.st", nullptr}, {"empty.msa", nullptr}, {"vanishing.st", "no such file"}};
    for (const Case& c : cases) {
        g_questions.clear();
        pick(c.line);
        ui_disk_on_command(IDC_DISK_INSERT);
        ASSERT_EQ(g_questions.size(), 1u) << c.line << ": one message, no question about the changed disk";
        const std::string prefix = "Cannot insert " + own.file(c.line) + ": ";
        EXPECT_EQ(g_questions[0].compare(0, prefix.size(), prefix), 0) << g_questions[0];
        EXPECT_GT(g_questions[0].size(), prefix.size() + 1) << "a reason is given";
        if (c.reason) {
            EXPECT_EQ(g_questions[0], prefix + c.reason + ".");
        }
        EXPECT_EQ(g_driveA.Path(), work) << c.line;
        EXPECT_TRUE(g_driveA.IsModified()) << c.line << ": what the program wrote is still there";
        EXPECT_EQ(std::string(g_driveAPath), work) << c.line;
        EXPECT_TRUE(g_diskPage.diskShown);
        EXPECT_STREQ(ui_disk_text(IDC_DISK_IMAGE_NAME), "work.st");
    }
    EXPECT_EQ(floppy_test::read_file(work), workImage) << "nothing was saved unasked";

    // Auto-insert of a recognised image that cannot be loaded says so too.
    g_autoInsertDiskA = 1;
    g_questions.clear();
    ui_disk_set_open(root(), true);
    ui_disk_on_select(ui_disk_child(root(), "Disks"));
    pick("short.msa");
    ASSERT_EQ(g_questions.size(), 1u);
    EXPECT_EQ(g_questions[0].compare(0, 14, "Cannot insert "), 0) << g_questions[0];
    EXPECT_EQ(g_driveA.Path(), work);
    host_select_backend(&g_headlessBackend);
}

TEST_F(UiDiskPage, EjectEmptiesTheDriveAndKeepsTheProtectionSetting) {
    g_autoInsertDiskA = 1;
    g_floppyAProtected = 1;
    open_folder({"Disks"});
    pick("DEMO.ST");
    ASSERT_TRUE(g_driveA.IsLoaded());
    ui_disk_on_command(IDC_DISK_EJECT);
    EXPECT_FALSE(g_driveA.IsLoaded());
    EXPECT_STREQ(g_driveAPath, "");
    EXPECT_FALSE(g_diskPage.protectEnabled);
    EXPECT_FALSE(g_diskPage.protectChecked);
    EXPECT_EQ(g_floppyAProtected, 1);
    EXPECT_FALSE(g_diskPage.diskShown);
    EXPECT_STREQ(ui_disk_text(IDC_DISK_IMAGE_NAME), "");
    ui_disk_on_destroy();
    ui_disk_on_create();
    EXPECT_FALSE(g_diskPage.protectEnabled);
    EXPECT_FALSE(g_diskPage.diskShown);
    EXPECT_EQ(std::string(g_selectedImage), disks() + "DEMO.ST") << "the line picked stays picked";
    EXPECT_FALSE(g_driveA.IsLoaded()) << "and is not inserted again";
}

TEST_F(UiDiskPage, CheckBoxesChangeTheirSettings) {
    ui_disk_on_create();
    EXPECT_FALSE(g_diskPage.autoInsertChecked);
    ui_disk_on_command(IDC_DISK_AUTO_INSERT);
    EXPECT_EQ(g_autoInsertDiskA, 1);
    ui_disk_on_command(IDC_DISK_AUTO_INSERT);
    EXPECT_EQ(g_autoInsertDiskA, 0);

    ui_disk_on_command(IDC_DISK_PROTECT);
    EXPECT_EQ(g_floppyAProtected, 0) << "disabled while the drive is empty";
    ASSERT_TRUE(g_driveA.Insert((disks() + "DEMO.ST").c_str()));
    std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", (disks() + "DEMO.ST").c_str());
    ui_disk_on_create();
    EXPECT_TRUE(g_diskPage.protectEnabled);
    EXPECT_TRUE(g_diskPage.diskShown);
    EXPECT_STREQ(ui_disk_text(IDC_DISK_IMAGE_NAME), "DEMO.ST");
    ui_disk_on_command(IDC_DISK_PROTECT);
    EXPECT_EQ(g_floppyAProtected, 1);
    ui_disk_on_command(IDC_DISK_PROTECT);
    EXPECT_EQ(g_floppyAProtected, 0);
}

TEST_F(UiDiskPage, CreationReopensTheStoredFolder) {
    struct Case {
        std::string directory;
        const char* selected;  // text of the item selected, null: none
        size_t lines;
    };
    const std::string base = s_root->path();
    const std::vector<Case> cases = {
        {base + "/Disks/", "Disks", 5},
        {base + "/Disks", "Disks", 5},  // no closing separator: still the last folder
        {base + "/dis/", "Disks", 5},   // each folder matched by its beginning, without regard to case
        {base + "/Disks/sUB/", "Sub", 0},
        {base + "/Disks/Missing/", nullptr, 0},  // the walk stops where nothing matches
        {base + "/", nullptr, 0},                // the root itself
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::snprintf(g_directory, sizeof g_directory, "%s", c.directory.c_str());
        ui_disk_on_create();
        if (c.selected) {
            ASSERT_GE(g_diskPage.selectedNode, 0) << c.directory;
            EXPECT_EQ(g_diskPage.tree[size_t(g_diskPage.selectedNode)].text, c.selected) << c.directory;
        } else if (c.directory == base + "/") {
            EXPECT_EQ(g_diskPage.selectedNode, root());
        } else {
            EXPECT_EQ(g_diskPage.selectedNode, -1) << c.directory;
        }
        EXPECT_EQ(g_diskPage.lines.size(), c.lines) << c.directory;
        ui_disk_on_destroy();
    }
    std::snprintf(g_directory, sizeof g_directory, "%s/Disks/Missing/", base.c_str());
    ui_disk_on_create();
    EXPECT_TRUE(g_diskPage.tree[size_t(root())].open) << "the folders on the way are opened";
    EXPECT_TRUE(g_diskPage.tree[size_t(ui_disk_child(root(), "Disks"))].open);

    if (!s_zipOk) return;
    std::snprintf(g_directory, sizeof g_directory, "%s/disks/games.zip/", base.c_str());
    ui_disk_on_create();
    ASSERT_GE(g_diskPage.selectedNode, 0);
    EXPECT_EQ(g_diskPage.tree[size_t(g_diskPage.selectedNode)].text, "GAMES.ZIP");
    EXPECT_EQ(g_diskPage.lines, (std::vector<std::string>{"a.msa", "c.DIM", "sub/d.st"}));
}

// The list shows what the folder holds now: read again at each showing and at
// a click on the list, the picked line staying picked.
TEST_F(UiDiskPage, TheListIsReadAgainWhenShownAndWhenClicked) {
    TempDir own;
    write_file(own.file("first.st"), s_small);
    write_file(own.file("second.st"), s_small);
    ui_disk_set_roots({own.path()});
    std::snprintf(g_directory, sizeof g_directory, "%s/", own.path().c_str());
    ui_disk_on_create();
    ASSERT_EQ(g_diskPage.lines, (std::vector<std::string>{"first.st", "second.st"}));
    pick("second.st");

    write_file(own.file("another.msa"), floppy_test::make_msa(s_small, SS_10_9));  // made outside the program
    std::filesystem::remove(own.file("first.st"));
    ui_disk_refresh_list();
    EXPECT_EQ(g_diskPage.lines, (std::vector<std::string>{"another.msa", "second.st"}));
    ASSERT_GE(g_diskPage.selectedLine, 0);
    EXPECT_EQ(g_diskPage.lines[size_t(g_diskPage.selectedLine)], "second.st") << "picked by its name";

    write_file(own.file("third.st"), s_small);
    ui_disk_on_destroy();
    ui_disk_on_create();
    EXPECT_EQ(g_diskPage.lines, (std::vector<std::string>{"another.msa", "second.st", "third.st"}));
}

// Between showings the tree keeps the folders the user opened, so it looks
// (and scrolls) as it was left.
TEST_F(UiDiskPage, TheTreeKeepsItsOpenFoldersBetweenShowings) {
    const int32_t other = open_folder({"Other"});
    ASSERT_GE(other, 0);
    ui_disk_set_open(ui_disk_child(root(), "Disks"), true);
    ui_disk_set_open(ui_disk_child(ui_disk_child(root(), "Disks"), "Sub"), true);  // empty: never shown open
    ui_disk_set_open(other, true);
    auto open_paths = [] {
        std::vector<std::string> out;
        for (size_t i = 0; i < g_diskPage.tree.size(); ++i)
            if (g_diskPage.tree[i].open) out.push_back(ui_disk_folder_path(int32_t(i)));
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = open_paths();
    ASSERT_EQ(before.size(), 3u);  // the root, Disks and Other
    ui_disk_on_destroy();
    ui_disk_on_create();
    EXPECT_EQ(open_paths(), before);
    ASSERT_GE(g_diskPage.selectedNode, 0);
    EXPECT_EQ(ui_disk_folder_path(g_diskPage.selectedNode), s_root->file("Other") + "/");
}

// With no stored folder to re-open, the page opens at the folder of the disk
// in drive A (an archive's disk: at the archive), else at the working folder.
TEST_F(UiDiskPage, WithoutAStoredFolderThePageOpensWhereDriveAsDiskLies) {
    struct Case {
        std::string disk;  // "": drive A empty
        std::string directory;
        std::string opened;
    };
    std::vector<Case> cases = {
        {disks() + "game.msa", "", disks()},
        {disks() + "game.msa", s_root->file("Gone") + "/", disks()},  // a stored folder that is not there
        {disks() + "game.msa", s_root->file("Other") + "/", s_root->file("Other") + "/"},  // one that is
        {"", "", disks() + "Sub/"},  // the working folder
    };
    if (s_zipOk) cases.push_back({disks() + "GAMES.ZIP/sub/d.st", "", disks() + "GAMES.ZIP/"});
    const scratch::WorkingDirectory inSub(disks() + "Sub");
    ASSERT_TRUE(inSub.ok());
    for (const Case& c : cases) {
        g_driveA.Eject();
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", c.disk.c_str());
        if (!c.disk.empty()) {
            ASSERT_TRUE(g_driveA.Insert(g_driveAPath)) << c.disk;
        }
        std::snprintf(g_directory, sizeof g_directory, "%s", c.directory.c_str());
        ui_disk_on_create();
        EXPECT_EQ(ui_disk_folder_path(g_diskPage.selectedNode), c.opened) << c.disk << " " << c.directory;
        EXPECT_EQ(std::string(g_directory), c.opened);
        EXPECT_FALSE(g_diskPage.lines.empty() && c.opened == disks());
        ui_disk_on_destroy();
    }
}

TEST_F(UiDiskPage, DefaultRootsReachATemporaryFolder) {
    ui_disk_set_roots({});
    const std::vector<std::string> roots = ui_disk_roots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.back(), "/");
    // The folder is reached from the file system's root when no folder on its
    // way is hidden (or is a link).
    std::error_code ec;
    const std::string real = std::filesystem::canonical(s_root->path(), ec).string();
    if (ec || real.find("/.") != std::string::npos) GTEST_SKIP() << "the temporary folder lies in a hidden folder";
    std::snprintf(g_directory, sizeof g_directory, "%s/Disks/", real.c_str());
    ui_disk_on_create();
    ASSERT_GE(g_diskPage.selectedNode, 0);
    EXPECT_EQ(g_diskPage.tree[size_t(g_diskPage.selectedNode)].text, "Disks");
    EXPECT_EQ(g_diskPage.lines.size(), 5u);
}

// The home folder is the first root, also when the page opens `/` down to a
// folder outside it, so it never lies out of sight below that folder's tree.
TEST_F(UiDiskPage, TheHomeFolderIsTheFirstRootWhereverThePageOpens) {
    const TempDir place;
    std::error_code ec;
    const std::string real = std::filesystem::canonical(s_root->path(), ec).string();
    const std::string home = std::filesystem::canonical(place.path(), ec).string() + "/Home";
    if (ec || (real + home).find("/.") != std::string::npos)
        GTEST_SKIP() << "the temporary folder lies in a hidden folder";
    std::filesystem::create_directories(home + "/Disks");
    write_file(home + "/Disks/mine.st", s_small);
    const scratch::EnvVar homeVar("HOME", home.c_str());
    ui_disk_set_roots({});
    ASSERT_EQ(ui_disk_roots(), (std::vector<std::string>{home, "/"}));

    struct Case {
        std::string directory;
        std::string root;  // the root it is reached from
        size_t lines;
    };
    const Case cases[] = {{home + "/Disks/", home, 1}, {real + "/Disks/", "/", 5}};
    for (const Case& c : cases) {
        ui_disk_set_roots({});
        std::snprintf(g_directory, sizeof g_directory, "%s", c.directory.c_str());
        ui_disk_on_create();
        std::vector<int32_t> roots;
        for (size_t i = 0; i < g_diskPage.tree.size(); ++i)
            if (g_diskPage.tree[i].parent < 0) roots.push_back(int32_t(i));
        EXPECT_EQ(texts(roots), (std::vector<std::string>{home, "/"})) << c.directory;
        ASSERT_GE(g_diskPage.selectedNode, 0) << c.directory;
        EXPECT_EQ(ui_disk_folder_path(g_diskPage.selectedNode), c.directory);
        int32_t top = g_diskPage.selectedNode;
        while (g_diskPage.tree[size_t(top)].parent >= 0) top = g_diskPage.tree[size_t(top)].parent;
        EXPECT_EQ(g_diskPage.tree[size_t(top)].text, c.root) << c.directory;
        EXPECT_EQ(g_diskPage.lines.size(), c.lines) << c.directory;
        ui_disk_on_destroy();
    }
    ui_disk_set_roots({});
}

TEST_F(UiDiskPage, FoldersTooDeepForTheSettingNeverOverrunIt) {
    const std::string name(200, 'n');
    const std::string deep = s_root->file("Other") + "/" + name + "/" + name + "/" + name;
    std::filesystem::create_directories(deep);
    write_file(deep + "/x.st", s_small);
    const int32_t shallow = open_folder({"Other", name.c_str(), name.c_str()});
    ASSERT_GE(shallow, 0);
    const std::string stored = g_directory;
    ui_disk_set_open(shallow, true);
    const int32_t last = ui_disk_child(shallow, name.c_str());
    ASSERT_GE(last, 0);
    ASSERT_GE(ui_disk_folder_path(last).size(), DISK_PATH_BYTES);
    ui_disk_on_select(last);
    EXPECT_EQ(std::string(g_directory), stored) << "a path that does not fit is not stored";
    EXPECT_TRUE(g_diskPage.lines.empty());
    ui_disk_set_open(last, true);
    EXPECT_FALSE(g_diskPage.tree[size_t(last)].hasButton) << "nor opened further";
    std::error_code ec;
    std::filesystem::remove_all(s_root->file("Other") + "/" + name, ec);
}

TEST_F(UiDiskPage, ResetButtonsResetTheMachineWarmAndCold) {
    ui_disk_on_create();
    const int32_t state = g_emulationState;
    // Reset vectors in RAM: stack 0x8000, program at 0x1000.
    ram_write_word(0, 0);
    ram_write_word(2, 0x8000);
    ram_write_word(4, 0);
    ram_write_word(6, 0x1000);
    ram_write_word(0x20000, 0xBEEF);
    g_cpu.pc = 0x4444;
    ui_disk_on_command(IDC_DISK_WARM_RESET);
    EXPECT_EQ(g_cpu.pc, 0x1000u);
    EXPECT_EQ(ram_read_word(0x20000), 0xBEEF) << "a warm reset keeps RAM";
    g_cpu.pc = 0x4444;
    ui_disk_on_command(IDC_DISK_COLD_RESET);
    EXPECT_EQ(g_cpu.pc, 0x1000u);
    EXPECT_EQ(ram_read_word(0x20000), 0) << "a cold reset clears RAM from address 8";
    EXPECT_EQ(g_emulationState, state) << "the machine stays in the pages";
}

// The page shown again (F12 from the running machine creates it anew) shows
// an image's information at once: the line picked last time, still picked,
// else the disk in drive A, its line picked when the folder lists it; nothing
// is inserted by that.
TEST_F(UiDiskPage, TheInformationShowsAgainWhenThePageShowsAgain) {
    const std::vector<int> info = {IDC_DISK_INFO_NAME,    IDC_DISK_INFO_SIZE,  IDC_DISK_INFO_FORMAT,
                                   IDC_DISK_INFO_TRACKS,  IDC_DISK_INFO_SECTORS, IDC_DISK_INFO_SIDES,
                                   IDC_DISK_INFO_COMPRESSION};
    const auto shown = [&info] {
        std::vector<std::string> out;
        for (int id : info) out.push_back(ui_disk_text(id));
        return out;
    };
    const auto show_again = [] {
        ui_disk_on_destroy();
        ui_disk_on_create();
    };
    open_folder({"Disks"});
    pick("game.msa");
    const std::vector<std::string> gameInfo = shown();
    ASSERT_EQ(gameInfo[2], "MSA Disk Image.");
    show_again();
    EXPECT_EQ(shown(), gameInfo) << "the line picked";
    ASSERT_GE(g_diskPage.selectedLine, 0);
    EXPECT_EQ(g_diskPage.lines[size_t(g_diskPage.selectedLine)], "game.msa");
    EXPECT_EQ(std::string(g_selectedImage), disks() + "game.msa");
    EXPECT_FALSE(g_driveA.IsLoaded()) << "nothing inserted";

    // Drive A's disk, when nothing picked is listed: its line in the folder shown...
    pick("DEMO.ST");
    const std::vector<std::string> demoInfo = shown();
    ui_disk_on_command(IDC_DISK_INSERT);
    ASSERT_TRUE(g_driveA.IsLoaded());
    g_selectedImage[0] = 0;
    show_again();
    EXPECT_EQ(shown(), demoInfo);
    ASSERT_GE(g_diskPage.selectedLine, 0);
    EXPECT_EQ(g_diskPage.lines[size_t(g_diskPage.selectedLine)], "DEMO.ST");
    // ...or, in another folder, its information alone.
    std::snprintf(g_directory, sizeof g_directory, "%s/Disks/Sub/", s_root->path().c_str());
    show_again();
    EXPECT_EQ(shown(), demoInfo);
    EXPECT_EQ(g_diskPage.selectedLine, -1);
    EXPECT_STREQ(g_selectedImage, "") << "Insert has nothing picked";
    // An empty drive and nothing picked: an empty block.
    g_driveA.Eject();
    show_again();
    for (int id : info) EXPECT_STREQ(ui_disk_text(id), "") << id;
}

// Compression is the share of the full disk that the bytes stored take: a
// deflated member's compressed bytes, a stored member's and a plain file's all.
TEST_F(UiDiskPage, ADeflatedMemberShowsTheShareItsCompressedBytesTake) {
    TempDir own;
    Bytes disk = s_small;  // 10 tracks of 9 sectors, one side: 46,080 bytes
    std::fill(disk.begin() + 512, disk.end(), 0);
    const Bytes deflated = floppy_test::zlib_deflate(disk, 6);
    ASSERT_LT(deflated.size(), disk.size() / 10);
    write_file(own.file("disks.zip"), floppy_test::make_archive({{"packed.st", disk, true, false},
                                                                 {"stored.st", disk, false, false}}));
    write_file(own.file("plain.st"), disk);
    ui_disk_set_roots({own.path()});
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.02f%%", double(float(double(deflated.size()) * 100.0 / 46080.0)));
    struct Case {
        const char* folder;
        const char* line;
        std::string compression;
    };
    const Case cases[] = {
        {"disks.zip/", "packed.st", expected},
        {"disks.zip/", "stored.st", "100.00%"},
        {"", "plain.st", "100.00%"},
    };
    for (const Case& c : cases) {
        std::snprintf(g_directory, sizeof g_directory, "%s/%s", own.path().c_str(), c.folder);
        ui_disk_on_create();
        pick(c.line);
        EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_COMPRESSION), c.compression.c_str()) << c.line;
        EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_SIZE), "45KB") << c.line << ": the disk's own size";
        ui_disk_on_destroy();
    }
}

// A click on a line puts its disk in drive A (auto-insert on) whenever that
// disk is not there, the line still selected after an Eject included. A click
// on the line of the disk in drive A reads nothing again: what a program wrote
// to it stays, and nothing is asked.
TEST_F(UiDiskPage, AClickPutsADiskNotInDriveAThereAndLeavesTheOneThatIs) {
    HostBackend box = g_headlessBackend;
    box.message_box = page_box;
    host_select_backend(&box);
    g_questions.clear();
    g_pageAnswer = IDNO;
    g_autoInsertDiskA = 1;
    open_folder({"Disks"});
    pick("DEMO.ST");
    ASSERT_EQ(g_driveA.Path(), disks() + "DEMO.ST");
    ui_disk_on_command(IDC_DISK_EJECT);
    ASSERT_FALSE(g_driveA.IsLoaded());
    ASSERT_EQ(g_diskPage.selectedLine, line_of("DEMO.ST")) << "the ejected disk's line stays selected";
    pick("DEMO.ST");
    ASSERT_TRUE(g_driveA.IsLoaded()) << "the same click puts it back";
    EXPECT_EQ(g_driveA.Path(), disks() + "DEMO.ST");
    EXPECT_EQ(std::string(g_driveAPath), disks() + "DEMO.ST");
    EXPECT_TRUE(g_diskPage.diskShown);

    ram_write_byte(0x3000, 0x5A);
    ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    const struct {
        const char* what;
        const char* before;  // a line picked first with auto-insert off, or none
    } cases[] = {{"its line, the one selected", nullptr}, {"its line, after another was picked", "game.msa"}};
    for (const auto& c : cases) {
        if (c.before) {
            g_autoInsertDiskA = 0;
            pick(c.before);
            g_autoInsertDiskA = 1;
        }
        pick("DEMO.ST");
        EXPECT_TRUE(g_questions.empty()) << c.what << ": " << g_questions.front();
        EXPECT_TRUE(g_driveA.IsModified()) << c.what << ": not read again";
        ASSERT_TRUE(g_driveA.ReadSector(0, 0, 1));
        EXPECT_EQ(g_driveA.SectorData()[0], 0x5A) << c.what;
        EXPECT_EQ(g_diskPage.selectedLine, line_of("DEMO.ST")) << c.what;
        EXPECT_STREQ(ui_disk_text(IDC_DISK_INFO_NAME), "DEMO.ST") << c.what;
    }
    // Another disk asks about the changed one first.
    pick("game.msa");
    EXPECT_EQ(g_questions.size(), 1u);
    EXPECT_EQ(g_driveA.Path(), disks() + "game.msa");
    host_select_backend(&g_headlessBackend);
}

// With no folder stored (the page's first opening), the page opens at drive
// A's folder, else the working folder, where that lies in the first root (the
// home folder); under a later root it opens the first root itself, so the
// home folder is what the page first shows.
TEST_F(UiDiskPage, TheFirstOpeningShowsTheFirstRootUnlessDriveAsFolderLiesInIt) {
    TempDir home;
    std::filesystem::create_directories(home.file("Mine"));
    write_file(home.file("top.st"), s_small);
    write_file(home.file("Mine/mine.st"), s_small);
    ui_disk_set_roots({home.path(), s_root->path()});
    const std::string top = home.path() + "/", mine = home.file("Mine") + "/";
    struct Case {
        std::string disk;     // "": drive A empty
        std::string working;  // the working folder
        std::string opened;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {home.file("Mine/mine.st"), disks() + "Sub", mine, {"mine.st"}},
        {disks() + "DEMO.ST", mine, top, {"top.st"}},
        {"", disks() + "Sub", top, {"top.st"}},
        {"", home.file("Mine"), mine, {"mine.st"}},
    };
    for (const Case& c : cases) {
        const scratch::WorkingDirectory in(c.working);
        ASSERT_TRUE(in.ok());
        g_driveA.Eject();
        std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", c.disk.c_str());
        if (!c.disk.empty()) {
            ASSERT_TRUE(g_driveA.Insert(g_driveAPath)) << c.disk;
        }
        g_directory[0] = 0;
        ui_disk_on_create();
        EXPECT_EQ(ui_disk_folder_path(g_diskPage.selectedNode), c.opened) << c.disk << " in " << c.working;
        EXPECT_EQ(std::string(g_directory), c.opened);
        EXPECT_EQ(g_diskPage.lines, c.lines) << c.disk << " in " << c.working;
        ui_disk_on_destroy();
    }
}

// The page as the user meets it: drawn by Dear ImGui at 800x600 without a
// window, the pointer put on a control and the left button pressed and let go.
class UiDiskPageView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine_init());
        box_ = g_headlessBackend;
        box_.message_box = page_box;
        host_select_backend(&box_);
        g_questions.clear();
        g_pageAnswer = IDNO;
        g_driveA.Eject();
        g_driveAPath[0] = 0;
        g_directory[0] = 0;
        g_autoInsertDiskA = 1;
        g_floppyAProtected = 0;
        headless_gui_begin();
        ui_disk_register_page();
    }
    void TearDown() override {
        win_show_page(-1);
        win_register_page(1, nullptr);
        ImGui::DestroyContext();
        ui_disk_set_roots({});
        g_driveA.Eject();
        g_driveAPath[0] = 0;
        g_directory[0] = 0;
        g_autoInsertDiskA = 1;
        host_select_backend(&g_headlessBackend);
    }

    static void frames(int n) {
        for (int i = 0; i < n; ++i) {
            ImGui::NewFrame();
            gui_menu_draw();
            ImGui::Render();
        }
    }
    // The page created anew, whatever page an earlier test left shown.
    static void show_page() {
        win_show_page(-1);
        win_show_page(1);
        frames(3);
    }
    static void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frames(2);
        io.MouseDown[0] = true;
        frames(2);
        io.MouseDown[0] = false;
        frames(2);
    }
    // A place of the page in its dialog units, on the screen.
    static ImVec2 at(int x, int y) {
        return ImVec2(float((x * 6 + 2) / 4), float(PAGE_TOP + (y * 13 + 4) / 8));
    }
    static float line_height() { return gui_font_size(GUI_FONT_PAGE) + 2 * ImGui::GetStyle().CellPadding.y; }
    // The middle of the image list's line `line`, below the list's header.
    static ImVec2 list_line(int line) {
        const ImVec2 top = at(255, 25);
        return ImVec2(top.x + 40, top.y + line_height() * (float(line) + 1.5f));
    }
    static ImVec2 eject_button() {
        const ImVec2 a = at(490, 15), b = at(520, 25);
        return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
    }
    // The tree's area, inside its frame's padding.
    static ImVec2 tree_top() {
        const ImVec2 top = at(5, 25);
        return ImVec2(top.x + ImGui::GetStyle().WindowPadding.x + 60, top.y + ImGui::GetStyle().WindowPadding.y);
    }
    static float tree_height() { return at(5, 295).y - at(5, 25).y; }

    HostBackend box_{};
};

// Click, Eject, the same click: the disk is back in drive A; a click on the
// disk in drive A reads nothing again.
TEST_F(UiDiskPageView, TheSameClickAfterAnEjectPutsTheDiskBack) {
    TempDir own;
    const std::string disk = own.file("MYDISK.st");
    write_file(disk, floppy_test::make_sector_image(SS_10_9, 3));
    ui_disk_set_roots({own.path()});
    std::snprintf(g_directory, sizeof g_directory, "%s/", own.path().c_str());
    show_page();
    ASSERT_EQ(g_diskPage.lines, (std::vector<std::string>{"MYDISK.st"}));
    click(list_line(0));
    ASSERT_EQ(g_driveA.Path(), disk) << "the click on the line inserts it";
    click(eject_button());
    ASSERT_FALSE(g_driveA.IsLoaded());
    ASSERT_EQ(g_diskPage.selectedLine, 0);
    click(list_line(0));
    ASSERT_TRUE(g_driveA.IsLoaded()) << "the same click after the Eject";
    EXPECT_EQ(g_driveA.Path(), disk);
    EXPECT_TRUE(g_diskPage.diskShown);

    ram_write_byte(0x3000, 0x5A);
    ASSERT_TRUE(g_driveA.WriteSector(0, 0, 1, 0x3000));
    click(list_line(0));
    EXPECT_TRUE(g_questions.empty()) << g_questions.front();
    EXPECT_TRUE(g_driveA.IsModified()) << "not read again";
    EXPECT_EQ(g_driveA.Path(), disk);
}

// The first opening shows the tree from its top, the home folder (the first
// root) on its first line, however far below it drive A's folder lies; a
// later opening at a folder not shown last brings that folder into sight.
TEST_F(UiDiskPageView, TheFirstOpeningShowsTheHomeFolderOnTheTreesFirstLine) {
    TempDir home, other;
    for (int i = 0; i < 60; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "f%02d", i);
        std::filesystem::create_directories(home.file(name));
    }
    const std::string disk = home.file("f30/deep.st");
    write_file(disk, floppy_test::make_sector_image(SS_10_9, 4));
    ui_disk_set_roots({home.path(), other.path()});
    std::snprintf(g_driveAPath, sizeof g_driveAPath, "%s", disk.c_str());
    ASSERT_TRUE(g_driveA.Insert(g_driveAPath));
    show_page();
    const int32_t homeRoot = ui_disk_child(-1, home.path().c_str());
    const int32_t deep = ui_disk_child(homeRoot, "f30");
    ASSERT_EQ(g_diskPage.selectedNode, deep) << "drive A's folder, in the home folder";
    const float row = gui_font_size(GUI_FONT_PAGE);
    click(ImVec2(tree_top().x, tree_top().y + row / 2));
    EXPECT_EQ(g_diskPage.selectedNode, homeRoot) << "the tree's first line is the home folder";

    std::snprintf(g_directory, sizeof g_directory, "%s/f30/", home.path().c_str());
    show_page();
    ASSERT_EQ(g_diskPage.selectedNode, deep);
    click(ImVec2(tree_top().x, at(5, 25).y + tree_height() * 0.3f));
    EXPECT_EQ(g_diskPage.selectedNode, deep) << "the folder stored is where the tree was scrolled to";
}

}  // namespace
