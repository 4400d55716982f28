// DOS text files. Names are code page 866 and are turned into UTF-8 to open.
// Reading drops every carriage return and stops at a 1Ah byte; writing puts a
// bare line feed at each line end.
#pragma once
#include <cstdio>
#include <string>

namespace pc::dos {

// mode "r" or "w" (text). Returns null when the file cannot be opened.
//
// A file opened "w" is replaced whole or not at all: what is written goes to
// the disk under the file's name when the stream is closed, and fclose
// returns EOF (leaving the file as it was) when any write failed on the way.
// A stream still open when the program ends is closed with it: kept at
// dos::exit with any status and at a return from main, dropped at
// dos::exit_now (Ctrl-Break), a signal or a crash. A file the user may not
// write is not opened.
std::FILE* fopen(const char* name, const char* mode);

// Closes a stream, dropping what was written to it: a file opened "w" is left
// as it was before (a new one is not made). For a program that does not want
// its failed output kept by the exit that follows. Returns 0 (EOF for a null
// stream).
int abandon(std::FILE* stream);

// The true name of a file (INT 21h function 60h): the full name it has on
// its disk, links followed. Empty when the folder it would be in is not there.
std::string truename(const char* name);
// Whether two names lead to one file: the same true name, or the same file
// on the same disk under two names.
bool same_file(const char* a, const char* b);

}  // namespace pc::dos
