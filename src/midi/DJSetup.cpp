#include "midi/DJSetup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace padloom::DJSetup {

namespace {

const std::string kMissingMessage = "The mapping files are missing";
const std::string kMissingText =
    "This copy of Padloom has no mapping files inside. Download Padloom again.";

bool somethingAt(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The user reads this in the failure alert: what went wrong, then the file it concerns.
std::string describe(const std::exception& error) {
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error)) {
        std::string text = fsError->code().message();
        if (!text.empty())
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (!fsError->path1().empty()) text += ": " + fsError->path1().string();
        if (!fsError->path2().empty()) text += " → " + fsError->path2().string();
        return text + ".";
    }
    return error.what();
}

} // namespace

std::optional<fs::path> mappings(const fs::path& executable, const fs::path& sourceTree) {
    std::error_code ec;
    if (!executable.empty()) {
        const auto installed =
            (executable.parent_path() / ".." / "share" / "padloom" / "Mappings").lexically_normal();
        if (fs::is_directory(installed, ec)) return installed;
    }
    if (!sourceTree.empty()) {
        const auto inTree = sourceTree / "resources" / "Mappings";
        if (fs::is_directory(inTree, ec)) return inTree;
    }
    return std::nullopt;
}

std::optional<fs::path> mappings() {
    std::error_code ec;
    const auto executable = fs::read_symlink("/proc/self/exe", ec);
    return mappings(ec ? fs::path() : executable, PADLOOM_SOURCE_DIR);
}

fs::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::current_path();
}

Target virtualDJ(const fs::path& home) {
    const auto library = home / "Library" / "Application Support" / "VirtualDJ";
    const auto documents = home / "Documents" / "VirtualDJ";
    const auto folder = somethingAt(library)     ? library
                        : somethingAt(documents) ? documents
                                                 : library;
    return {"VirtualDJ",
            "virtualdj",
            {{"virtualdj/Devices/Padloom.xml", folder / "Devices"},
             {"virtualdj/Mappers/Padloom.xml", folder / "Mappers"}},
            "1. Press C in Padloom (controller mode).\n2. Open VirtualDJ. Padloom shows up in "
            "Settings › Controllers "
            "with its mapping."};
}

Target mixxx(const fs::path& home) {
    // Mixxx on Linux reads user mappings from its settings folder.
    const auto controllers = home / ".mixxx" / "controllers";
    return {"Mixxx",
            "mixxx",
            {{"mixxx/Padloom.midi.xml", controllers}, {"mixxx/Padloom-scripts.js", controllers}},
            "1. Press C in Padloom (controller mode).\n2. Open Mixxx › Settings › Controllers, "
            "choose Padloom in the "
            "list, pick the Padloom mapping and tick Enabled."};
}

Target rekordbox(const fs::path& home) {
    return {"rekordbox",
            "rekordbox",
            {{"rekordbox/Padloom.midi.csv", home / "Library" / "Application Support" / "Pioneer" /
                                                "rekordbox6" / "MidiMappings"}},
            "1. Press C in Padloom (controller mode).\n2. Open rekordbox in Performance "
            "mode.\n\nrekordbox finds "
            "Padloom as a MIDI controller and uses the mapping. MIDI mapping needs a rekordbox "
            "plan that includes it "
            "(Core or above). FILTER drives rekordbox's Color FX, so set Color FX to FILTER."};
}

Target virtualDJ() {
    return virtualDJ(home());
}

const Target& mixxx() {
    static const Target target = mixxx(home());
    return target;
}

const Target& rekordbox() {
    static const Target target = rekordbox(home());
    return target;
}

std::vector<Target> menuTargets() {
    return {rekordbox(), mixxx(), virtualDJ()};
}

std::string menuItem(const Target& target) {
    return "Set Up " + target.name + "…";
}

std::vector<std::string> runningProcesses(const fs::path& procRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = it->path().filename().string();
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        // Processes end while we walk; a comm file that cannot be read is simply skipped.
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (comm && std::getline(comm, name)) names.push_back(std::move(name));
    }
    return names;
}

Environment environment() {
    return {mappings(), [] { return runningProcesses(); }};
}

std::vector<fs::path> copy(const std::vector<Copy>& copies, const fs::path& mappingsFolder) {
    std::vector<fs::path> installed;
    for (const auto& c : copies) {
        const auto source = mappingsFolder / c.from;
        const auto destination = c.to / source.filename();
        fs::create_directories(c.to);
        if (somethingAt(destination)) {
            auto backup = destination;
            backup += ".";
            backup += kBackupExtension;
            // The first backup holds the user's own file; later installs replace only ours.
            if (!somethingAt(backup)) fs::copy(destination, backup, fs::copy_options::recursive);
            fs::remove_all(destination);
        }
        fs::copy_file(source, destination);
        installed.push_back(destination);
    }
    return installed;
}

void install(const Target& target, Alerts& alerts, const Environment& env) {
    if (!env.mappings || !somethingAt(*env.mappings)) {
        alerts.show(kMissingMessage, kMissingText);
        return;
    }
    // The program rewrites its controller files when it quits, which would undo the setup.
    if (env.processes) {
        for (const auto& process : env.processes()) {
            if (lowerCase(process).starts_with(target.processPrefix)) {
                alerts.show("Quit " + target.name + " first",
                            target.name +
                                " rewrites its controller files when it quits, so it would undo "
                                "this. Quit " +
                                target.name + " (⌘Q), then choose this again.");
                return;
            }
        }
    }
    try {
        copy(target.copies, *env.mappings);
    } catch (const std::exception& error) {
        alerts.show("Couldn't set up " + target.name, describe(error));
        return;
    }
    alerts.show(target.name + " is set up", target.finish);
}

void install(const Target& target, Alerts& alerts) {
    install(target, alerts, environment());
}

std::optional<fs::path> guidesFolder() {
    auto folder = mappings();
    if (folder && somethingAt(*folder)) return folder;
    return std::nullopt;
}

} // namespace padloom::DJSetup
