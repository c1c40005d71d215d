#include "midi/DJSetup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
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

std::system_error lastError() {
    return {errno, std::generic_category()};
}

// Writes all of `source` to the open file `fd`. A short write on a full disk is an error
// here (ENOSPC), where a plain sendfile would report it as an input/output error.
void copyBytes(const fs::path& source, int fd) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw fs::filesystem_error("cannot read", source, lastError().code());
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const auto error = lastError();
            ::close(in);
            throw fs::filesystem_error("cannot read", source, error.code());
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(fd, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                const auto error = put < 0 ? lastError() : std::system_error(ENOSPC, std::generic_category());
                ::close(in);
                throw fs::filesystem_error("cannot write", error.code());
            }
            done += put;
        }
    }
    ::close(in);
    // On the disk before the rename makes it the installed file.
    if (::fsync(fd) != 0) throw fs::filesystem_error("cannot write", lastError().code());
}

// A complete copy of a file in the destination folder under a hidden temporary name, renamed
// over the destination in one step; removed again if it never gets there.
class StagedFile {
public:
    StagedFile(const fs::path& source, const fs::path& destination) {
        const fs::path folder = destination.parent_path();
        std::string pattern =
            (folder / ("." + destination.filename().string() + ".padloom-XXXXXX")).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throw fs::filesystem_error("cannot create a file", folder, lastError().code());
        path_ = pattern;
        try {
            copyBytes(source, fd);
            std::error_code ec;
            const auto mode = fs::status(source, ec).permissions() & fs::perms::all;
            if (!ec) ::fchmod(fd, static_cast<mode_t>(mode));
            ::close(fd);
        } catch (const fs::filesystem_error& e) {
            ::close(fd);
            std::error_code ignored;
            fs::remove(path_, ignored);
            path_.clear();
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

// A free hidden name beside `destination` for an old file of ours, moved aside until the
// whole installation has succeeded.
fs::path asidePath(const fs::path& destination) {
    for (int n = 1;; ++n) {
        auto aside = destination.parent_path() /
                     ("." + destination.filename().string() + ".padloom-old-" + std::to_string(n));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(aside, ec))) return aside;
    }
}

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
// nothing. Written aside and renamed, so a full disk leaves the old record, never a torn one.
void recordInstalled(const fs::path& destination) {
    const auto hash = contentHash(destination);
    if (!hash) return;
    const auto record = recordPath(destination);
    auto staged = record;
    staged += ".new";
    std::error_code ec;
    {
        std::ofstream out(staged, std::ios::trunc);
        out << *hash << "\n";
        out.flush();
        if (!out) {
            fs::remove(staged, ec);
            return;
        }
    }
    fs::rename(staged, record, ec);
    if (ec) fs::remove(staged, ec);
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
            "with its mapping.",
            false,
            "VirtualDJ has no Linux version. Copy Padloom.xml from Devices into the Devices "
            "folder and Padloom.xml from Mappers into the Mappers folder of VirtualDJ's home "
            "folder (Documents › VirtualDJ, or Library › Application Support › VirtualDJ on a "
            "Mac) on the computer that runs VirtualDJ."};
}

Target mixxx(const fs::path& home) {
    // Mixxx on Linux reads user mappings from its settings folder.
    const auto controllers = home / ".mixxx" / "controllers";
    return {"Mixxx",
            "mixxx",
            {{"mixxx/Padloom.midi.xml", controllers}, {"mixxx/Padloom-scripts.js", controllers}},
            "1. Press C in Padloom (controller mode).\n2. Open Mixxx, then Options › Preferences › "
            "Controllers, choose Padloom in the list, pick the Padloom mapping (a preset in "
            "Mixxx 2.3), tick Enabled and press OK.",
            true,
            {}};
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
            "(Core or above). FILTER drives rekordbox's Color FX, so set Color FX to FILTER.",
            false,
            "rekordbox has no Linux version. Copy Padloom.midi.csv into rekordbox's MidiMappings "
            "folder (Library › Application Support › Pioneer › rekordbox6 › MidiMappings on a "
            "Mac, AppData › Roaming › Pioneer › rekordbox6 › MidiMappings on Windows) on the "
            "computer that runs rekordbox."};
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
    return target.runsHere ? "Set Up " + target.name + "…" : target.name;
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

std::string describe(const std::exception& error) {
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error)) {
        const int code = fsError->code().value();
        const bool full = fsError->code().category() == std::generic_category() &&
                          (code == ENOSPC || code == EDQUOT);
        std::string text = full ? "The disk is full" : fsError->code().message();
        if (!text.empty())
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        // On a full disk the file it concerns is where it was going.
        const auto& where = full && !fsError->path2().empty() ? fsError->path2() : fsError->path1();
        if (!where.empty()) text += ": " + where.string();
        if (!full && !fsError->path2().empty()) text += " → " + fsError->path2().string();
        if (full) text += ". Nothing was changed; free some space, then choose this again";
        return text + ".";
    }
    return error.what();
}

Installed copy(const std::vector<Copy>& copies, const fs::path& mappingsFolder) {
    // Every new file is complete on disk before anything of the old ones is touched: a
    // failure while writing (a full disk) changes nothing.
    std::vector<fs::path> destinations;
    std::vector<std::unique_ptr<StagedFile>> staged;
    for (const auto& c : copies) {
        const auto source = mappingsFolder / c.from;
        destinations.push_back(c.to / source.filename());
        fs::create_directories(c.to);
        staged.push_back(std::make_unique<StagedFile>(source, destinations.back()));
    }

    // Then only renames, which need no room for data; the old files are moved, never copied.
    struct Moved {
        fs::path destination, aside;
        bool keep; // the aside is a backup that stays
    };
    std::vector<Moved> moved;
    std::vector<fs::path> placed;
    Installed result;
    try {
        for (std::size_t k = 0; k < staged.size(); ++k) {
            const auto& destination = destinations[k];
            if (somethingAt(destination)) {
                Moved m{destination, {}, !isAsInstalled(destination)};
                if (m.keep) {
                    // The first backup holds the user's own file; a later one holds our file
                    // with the user's edits.
                    int n = 1;
                    while (somethingAt(backupPath(destination, n))) ++n;
                    m.aside = backupPath(destination, n);
                } else {
                    m.aside = asidePath(destination);
                }
                fs::rename(destination, m.aside);
                moved.push_back(m);
            }
            staged[k]->replace(destination);
            placed.push_back(destination);
        }
    } catch (const fs::filesystem_error&) {
        std::error_code ignored;
        for (const auto& p : placed) fs::remove(p, ignored);
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->aside, it->destination, ignored);
        throw;
    }
    for (const auto& m : moved) {
        std::error_code ignored;
        if (m.keep) result.backups.emplace_back(m.destination, m.aside);
        else fs::remove_all(m.aside, ignored);
    }
    for (const auto& destination : destinations) recordInstalled(destination);
    result.files = destinations;
    return result;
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
                                target.name + " (Ctrl+Q), then choose this again.");
                return;
            }
        }
    }
    Installed installed;
    try {
        installed = copy(target.copies, *env.mappings);
    } catch (const std::exception& error) {
        alerts.show("Couldn't set up " + target.name, describe(error));
        return;
    }
    std::string text = target.finish;
    for (const auto& [replaced, backup] : installed.backups) {
        text += "\n\nYour own " + replaced.filename().string() + " was kept as " +
                backup.string() + ".";
    }
    alerts.show(target.name + " is set up", text);
}

void install(const Target& target, Alerts& alerts) {
    install(target, alerts, environment());
}

void saveTo(const Target& target, const fs::path& folder, Alerts& alerts, const Environment& env) {
    if (!env.mappings || !somethingAt(*env.mappings)) {
        alerts.show(kMissingMessage, kMissingText);
        return;
    }
    std::vector<Copy> copies;
    std::string names;
    for (const auto& c : target.copies) {
        copies.push_back({c.from, folder});
        names += (names.empty() ? "" : ", ") + fs::path(c.from).filename().string();
    }
    // Programs that take several files of one name (VirtualDJ's two Padloom.xml) get a folder
    // each, named after the folder they go to there.
    for (std::size_t k = 0; k < copies.size(); ++k) {
        for (std::size_t j = 0; j < copies.size(); ++j) {
            if (j != k && fs::path(copies[j].from).filename() == fs::path(copies[k].from).filename())
                copies[k].to = folder / target.copies[k].to.filename();
        }
    }
    Installed saved;
    try {
        saved = copy(copies, *env.mappings);
    } catch (const std::exception& error) {
        alerts.show("Couldn't save the " + target.name + " mapping", describe(error));
        return;
    }
    std::string text = "Saved " + names + " in " + folder.string() + ".\n\n" + target.elsewhere;
    for (const auto& [replaced, backup] : saved.backups)
        text += "\n\nThe " + replaced.filename().string() + " that was there is kept as " + backup.string() + ".";
    alerts.show("The " + target.name + " mapping is saved", text);
}

void showGuides(const std::optional<fs::path>& folder, Alerts& alerts) {
    if (!folder) {
        alerts.show(kMissingMessage, kMissingText);
        return;
    }
    alerts.show("Mapping files for DJ programs",
                "They are in " + folder->string() +
                ": mixxx, rekordbox and virtualdj hold one folder each.\n\nAny other DJ "
                "program that takes MIDI can learn Padloom's controls: press C in Padloom "
                "(controller mode), then use that program's MIDI learn on the port named "
                "Padloom.");
}

std::optional<fs::path> guidesFolder() {
    auto folder = mappings();
    if (folder && somethingAt(*folder)) return folder;
    return std::nullopt;
}

} // namespace padloom::DJSetup
