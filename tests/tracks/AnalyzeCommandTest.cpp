// The program's --analyze command: one JSON line per file, its refusals and warnings, run as a separate process.
#include "TrackFixtures.h"
#include "support/PrivateLibrary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include <sys/stat.h>

namespace padloom {
namespace {

struct CommandRun {
    int status;
    std::vector<nlohmann::json> lines;
};

// Runs the program's --analyze on `files`; `limits` are shell commands run first (ulimit).
CommandRun analyze(const std::vector<std::filesystem::path>& files, const std::string& limits = "") {
    // The timeout only guards against a run that never ends; it is far beyond any real run.
    std::string command = limits + test::privateLibraryPrefix(test::processLibraryHome()) +
                          "DISPLAY= WAYLAND_DISPLAY= timeout -s KILL 300 " + test::quoted(PADLOOM_BINARY) +
                          " --analyze";
    for (const auto& f : files) command += " " + test::quoted(f);
    const std::string out = test::captureShell(command + "; echo \"status $?\"");
    CommandRun run{-1, {}};
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("status ", 0) == 0) run.status = std::stoi(line.substr(7));
        else run.lines.push_back(nlohmann::json::parse(line)); // throws on anything but JSON
    }
    return run;
}

// A float WavPack with NaN frames is analysed as if those frames were silent, not reported
// with a neutral gain over a track that is nothing but NaN.
TEST(AnalyzeCommand, NonFiniteFramesAreAnalysedAsSilence) {
    test::TempDir dir;
    const auto make = [&](const std::string& bad, const std::string& name) {
        test::ffmpeg("-f lavfi -i \"aevalsrc=exprs='if(between(n,44100,44109)," + bad +
                     ",0.2*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*t)))':s=44100:d=4\" -ac 2 "
                     "-c:a wavpack -sample_fmt fltp " + test::quoted(dir / name));
    };
    make("0/0", "nan.wv");
    make("0", "clean.wv");
    const CommandRun run = analyze({dir / "nan.wv", dir / "clean.wv"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 2u);
    const auto& nan = run.lines[0];
    const auto& clean = run.lines[1];
    EXPECT_EQ(nan["frames"], 176400);
    EXPECT_EQ(nan["gain"], clean["gain"]);
    EXPECT_NE(nan["gain"].get<double>(), 1.0);
    EXPECT_EQ(nan["bpm"], clean["bpm"]);
    EXPECT_EQ(nan["firstBeat"], clean["firstBeat"]);
}

TEST(AnalyzeCommand, PrintsOneJsonLinePerFileAndFailsWhenOneFails) {
    test::TempDir dir;
    // 10 s of 120 BPM clicks at 48000 Hz, tagged.
    test::ffmpeg("-f lavfi -i \"aevalsrc='if(lt(mod(t,0.5),0.01),0.8*sin(2*PI*1000*t),0)':s=48000:d=10\" "
                 "-c:a flac -metadata title='Click \"Track\"' -metadata artist='Metro\\Nome' " +
                 test::quoted(dir / "click.flac"));
    test::writeWav16(dir / "short.wav", 1, 44100, std::vector<std::int16_t>(22050, 8192));
    test::writeBytes(dir / "bad.mp3", std::vector<std::uint8_t>(3000, 0x5A));

    const CommandRun ok = analyze({dir / "click.flac", dir / "short.wav"});
    EXPECT_EQ(ok.status, 0);
    ASSERT_EQ(ok.lines.size(), 2u);
    const auto& click = ok.lines[0];
    EXPECT_EQ(click["file"], (dir / "click.flac").string());
    EXPECT_EQ(click["title"], "Click \"Track\"");
    EXPECT_EQ(click["artist"], "Metro\\Nome");
    EXPECT_EQ(click["sampleRate"], 48000);
    EXPECT_EQ(click["frames"], 480000);
    EXPECT_EQ(click["duration"], 10.0);
    EXPECT_EQ(click["bpm"], 120.0);
    EXPECT_LT(click["firstBeat"].get<double>(), 0.02);
    EXPECT_GE(click["gain"].get<double>(), 0.4);
    EXPECT_LE(click["gain"].get<double>(), 2.5);
    std::vector<std::string> keys;
    for (const auto& [key, value] : click.items()) keys.push_back(key);
    EXPECT_EQ(keys.size(), 9u);

    const auto& brief = ok.lines[1];
    EXPECT_EQ(brief["title"], "short");
    EXPECT_EQ(brief["artist"], "");
    EXPECT_EQ(brief["frames"], 22050);
    EXPECT_TRUE(brief["bpm"].is_null());
    EXPECT_EQ(brief["firstBeat"], 0.0);
    EXPECT_EQ(brief["gain"], 0.8); // RMS 0.25 → 0.2 ÷ 0.25

    const CommandRun mixed = analyze({dir / "short.wav", dir / "bad.mp3", dir / "none.flac"});
    EXPECT_EQ(mixed.status, 1);
    ASSERT_EQ(mixed.lines.size(), 3u);
    EXPECT_FALSE(mixed.lines[0].contains("error"));
    EXPECT_EQ(mixed.lines[1].size(), 2u);
    EXPECT_FALSE(mixed.lines[1]["error"].get<std::string>().empty());
    EXPECT_EQ(mixed.lines[2]["error"], "No such file or directory");
    EXPECT_EQ(mixed.lines[2]["file"], (dir / "none.flac").string());
}

// Bytes that are not UTF-8 are escaped as \xHH, so two names that differ only there stay
// apart and readable; well-formed UTF-8 passes through as it is.
TEST(AnalyzeCommand, FileNamesThatAreNotUtf8AreEscapedInValidJson) {
    test::TempDir dir;
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"caf\xe9.wav", "caf\\xe9.wav"},             // Latin-1 é
        {"caf\xe8.wav", "caf\\xe8.wav"},             // Latin-1 è: not the same as the one above
        {"caf\xc3\xa9 ok.wav", "caf\xc3\xa9 ok.wav"}, // UTF-8 é
        {"\xed\xa0\x80.wav", "\\xed\\xa0\\x80.wav"}, // an encoded surrogate is not UTF-8
        {"\xc0\xaf.wav", "\\xc0\\xaf.wav"},         // nor an overlong form
    };
    std::vector<std::filesystem::path> files;
    for (const Case& c : cases) {
        test::writeWav16(dir / c.name, 1, 44100, std::vector<std::int16_t>(4410, 100));
        files.push_back(dir / c.name);
    }
    const CommandRun run = analyze(files);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].shown);
        EXPECT_EQ(run.lines[k]["file"], (dir / cases[k].shown).string());
        EXPECT_EQ(run.lines[k]["title"], cases[k].shown.substr(0, cases[k].shown.size() - 4));
        EXPECT_EQ(run.lines[k]["frames"], 4410);
    }
}

// "--" ends the options: a file named like an option after it is analysed as a file, and the
// "--" itself is no file.
TEST(AnalyzeCommand, DoubleDashEndsTheOptions) {
    test::TempDir dir;
    test::writeWav16(dir / "-odd.wav", 1, 44100, std::vector<std::int16_t>(4410, 100));
    const std::string command = "cd " + test::quoted(dir.path()) + " && " +
                                test::privateLibraryPrefix(test::processLibraryHome()) + "DISPLAY= WAYLAND_DISPLAY= " +
                                test::quoted(PADLOOM_BINARY) +
                                " --analyze -- -odd.wav --midi-selftest; echo \"status $?\"";
    std::istringstream out(test::captureShell(command));
    std::vector<nlohmann::json> lines;
    int status = -1;
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("status ", 0) == 0) status = std::stoi(line.substr(7));
        else lines.push_back(nlohmann::json::parse(line));
    }
    EXPECT_EQ(status, 1); // the second file does not exist
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["file"], "-odd.wav");
    EXPECT_EQ(lines[0]["frames"], 4410);
    EXPECT_EQ(lines[1]["file"], "--midi-selftest");
    EXPECT_TRUE(lines[1].contains("error"));
}

// A cut file loads with what it holds and a warning that says where it ended; a pipe is
// refused at once (reading one waits for a writer that may never come).
TEST(AnalyzeCommand, AFileCutShortWarnsAndAPipeIsRefused) {
    test::TempDir dir;
    test::ffmpeg("-f lavfi -i sine=f=440:sample_rate=44100:d=60 -b:a 128k " + test::quoted(dir / "whole.mp3"));
    auto bytes = test::readBytes(dir / "whole.mp3");
    bytes.resize(bytes.size() * 3 / 20); // about 9 s
    test::writeBytes(dir / "cut.mp3", bytes);
    ASSERT_EQ(::mkfifo((dir / "pipe.flac").c_str(), 0600), 0);

    const CommandRun run = analyze({dir / "cut.mp3", dir / "pipe.flac"});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 2u);
    const auto& cut = run.lines[0];
    EXPECT_GT(cut["duration"].get<double>(), 8.0);
    EXPECT_LT(cut["duration"].get<double>(), 9.9);
    const int seconds = static_cast<int>(cut["duration"].get<double>());
    EXPECT_EQ(cut["warning"], "The file ended early: damaged after 0:0" + std::to_string(seconds) + ".");
    EXPECT_EQ(run.lines[1]["error"], "It is not a file but a pipe, a socket or a device, which cannot be loaded.");
}

// Under an address-space limit a track reserves only what it may map: a five-minute FLAC
// loads in 8 GB (its buffer was once sized for any yield of its bytes, and failed), and
// where even its own samples do not fit, the refusal names the limit in words.
TEST(AnalyzeCommand, AnAddressSpaceLimitIsKeptAndNamedInWords) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
    test::TempDir dir;
    test::ffmpeg("-f lavfi -i sine=f=440:sample_rate=44100:d=300 -ac 2 -c:a flac " + test::quoted(dir / "five.flac"));
    const CommandRun roomy = analyze({dir / "five.flac"}, "ulimit -v 8000000; ");
    ASSERT_EQ(roomy.lines.size(), 1u);
    EXPECT_EQ(roomy.lines[0].value("error", ""), "");
    EXPECT_EQ(roomy.lines[0].value("frames", 0), 300 * 44100);

    // Far too little room for the track's 106 MB, enough for the program to start.
    const CommandRun tight = analyze({dir / "five.flac"}, "ulimit -v 400000; ");
    ASSERT_EQ(tight.lines.size(), 1u);
    const std::string error = tight.lines[0].value("error", "");
    EXPECT_TRUE(error.find("ulimit -v") != std::string::npos || error == "There was not enough memory to load the file.")
        << error;
    EXPECT_EQ(tight.status, 1);
}

TEST(AnalyzeCommand, NoFilesIsSuccessWithNoOutput) {
    const CommandRun run = analyze({});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.lines.empty());
}

} // namespace
} // namespace padloom
