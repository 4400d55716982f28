// The command line of a program. The programs take no arguments, as on DOS;
// a person at a Linux shell may still ask what one does.
#pragma once

namespace pc::dos {

// "--help" prints help (UTF-8 text, followed by the machine's settings) and "--version" the version
// on standard output, and the program ends with status 0; any other argument gets a one-line
// message on standard error and status 2. Either way the program ends before it touches anything.
// Without arguments this returns.
void take_no_arguments(int argc, char** argv, const char* name, const char* help);

// --help for a program that takes arguments of its own: help, the machine's
// settings, status 0, and nothing touched.
[[noreturn]] void show_help(const char* help);
// "NAME VERSION" on standard output, then the program ends (status 0, or 1
// when it could not be written).
[[noreturn]] void show_version(const char* name);

}  // namespace pc::dos
