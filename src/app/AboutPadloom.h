#pragma once

#include <QString>

#include <string>

namespace padloom::AboutPadloom {

/// The program's version, as `padloom --version` prints it.
QString version();
/// The libraries Padloom runs on, with the versions loaded now, one "name version" a line.
QString libraries();
/// "About Padloom": the version, the audio output in use (`audioApi` as the engine names it,
/// empty when no output plays) and the libraries. Rich text.
QString aboutText(const std::string& audioApi);
/// "Padloom Help": what a new user needs first (the README's essentials). Rich text.
QString helpText();

} // namespace padloom::AboutPadloom
