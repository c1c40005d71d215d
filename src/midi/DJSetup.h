#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Installs our mapping files into VirtualDJ, Mixxx and rekordbox, backing up the user's own
/// files of the same name first. Everything runs synchronously and reports through modal
/// alerts. main thread only
namespace padloom::DJSetup {

/// One file to install.
struct Copy {
    std::string from;         ///< path relative to the mappings folder
    std::filesystem::path to; ///< destination folder; the file keeps its own name there
};

/// One DJ program.
struct Target {
    std::string name;          ///< as shown to the user
    std::string processPrefix; ///< lower-case prefix of its process name, to see it running
    std::vector<Copy> copies;  ///< installed in this order
    std::string finish;        ///< what the user does next, shown after a successful setup
    /// Whether the program runs on Linux, so that its folders can be set up here; the others
    /// (no Linux version) are offered as files saved where the user chooses.
    bool runsHere = true;
    /// For a program that does not run here: where its files go on the computer that runs it.
    std::string elsewhere;
};

/// Where alerts go: a modal message box in the app, a recording double in tests.
class Alerts {
public:
    virtual ~Alerts() = default;
    /// Shows one alert with the single button "OK" and returns once it is dismissed.
    virtual void show(const std::string& message, const std::string& text) = 0;
};

/// Lists the names of the running programs.
using ProcessLister = std::function<std::vector<std::string>()>;

/// What an installation reads from the system; the defaults come from `environment()`.
struct Environment {
    std::optional<std::filesystem::path> mappings; ///< the mappings folder, if any
    ProcessLister processes;                       ///< the running programs
};

/// The extension appended to a replaced file's name for its backup.
inline constexpr std::string_view kBackupExtension = "before-padloom";
/// The title of the application's DJ software menu.
inline constexpr std::string_view kMenuTitle = "DJ Software";
/// The menu item that opens the mappings folder.
inline constexpr std::string_view kGuidesItem = "Guides for Other DJ Apps…";
/// The item, under a program that does not run here, that saves its mapping files.
inline constexpr std::string_view kSaveItem = "Save the mapping file…";

/// The mappings folder: <prefix>/share/padloom/Mappings next to the installed program, else
/// the source tree's resources/Mappings; none when neither exists.
std::optional<std::filesystem::path> mappings();
/// The same search from a given program path and source tree (empty: not searched).
std::optional<std::filesystem::path> mappings(const std::filesystem::path& executable,
                                              const std::filesystem::path& sourceTree);

/// The current user's home folder ($HOME, else the password database).
std::filesystem::path home();
/// The VirtualDJ target, built afresh: its folder depends on which one exists now.
Target virtualDJ();
/// The Mixxx target, built on first use and kept.
const Target& mixxx();
/// The rekordbox target, built on first use and kept.
const Target& rekordbox();
/// The three targets for a given home folder (what the functions above build).
Target virtualDJ(const std::filesystem::path& home);
Target mixxx(const std::filesystem::path& home);
Target rekordbox(const std::filesystem::path& home);
/// The targets in menu order: rekordbox, Mixxx, VirtualDJ.
std::vector<Target> menuTargets();
/// A target's menu item: "Set Up " + name + "…" for a program that runs here; for one that
/// does not, its name, a submenu holding `kSaveItem`.
std::string menuItem(const Target& target);

/// Names of the running processes, from <procRoot>/*/comm.
std::vector<std::string> runningProcesses(const std::filesystem::path& procRoot = "/proc");
/// The real system: `mappings()` and `runningProcesses()`.
Environment environment();

/// The whole installation with its alerts; copies nothing while the program runs.
void install(const Target& target, Alerts& alerts);
/// The same against a given environment.
void install(const Target& target, Alerts& alerts, const Environment& env);
/// What `copy` did.
struct Installed {
    std::vector<std::filesystem::path> files; ///< the installed paths, in order
    /// Each replaced file of the user's and the backup it was moved to.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> backups;
};

/// Performs the copies, all or none. Every file is first written in full under a temporary
/// name in its folder; only then are the old files moved aside and the new ones renamed into
/// place, and a failure there moves everything back. The user's own file is moved (never
/// copied, so a full disk cannot leave an empty backup) to "<name>.before-padloom"; a file we
/// installed that the user has edited since goes to "<name>.before-padloom-2" (-3, … when
/// taken). A hidden ".<name>.padloom" beside each installed file records what was installed.
/// Throws the first file-system error (std::filesystem::filesystem_error) with nothing changed.
Installed copy(const std::vector<Copy>& copies, const std::filesystem::path& mappingsFolder);
/// The words of a failure alert for `error`: "The disk is full" when it is, else the
/// system's description, then the file it concerns.
std::string describe(const std::exception& error);

/// "Save the mapping file…": the target's files into `folder` (the user's choice), all or
/// none, a file of the same name there kept as a backup; the alert says where they are and
/// what to do with them.
void saveTo(const Target& target, const std::filesystem::path& folder, Alerts& alerts,
            const Environment& env);

/// "Guides for Other DJ Apps…": the folder the menu item opens, when it exists.
std::optional<std::filesystem::path> guidesFolder();
/// The item's alert: where the mapping files are (the file window that opens may not show on
/// every desktop) and how other DJ programs learn Padloom's controls.
void showGuides(const std::optional<std::filesystem::path>& folder, Alerts& alerts);

} // namespace padloom::DJSetup
