// The access script run against stand-ins for udevadm and the acl tools, in a private rules
// folder and a private device folder: what it asks udev to do, and what it says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace padloom {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeExecutable(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
    fs::permissions(p, fs::perms::owner_all);
}

class AccessScript : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("padloom-access-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        for (const char* d : {"bin", "rules", "dev", "props"})
            fs::create_directories(root / d);
        // The tools the script needs from the system, and nothing else (so a missing acl
        // tool can be shown).
        for (const char* tool : {"bash", "dirname", "grep", "cut", "sed", "install", "rm", "id",
                                 "cat", "mkdir", "cp", "chmod"}) {
            const std::string found = which(tool);
            ASSERT_FALSE(found.empty()) << tool;
            fs::create_symlink(found, root / "bin" / tool);
        }
        // udevadm answers property queries from props/<node name> and logs the rest.
        writeExecutable(root / "bin" / "udevadm",
                        "#!/bin/bash\n"
                        "if [ \"$1\" = info ]; then\n"
                        "  for a in \"$@\"; do case \"$a\" in --name=*) n=\"${a#--name=}\";; esac; done\n"
                        "  cat \"" + (root / "props").string() + "/$(basename \"$n\")\" 2>/dev/null\n"
                        "  exit 0\n"
                        "fi\n"
                        "echo \"udevadm $*\" >> \"" + (root / "log").string() + "\"\n");
        writeExecutable(root / "bin" / "basename", "#!/bin/bash\necho \"${1##*/}\"\n");
        writeExecutable(root / "bin" / "sudo", "#!/bin/bash\nexec \"$@\"\n");
        // A touchpad and a keyboard; logind had given user alice access to the touchpad.
        std::ofstream(root / "dev" / "event3") << "";
        std::ofstream(root / "dev" / "event4") << "";
        std::ofstream(root / "props" / "event3") << "ID_INPUT=1\nID_INPUT_TOUCHPAD=1\nTAGS=:seat:\n";
        std::ofstream(root / "props" / "event4") << "ID_INPUT=1\nID_INPUT_KEYBOARD=1\nTAGS=:seat:uaccess:\n";
    }
    void TearDown() override { fs::remove_all(root); }

    void withAclTools() {
        writeExecutable(root / "bin" / "getfacl",
                        "#!/bin/bash\necho 'user::rw-'\necho 'user:alice:rw-'\necho 'group::rw-'\n");
        writeExecutable(root / "bin" / "setfacl",
                        "#!/bin/bash\necho \"setfacl $*\" >> \"" + (root / "log").string() + "\"\n");
    }
    static std::string which(const char* tool) {
        for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
            if (fs::exists(fs::path(dir) / tool)) return (fs::path(dir) / tool).string();
        }
        return {};
    }
    /// Runs the script with `args`; its output.
    std::string run(const std::string& args) {
        const std::string cmd = "env -i PATH='" + (root / "bin").string() + "' PADLOOM_UDEV_RULES_DIR='" +
                                (root / "rules").string() + "' PADLOOM_DEV_INPUT='" +
                                (root / "dev").string() + "' bash " PADLOOM_SOURCE_DIR
                                "/scripts/install-touchpad-access.sh " + args + " </dev/null 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            status = ::pclose(p);
        }
        return out;
    }
    std::string log() const { return readAll(root / "log"); }

    fs::path root;
    int status = -1;
};

TEST_F(AccessScript, InstallingTriggersTouchpadsOnlyAndWaitsForUdev) {
    const std::string out = run("--yes");
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::exists(root / "rules" / "70-padloom-touchpad.rules"));
    const std::string calls = log();
    EXPECT_NE(calls.find("udevadm control --reload-rules"), std::string::npos) << calls;
    EXPECT_NE(calls.find("udevadm trigger --subsystem-match=input "
                         "--property-match=ID_INPUT_TOUCHPAD=1 --action=change"),
              std::string::npos)
        << calls;
    // Settling comes after the trigger: only then is the access in place.
    EXPECT_LT(calls.find("trigger"), calls.find("udevadm settle"));
    EXPECT_NE(out.find("Pad mode can read the touchpad now"), std::string::npos) << out;
}

TEST_F(AccessScript, RemovingWithdrawsTheAccessFromTouchpadsNow) {
    withAclTools();
    run("--yes");
    const std::string out = run("--remove --yes");
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(fs::exists(root / "rules" / "70-padloom-touchpad.rules"));
    const std::string calls = log();
    EXPECT_NE(calls.find("setfacl -x u:alice " + (root / "dev" / "event3").string()),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("event4"), std::string::npos) << calls; // the keyboard is left alone
    EXPECT_NE(out.find("withdrawn now"), std::string::npos) << out;
}

TEST_F(AccessScript, WithoutTheAclToolsItSaysWhenAccessEnds) {
    const std::string out = run("--remove --yes");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("ends at the next login or when the touchpad is reconnected"),
              std::string::npos)
        << out;
}

} // namespace
} // namespace padloom
