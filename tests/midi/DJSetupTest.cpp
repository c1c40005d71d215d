// Installing and saving the DJ software mapping files: backups, failures, full disk, alerts.
#include "midi/DJSetup.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace padloom {
namespace {

namespace fs = std::filesystem;

// Keeps each (title, text) pair in the order shown, so tests can count the alerts and inspect the
// latest one.
class RecordingAlerts final : public DJSetup::Alerts {
public:
    void show(const std::string& message, const std::string& text) override {
        shown.emplace_back(message, text);
    }
    std::vector<std::pair<std::string, std::string>> shown;
};

void writeFile(const fs::path& p, const std::string& text) {
    // Parent folders are created first, so any nested path can be written in one call.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary home and a mappings folder of small files whose contents say which copy they are.
class DJSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/padloom-djsetup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        home = root / "home";
        mappings = root / "Mappings";
        fs::create_directories(home);
        for (const char* f :
             {"virtualdj/Devices/Padloom.xml", "virtualdj/Mappers/Padloom.xml",
              "mixxx/Padloom.midi.xml", "mixxx/Padloom-scripts.js", "rekordbox/Padloom.midi.csv"}) {
            // Each shipped file's content names its own relative path, so reading an installed
            // file shows which source landed there.
            writeFile(mappings / f, std::string("ours: ") + f);
        }
    }
    // Removes home, the mappings and any other folders the tests created under root.
    void TearDown() override { fs::remove_all(root); }

    DJSetup::Environment env(std::vector<std::string> running = {}) const {
        // The running list is captured by value. The default empty list means no DJ program is
        // running, so installs are never blocked.
        return {mappings, [running] { return running; }};
    }

    fs::path root, home, mappings;
    RecordingAlerts alerts;
};

TEST_F(DJSetupTest, FirstInstallBacksUpTheUsersFileAndLaterInstallsKeepThatBackup) {
    const auto target = DJSetup::rekordbox(home);
    const auto folder = home / "Library/Application Support/Pioneer/rekordbox6/MidiMappings";
    writeFile(folder / "Padloom.midi.csv", "the user's own");

    // First install: the user's file is moved to .before-padloom, and the success text gains a
    // sentence naming that backup.
    DJSetup::install(target, alerts, env());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].first, "rekordbox is set up");
    EXPECT_EQ(alerts.shown[0].second, target.finish + "\n\nYour own Padloom.midi.csv was kept as " +
                                          (folder / "Padloom.midi.csv.before-padloom").string() + ".");
    EXPECT_EQ(readFile(folder / "Padloom.midi.csv"), "ours: rekordbox/Padloom.midi.csv");
    EXPECT_EQ(readFile(folder / "Padloom.midi.csv.before-padloom"), "the user's own");

    // New shipped content lets the test tell the second install's copy apart from the first.
    writeFile(mappings / "rekordbox/Padloom.midi.csv", "ours, version 2");
    DJSetup::install(target, alerts, env());
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].first, "rekordbox is set up");
    EXPECT_EQ(readFile(folder / "Padloom.midi.csv"), "ours, version 2");
    // The second install leaves the first backup untouched.
    EXPECT_EQ(readFile(folder / "Padloom.midi.csv.before-padloom"), "the user's own");
}

// A copy that fails leaves the file that was there, whether the user's own or ours with the
// user's edits, and no temporary file behind.
TEST_F(DJSetupTest, AFailingCopyLeavesTheInstalledFileInPlace) {
    const auto target = DJSetup::rekordbox(home);
    const auto folder = home / "Library/Application Support/Pioneer/rekordbox6/MidiMappings";
    writeFile(folder / "Padloom.midi.csv", "the user's own");
    DJSetup::install(target, alerts, env());
    // Stands for a user editing the installed file after the first install.
    writeFile(folder / "Padloom.midi.csv", "ours, with the user's edits");

    fs::remove(mappings / "rekordbox" / "Padloom.midi.csv"); // the copy cannot be read now
    DJSetup::install(target, alerts, env());
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].first, "Couldn't set up rekordbox");
    // The error text must not mention a name containing ".padloom-".
    EXPECT_EQ(alerts.shown[1].second.find(".padloom-"), std::string::npos) << alerts.shown[1].second;
    EXPECT_EQ(readFile(folder / "Padloom.midi.csv"), "ours, with the user's edits");
    EXPECT_EQ(readFile(folder / "Padloom.midi.csv.before-padloom"), "the user's own");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Besides the file and its backup, the only entry is the hidden .padloom file that the first,
    // successful install left.
    EXPECT_EQ(names, (std::vector<std::string>{".Padloom.midi.csv.padloom", "Padloom.midi.csv",
                                               "Padloom.midi.csv.before-padloom"}));
}

// A file we installed and the user edited since is kept as a further backup; an untouched
// one is simply replaced, and the user's original backup is never overwritten.
TEST_F(DJSetupTest, EditsToAnInstalledFileAreKeptAsAFurtherBackup) {
    const auto target = DJSetup::mixxx(home);
    const auto folder = home / ".mixxx" / "controllers";
    writeFile(folder / "Padloom.midi.xml", "the user's own");
    DJSetup::install(target, alerts, env());
    EXPECT_EQ(readFile(folder / "Padloom.midi.xml.before-padloom"), "the user's own");

    // The installed mapping is edited, and the shipped one changes, before the reinstall.
    writeFile(folder / "Padloom.midi.xml", "ours, tuned by the user");
    writeFile(mappings / "mixxx/Padloom.midi.xml", "ours, version 2");
    DJSetup::install(target, alerts, env());
    EXPECT_EQ(readFile(folder / "Padloom.midi.xml"), "ours, version 2");
    EXPECT_EQ(readFile(folder / "Padloom.midi.xml.before-padloom"), "the user's own");
    // .before-padloom is already taken by the user's original, so the edited copy gets the suffix
    // -2.
    EXPECT_EQ(readFile(folder / "Padloom.midi.xml.before-padloom-2"), "ours, tuned by the user");
    // The script was never edited: replaced without a backup of its own.
    EXPECT_FALSE(fs::exists(folder / "Padloom-scripts.js.before-padloom"));

    // Untouched since: replaced, no new backup.
    writeFile(mappings / "mixxx/Padloom.midi.xml", "ours, version 3");
    DJSetup::install(target, alerts, env());
    EXPECT_EQ(readFile(folder / "Padloom.midi.xml"), "ours, version 3");
    // The file was not edited since the last install, so it is simply replaced and no -3 appears.
    EXPECT_FALSE(fs::exists(folder / "Padloom.midi.xml.before-padloom-3"));

    // Edited again: the next free number.
    writeFile(folder / "Padloom.midi.xml", "tuned again");
    DJSetup::install(target, alerts, env());
    // The -2 backup survives, and the new edit takes -3, the next free number.
    EXPECT_EQ(readFile(folder / "Padloom.midi.xml.before-padloom-2"), "ours, tuned by the user");
    EXPECT_EQ(readFile(folder / "Padloom.midi.xml.before-padloom-3"), "tuned again");
    for (const auto& shown : alerts.shown) EXPECT_EQ(shown.first, "Mixxx is set up");
}

// The installed file can be read by everyone, as the shipped one, not only by its owner as a
// temporary file would be.
TEST_F(DJSetupTest, TheInstalledFileKeepsTheShippedFilesPermissions) {
    fs::permissions(mappings / "rekordbox/Padloom.midi.csv", fs::perms(0644));
    // copy is called directly, skipping install's checks and alerts; it returns the installed
    // files and any backups.
    const auto installed = DJSetup::copy(DJSetup::rekordbox(home).copies, mappings);
    ASSERT_EQ(installed.files.size(), 1u);
    // Masking with fs::perms::all compares only the permission bits, ignoring set-id and sticky
    // bits.
    EXPECT_EQ(fs::status(installed.files[0]).permissions() & fs::perms::all, fs::perms(0644));
}

TEST_F(DJSetupTest, MissingFoldersAreCreatedAndCopyReportsWhatItInstalled) {
    const auto target = DJSetup::mixxx(home);
    const auto folder = home / ".mixxx" / "controllers";
    ASSERT_FALSE(fs::exists(home / ".mixxx"));

    const auto installed = DJSetup::copy(target.copies, mappings);
    EXPECT_EQ(installed.files,
              (std::vector<fs::path>{folder / "Padloom.midi.xml", folder / "Padloom-scripts.js"}));
    EXPECT_TRUE(installed.backups.empty());
    EXPECT_EQ(readFile(folder / "Padloom-scripts.js"), "ours: mixxx/Padloom-scripts.js");
    // Nothing was replaced, so there is nothing to back up.
    EXPECT_FALSE(fs::exists(folder / "Padloom.midi.xml.before-padloom"));
}

TEST_F(DJSetupTest, VirtualDJGoesToTheFolderThatExists) {
    const auto library = home / "Library/Application Support/VirtualDJ";
    const auto documents = home / "Documents/VirtualDJ";

    // When neither folder exists, the Library folder is chosen. Documents is chosen only when it
    // is the sole one present. copies[0] is Devices and copies[1] is Mappers.
    EXPECT_EQ(DJSetup::virtualDJ(home).copies.at(0).to, library / "Devices") << "neither exists";
    fs::create_directories(documents);
    EXPECT_EQ(DJSetup::virtualDJ(home).copies.at(0).to, documents / "Devices") << "only Documents";
    EXPECT_EQ(DJSetup::virtualDJ(home).copies.at(1).to, documents / "Mappers");
    fs::create_directories(library);
    EXPECT_EQ(DJSetup::virtualDJ(home).copies.at(0).to, library / "Devices") << "both";

    fs::remove_all(home / "Library");
    fs::remove_all(home / "Documents");
    // With both folders gone, install creates the Library paths itself.
    DJSetup::install(DJSetup::virtualDJ(home), alerts, env());
    EXPECT_EQ(readFile(library / "Mappers" / "Padloom.xml"), "ours: virtualdj/Mappers/Padloom.xml");
    EXPECT_EQ(readFile(library / "Devices" / "Padloom.xml"), "ours: virtualdj/Devices/Padloom.xml");
}

TEST_F(DJSetupTest, ARunningProgramBlocksTheSetupAndNothingIsCopied) {
    struct Case {
        DJSetup::Target target;
        const char* process;
        bool blocks;
    } cases[] = {
        {DJSetup::mixxx(home), "mixxx-beta", true},
        {DJSetup::mixxx(home), "Mixxx", true},
        {DJSetup::mixxx(home), "mixx", false},
        {DJSetup::rekordbox(home), "rekordbox7", true},
        {DJSetup::rekordbox(home), "rekordbox.exe", true},
        {DJSetup::virtualDJ(home), "VirtualDJ", true},
        {DJSetup::virtualDJ(home), "mixxx", false},
    };
    for (const auto& c : cases) {
        // home and the alerts are reset for each case, so one case's copies or alerts cannot
        // affect the next.
        fs::remove_all(home);
        fs::create_directories(home);
        alerts.shown.clear();
        // "bash" runs in every case and never blocks. In these cases, "mixxx-beta", "Mixxx",
        // "rekordbox7" and "rekordbox.exe" block, while "mixx" does not.
        DJSetup::install(c.target, alerts, env({"bash", c.process}));
        ASSERT_EQ(alerts.shown.size(), 1u) << c.process;
        if (c.blocks) {
            const auto& name = c.target.name;
            EXPECT_EQ(alerts.shown[0].first, "Quit " + name + " first") << c.process;
            EXPECT_EQ(alerts.shown[0].second,
                      name +
                          " rewrites its controller files when it quits, so it would undo "
                          "this. Quit " +
                          name + " (Ctrl+Q), then choose this again.");
            // The first destination folder does not exist, so a blocked setup created nothing at
            // all.
            EXPECT_FALSE(fs::exists(c.target.copies.front().to))
                << "copied while " << c.process << " runs";
        } else {
            EXPECT_EQ(alerts.shown[0].first, c.target.name + " is set up") << c.process;
        }
    }
}

// Both files or neither: a mapping without its script (or the reverse) would not work.
TEST_F(DJSetupTest, AFailingSecondCopyInstallsNeitherAndNamesTheError) {
    // Without the script, the mapping copy must not be left installed on its own.
    fs::remove(mappings / "mixxx" / "Padloom-scripts.js");
    const auto target = DJSetup::mixxx(home);
    writeFile(home / ".mixxx/controllers/Padloom.midi.xml", "the user's own");
    DJSetup::install(target, alerts, env());

    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].first, "Couldn't set up Mixxx");
    EXPECT_NE(alerts.shown[0].second.find("No such file or directory"), std::string::npos)
        << alerts.shown[0].second;
    EXPECT_NE(alerts.shown[0].second.find("Padloom-scripts.js"), std::string::npos)
        << alerts.shown[0].second;
    EXPECT_EQ(readFile(home / ".mixxx/controllers/Padloom.midi.xml"), "the user's own");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home / ".mixxx/controllers"))
        names.push_back(e.path().filename().string());
    // Only the user's file remains: no backup and no hidden file, and the mapping is left as the
    // user had it.
    EXPECT_EQ(names, (std::vector<std::string>{"Padloom.midi.xml"}));
}

// The success alert says where the user's replaced files went; a reinstall over our own
// untouched files moves nothing aside and says nothing of backups.
TEST_F(DJSetupTest, TheSuccessAlertNamesWhereTheUsersFilesWent) {
    const auto target = DJSetup::mixxx(home);
    const auto folder = home / ".mixxx" / "controllers";
    writeFile(folder / "Padloom.midi.xml", "the user's own");
    DJSetup::install(target, alerts, env());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].first, "Mixxx is set up");
    EXPECT_EQ(alerts.shown[0].second,
              target.finish + "\n\nYour own Padloom.midi.xml was kept as " +
                  (folder / "Padloom.midi.xml.before-padloom").string() + ".");

    DJSetup::install(target, alerts, env());
    ASSERT_EQ(alerts.shown.size(), 2u);
    // The reinstall replaced only untouched files of our own, so the text is the finish text
    // alone.
    EXPECT_EQ(alerts.shown[1].second, target.finish);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // One hidden .padloom file sits next to each installed file. There is only one backup, because
    // the script had no user file to replace.
    EXPECT_EQ(names, (std::vector<std::string>{".Padloom-scripts.js.padloom", ".Padloom.midi.xml.padloom",
                                               "Padloom-scripts.js", "Padloom.midi.xml",
                                               "Padloom.midi.xml.before-padloom"}));
}

// On a real disk that fills up part-way: the mapping fits, its script does not.
class DJSetupFullDiskTest : public DJSetupTest {
protected:
    static constexpr std::size_t kPage = 4096;
    void SetUp() override {
        DJSetupTest::SetUp();
        std::string why;
        // A 64-page disk. If mount fails, `why` explains it and the test is skipped rather than
        // failed.
        disk = test::SmallDisk::mount(64 * kPage, why);
        if (!disk) GTEST_SKIP() << why;
        // home moves onto the small disk; the home that the base SetUp made under root stays
        // unused.
        home = disk->root() / "home";
        fs::create_directories(home / ".mixxx" / "controllers");
        // Files of whole pages, so the room left decides exactly which fits.
        writeFile(mappings / "mixxx/Padloom.midi.xml", std::string(2 * kPage, 'x'));
        writeFile(mappings / "mixxx/Padloom-scripts.js", std::string(8 * kPage, 'j'));
    }
    std::optional<test::SmallDisk> disk;
};

TEST_F(DJSetupFullDiskTest, NothingChangesAndTheAlertSaysTheDiskIsFull) {
    const auto folder = home / ".mixxx" / "controllers";
    writeFile(folder / "Padloom.midi.xml", "the user's own mapping");
    writeFile(folder / "Padloom-scripts.js", "the user's own script");
    // Room for the mapping (and the folder's own pages), not for the script as well.
    disk->fillLeaving(4 * kPage);

    // A second attempt checks that the failed first one left nothing behind that would change the
    // outcome.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        DJSetup::install(DJSetup::mixxx(home), alerts, env());
        ASSERT_EQ(alerts.shown.size(), static_cast<std::size_t>(attempt));
        EXPECT_EQ(alerts.shown.back().first, "Couldn't set up Mixxx");
        // The message begins with the destination folder, so the user knows which disk filled up.
        EXPECT_TRUE(alerts.shown.back().second.starts_with("The disk is full: " + folder.string()))
            << alerts.shown.back().second;
        // Neither file changed, no backup (empty or not), no temporary file: the second
        // attempt finds the folder as the first did.
        EXPECT_EQ(readFile(folder / "Padloom.midi.xml"), "the user's own mapping");
        EXPECT_EQ(readFile(folder / "Padloom-scripts.js"), "the user's own script");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Padloom-scripts.js", "Padloom.midi.xml"}));
    }

    // With room again, both are installed and both of the user's files kept whole.
    fs::remove(disk->root() / ".filler");
    // Removing the filler file gives the space back.
    DJSetup::install(DJSetup::mixxx(home), alerts, env());
    EXPECT_EQ(alerts.shown.back().first, "Mixxx is set up");
    EXPECT_EQ(readFile(folder / "Padloom.midi.xml.before-padloom"), "the user's own mapping");
    EXPECT_EQ(readFile(folder / "Padloom-scripts.js.before-padloom"), "the user's own script");
    EXPECT_EQ(readFile(folder / "Padloom-scripts.js"), std::string(8 * kPage, 'j'));
}

TEST_F(DJSetupTest, AFolderInTheWayIsReportedNotOverwrittenSilently) {
    // A plain file where the destination folder should be: creating the folder fails.
    writeFile(home / ".mixxx" / "controllers", "not a folder");
    // A plain file sits where the controllers folder should be, so creating the folder fails.
    DJSetup::install(DJSetup::mixxx(home), alerts, env());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].first, "Couldn't set up Mixxx");
    // The file in the way keeps its content.
    EXPECT_EQ(readFile(home / ".mixxx" / "controllers"), "not a folder");
}

TEST_F(DJSetupTest, MissingMappingsFolderGivesItsAlert) {
    for (const auto& missing :
         {std::optional<fs::path>(), std::optional<fs::path>(root / "nowhere")}) {
        alerts.shown.clear();
        // An absent folder and a folder that does not exist both give the same alert.
        DJSetup::install(DJSetup::rekordbox(home), alerts,
                         {missing, [] { return std::vector<std::string>{}; }});
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].first, "The mapping files are missing");
        EXPECT_EQ(alerts.shown[0].second,
                  "This copy of Padloom has no mapping files inside. Download Padloom again.");
    }
    // The Library folder was never created, so the check happens before any copy.
    EXPECT_FALSE(fs::exists(home / "Library"));
}

TEST_F(DJSetupTest, RunningProcessesComeFromCommFilesOfNumericEntries) {
    const auto proc = root / "proc";
    writeFile(proc / "1" / "comm", "systemd\n");
    writeFile(proc / "4242" / "comm", "mixxx\n");
    writeFile(proc / "self" / "comm", "not a process entry\n");
    fs::create_directories(proc / "77"); // ended while we looked: no comm
    // Only numeric entries with a comm file count: "self" is skipped, "77" has no comm, and the
    // trailing newline is stripped.
    auto names = DJSetup::runningProcesses(proc);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mixxx", "systemd"}));
    // A missing process root gives an empty list rather than an error.
    EXPECT_TRUE(DJSetup::runningProcesses(root / "no-proc").empty());
}

TEST_F(DJSetupTest, MappingsFolderIsFoundNextToTheProgramOrInTheSourceTree) {
    const auto prefix = root / "prefix";
    const auto installed = prefix / "share" / "padloom" / "Mappings";
    const auto tree = root / "tree";
    fs::create_directories(tree / "resources" / "Mappings");
    // With no installed folder, the source tree's resources/Mappings is used.
    EXPECT_EQ(DJSetup::mappings(prefix / "bin" / "padloom", tree), tree / "resources" / "Mappings");
    fs::create_directories(installed);
    // Once prefix/share/padloom/Mappings exists next to bin, it takes precedence over the tree.
    EXPECT_EQ(DJSetup::mappings(prefix / "bin" / "padloom", tree), installed);
    EXPECT_EQ(DJSetup::mappings(root / "elsewhere" / "padloom", root / "no-tree"), std::nullopt);
    // Empty paths give nullopt.
    EXPECT_EQ(DJSetup::mappings({}, {}), std::nullopt);
}

// Only Mixxx runs on Linux: it is set up in place; rekordbox and VirtualDJ are submenus that
// save their files where the user chooses, never into a Mac's Library folder.
TEST(DJSetupTargetsTest, MenuSetsUpMixxxAndOffersTheOthersFilesToSave) {
    std::vector<std::string> items;
    std::vector<bool> here;
    for (const auto& t : DJSetup::menuTargets()) {
        items.push_back(DJSetup::menuItem(t));
        here.push_back(t.runsHere);
        // A target has text in elsewhere exactly when it does not run here.
        EXPECT_EQ(t.elsewhere.empty(), t.runsHere) << t.name;
    }
    // Only the target that runs here is shown as a "Set Up" item; the others appear under their
    // plain names.
    EXPECT_EQ(items, (std::vector<std::string>{"rekordbox", "Set Up Mixxx…", "VirtualDJ"}));
    EXPECT_EQ(here, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(DJSetup::kMenuTitle, "DJ Software");
    EXPECT_EQ(DJSetup::kGuidesItem, "Guides for Other DJ Apps…");
    EXPECT_EQ(DJSetup::kSaveItem, "Save the mapping file…");
    // Mixxx 2.3 and 2.4 on Linux keep their controllers under Options › Preferences.
    EXPECT_NE(DJSetup::mixxx("/home/someone").finish.find("Options › Preferences › Controllers"),
              std::string::npos);
}

TEST_F(DJSetupTest, SavingAMappingPutsItsFilesInTheChosenFolderAndSaysWhereTheyGo) {
    struct Case {
        DJSetup::Target target;
        std::vector<std::string> files; // relative to the chosen folder
    };
    const Case cases[] = {
        {DJSetup::rekordbox(home), {"Padloom.midi.csv"}},
        // Two files of one name: a folder each, named as the folders they go to.
        {DJSetup::virtualDJ(home), {"Devices/Padloom.xml", "Mappers/Padloom.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.name);
        // Each target gets its own chosen folder, named after the target, so rekordbox's folder
        // can be reused below.
        const auto chosen = root / ("chosen-" + c.target.name);
        fs::create_directories(chosen);
        alerts.shown.clear();
        DJSetup::saveTo(c.target, chosen, alerts, env());
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].first, "The " + c.target.name + " mapping is saved");
        EXPECT_NE(alerts.shown[0].second.find(chosen.string()), std::string::npos);
        EXPECT_NE(alerts.shown[0].second.find(c.target.elsewhere), std::string::npos);
        for (std::size_t k = 0; k < c.files.size(); ++k)
            EXPECT_EQ(readFile(chosen / c.files[k]), "ours: " + c.target.copies[k].from);
        // Nothing went into the Mac folders under the home folder.
        EXPECT_FALSE(fs::exists(home / "Library"));
        EXPECT_FALSE(fs::exists(home / "Documents"));
    }

    // A file of the same name in the chosen folder is kept, and the alert says where.
    const auto chosen = root / "chosen-rekordbox";
    writeFile(chosen / "Padloom.midi.csv", "an older copy");
    alerts.shown.clear();
    DJSetup::saveTo(DJSetup::rekordbox(home), chosen, alerts, env());
    EXPECT_EQ(readFile(chosen / "Padloom.midi.csv.before-padloom"), "an older copy");
    EXPECT_NE(alerts.shown.at(0).second.find("Padloom.midi.csv.before-padloom"), std::string::npos);

    // A folder that cannot be written says so.
    writeFile(root / "a file", "x");
    alerts.shown.clear();
    // The parent of this path is a plain file, so the folder cannot be created.
    DJSetup::saveTo(DJSetup::rekordbox(home), root / "a file" / "below", alerts, env());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].first, "Couldn't save the rekordbox mapping");
}

TEST_F(DJSetupTest, TheGuidesSayWhereTheMappingFilesAre) {
    DJSetup::showGuides(mappings, alerts);
    // Without a folder, the guides show the missing-files alert instead.
    DJSetup::showGuides(std::nullopt, alerts);
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[0].first, "Mapping files for DJ programs");
    EXPECT_TRUE(alerts.shown[0].second.starts_with("They are in " + mappings.string() + ":"))
        << alerts.shown[0].second;
    EXPECT_EQ(alerts.shown[1].first, "The mapping files are missing");
}

TEST(DJSetupTargetsTest, ShippedMappingsHoldEveryFileATargetInstalls) {
    // With no arguments, the folder comes from the build being tested, so this checks the files
    // actually shipped.
    const auto folder = DJSetup::mappings();
    ASSERT_TRUE(folder.has_value());
    ASSERT_EQ(DJSetup::guidesFolder(), folder);
    const fs::path home = "/home/someone";
    for (const auto& t :
         {DJSetup::virtualDJ(home), DJSetup::mixxx(home), DJSetup::rekordbox(home)}) {
        for (const auto& c : t.copies) {
            EXPECT_TRUE(fs::is_regular_file(*folder / c.from)) << c.from;
            // Every destination lies under the given home.
            EXPECT_TRUE(c.to.string().starts_with(home.string())) << c.to;
        }
    }
    EXPECT_EQ(DJSetup::mixxx(home).copies.at(0).to, home / ".mixxx" / "controllers");
}

TEST(DJSetupTargetsTest, MixxxAndRekordboxTargetsAreKeptAcrossCalls) {
    // Equal addresses show that the no-argument forms return the same object on each call.
    EXPECT_EQ(&DJSetup::mixxx(), &DJSetup::mixxx());
    EXPECT_EQ(&DJSetup::rekordbox(), &DJSetup::rekordbox());
    // That kept target is built for DJSetup::home().
    EXPECT_EQ(DJSetup::mixxx().copies.at(0).to, DJSetup::home() / ".mixxx" / "controllers");
}

} // namespace
} // namespace padloom
