#pragma once

class QCoreApplication;

namespace kv {

// Process-wide choices of the program. main() makes them; no library does, so the tests and
// fuzzers that link the libraries keep Qt's defaults unless they ask.

// Name, version, organisation, desktop entry and icon of the application, from AppInfo.h.
void identifyApplication();

// Qt's own dialogs and buttons in Brazilian Portuguese (Qt's pt_BR translations, from the
// system's Qt translations folder) and the Brazilian locale for dates and month names.
// False when Qt's translations are not installed: Qt's texts then stay in English.
bool usePortuguese(QCoreApplication& app);

} // namespace kv
