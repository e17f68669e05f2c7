// The one way Windows code turns the host's 8-bit texts into paths for the
// wide file functions, and names back into 8-bit texts. Included only by the
// Windows sources.
//
// The host's texts are in the code page of the file functions (ANSI, or OEM
// when the process switched them). They are converted here with flags that
// every code page accepts, UTF-8 included, and paths near MAX_PATH or beyond get
// the \\?\ form, so no file service stops at 260 characters.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::windows {

// The code page of the process's 8-bit file functions.
unsigned fileCodePage();

// `text` in UTF-16. Bytes that are not a character of `codePage` become
// U+FFFD, as the system's own 8-bit functions would read them.
std::wstring widen(std::string_view text, unsigned codePage);
std::wstring widen(std::string_view text);

// `text` in `codePage`; a character it cannot hold becomes '?' (never a
// look-alike, so a name handed back never names another file).
std::string narrow(std::wstring_view text, unsigned codePage);
std::string narrow(std::wstring_view text);

// `path` for the wide file functions: as it stands while its full form
// leaves room for a name within MAX_PATH, and when it already is in the
// \\?\ or \\.\ form; otherwise made absolute and normal (\\?\ turns
// normalisation off) and given the \\?\ form (\\?\UNC\ for a share).
std::wstring systemPath(std::string_view path);
std::wstring systemPath(std::wstring_view path);

// `path` made absolute and normal, always in the \\?\ form: for the calls
// that take only a full path, such as a rename through an open handle.
std::wstring verbatimPath(std::string_view path);

// A path from the wide functions as the host reads it: without the \\?\ form
// that systemPath gave it, in the file functions' code page.
std::string hostPath(std::wstring_view path);

} // namespace quarnel::windows
