#include "app/AboutPadloom.h"

#include <QStringList>
#include <QtGlobal>

#include <RtAudio.h>
#include <RtMidi.h>
#include <jack/jack.h>
#include <pipewire/version.h>
#include <pulse/version.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace padloom::AboutPadloom {
namespace {

QString ffmpegVersion(unsigned v) {
    return QStringLiteral("%1.%2.%3").arg(AV_VERSION_MAJOR(v)).arg(AV_VERSION_MINOR(v)).arg(AV_VERSION_MICRO(v));
}

// The server names as the audio engine gives them, in the words users know.
QString serverName(const std::string& api) {
    if (api == "pipewire") return QStringLiteral("PipeWire");
    if (api == "jack") return QStringLiteral("JACK");
    if (api == "pulse") return QStringLiteral("PulseAudio");
    if (api == "alsa") return QStringLiteral("ALSA");
    return QString::fromStdString(api);
}

} // namespace

QString version() {
    return QStringLiteral(PADLOOM_VERSION);
}

QString libraries() {
    QStringList lines;
    lines << QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion()));
    lines << QStringLiteral("FFmpeg %1 (libavformat %2, libavcodec %3)")
                 .arg(QString::fromLatin1(av_version_info()), ffmpegVersion(avformat_version()),
                      ffmpegVersion(avcodec_version()));
    lines << QStringLiteral("PipeWire %1").arg(QString::fromLatin1(pw_get_library_version()));
    lines << QStringLiteral("PulseAudio %1").arg(QString::fromLatin1(pa_get_library_version()));
    lines << QStringLiteral("JACK %1").arg(QString::fromLatin1(jack_get_version_string()));
    lines << QStringLiteral("RtAudio %1").arg(QString::fromStdString(RtAudio::getVersion()));
    lines << QStringLiteral("RtMidi %1").arg(QString::fromStdString(RtMidi::getVersion()));
    lines << QStringLiteral("libevdev, libudev, nlohmann/json");
    return lines.join(QLatin1Char('\n'));
}

QString aboutText(const std::string& audioApi) {
    const QString output = audioApi.empty()
                               ? QStringLiteral("none (no audio server answers)")
                               : serverName(audioApi);
    QString libs = libraries().toHtmlEscaped();
    libs.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<h3>Padloom %1</h3>"
                          "<p>A two-deck DJ controller played from the trackpad.</p>"
                          "<p><b>Audio output:</b> %2</p>"
                          "<p><b>Libraries</b><br>%3</p>")
        .arg(version().toHtmlEscaped(), output.toHtmlEscaped(), libs);
}

QString helpText() {
    return QStringLiteral(
        "<h3>Getting started</h3>"
        "<ul>"
        "<li><b>T</b> uses the trackpad as the controller; <b>esc</b> gives it back. "
        "Control+Alt+T takes it from any program.</li>"
        "<li><b>C</b> sends the controls to your DJ software as MIDI (port \"Padloom\"); "
        "set it up from the DJ Software menu, and start Padloom before Mixxx.</li>"
        "<li><b>Y</b> teaches Padloom your hands (the touch feel).</li>"
        "<li><b>?</b> shows every key (Help › Keys).</li>"
        "<li>Load a track with File › Open Track, <b>R</b> or <b>U</b>, or drop a file on "
        "a deck's half of the window.</li>"
        "</ul>"
        "<h3>Trackpad access</h3>"
        "<p>Pad mode reads the touchpad directly. When Padloom says \"Trackpad not readable\", "
        "run <tt>install-touchpad-access.sh</tt> (in <tt>/usr/share/padloom/scripts</tt> or "
        "the source tree's <tt>scripts</tt>) once; it lets the user at the seat read "
        "touchpads only.</p>"
        "<h3>Audio</h3>"
        "<p>Padloom plays through JACK when it runs, else PipeWire, PulseAudio or ALSA; "
        "PADLOOM_AUDIO_API chooses one. The footer shows the period and latency.</p>"
        "<p>The manual page <tt>padloom(1)</tt> has the rest.</p>");
}

} // namespace padloom::AboutPadloom
