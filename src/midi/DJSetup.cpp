#include "midi/DJSetup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// A copy of a file in the destination folder under a hidden temporary name, renamed over the
// destination in one step; removed again if it never gets there.
class StagedFile {
public:
    StagedFile(const fs::path& source, const fs::path& destination) {
        const fs::path folder = destination.parent_path();
        std::string pattern =
            (folder / ("." + destination.filename().string() + ".padloom-XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            throw fs::filesystem_error("cannot create a file", folder,
                                       std::error_code(errno, std::generic_category()));
        }
        ::close(fd);
        path_ = pattern;
        try {
            fs::copy_file(source, path_, fs::copy_options::overwrite_existing);
            fs::permissions(path_, fs::status(source).permissions());
        } catch (const fs::filesystem_error& e) {
            std::error_code ignored;
            fs::remove(path_, ignored);
            // The alert names the files the user knows, not the temporary one.
            throw fs::filesystem_error("cannot copy", source, destination, e.code());
        }
    }
    ~StagedFile() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove(path_, ignored);
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void replace(const fs::path& destination) {
        fs::rename(path_, destination);
        path_.clear();
    }

private:
    fs::path path_;
};

// "<file>.before-padloom" for the first backup, "<file>.before-padloom-<n>" for later ones.
fs::path backupPath(const fs::path& destination, int n) {
    auto backup = destination;
    backup += ".";
    backup += kBackupExtension;
    if (n > 1) backup += "-" + std::to_string(n);
    return backup;
}

// What we installed is remembered by a hash of its bytes in a hidden file beside it, so a
// later install can tell our untouched file from one the user has edited.
fs::path recordPath(const fs::path& destination) {
    return destination.parent_path() / ("." + destination.filename().string() + ".padloom");
}

std::optional<std::string> contentHash(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::uint64_t hash = 14695981039346656037ull; // 64-bit FNV-1a
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash ^= static_cast<unsigned char>(buffer[i]);
            hash *= 1099511628211ull;
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
}

bool isAsInstalled(const fs::path& destination) {
    std::ifstream in(recordPath(destination));
    std::string recorded;
    if (!(in >> recorded)) return false;
    const auto now = contentHash(destination);
    return now && *now == recorded;
}

// Best effort: without a record the next install keeps the file as a backup, which loses
// nothing.
void recordInstalled(const fs::path& destination) {
    const auto hash = contentHash(destination);
    if (!hash) return;
    std::ofstream(recordPath(destination)) << *hash << "\n";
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
        // The new file is complete on disk before anything of the old one is touched, so a
        // failure leaves the destination as it was.
        StagedFile staged(source, destination);
        if (somethingAt(destination) && !isAsInstalled(destination)) {
            const auto backup = backupPath(destination, 1);
            if (!somethingAt(backup)) {
                // The first backup holds the user's own file.
                fs::copy(destination, backup, fs::copy_options::recursive);
            } else {
                // Our file, edited by the user since: those edits are kept as well.
                int n = 2;
                while (somethingAt(backupPath(destination, n))) ++n;
                fs::copy(destination, backupPath(destination, n), fs::copy_options::recursive);
            }
            if (fs::is_directory(fs::symlink_status(destination))) fs::remove_all(destination);
        }
        staged.replace(destination);
        recordInstalled(destination);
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
