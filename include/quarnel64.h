/* Quarnel64: the entry points a host script calls by name.
 *
 * Every entry point takes the same three arguments and answers one float:
 *   text    a writable, NUL-terminated 8-bit text (a path or a name)
 *   value   a number (a flag, a mode or an index)
 *   buffer  a caller-owned byte area (a text handed in, or room for one handed back)
 * An entry point reads only the arguments listed for it below and writes caller
 * memory only where stated. No entry point takes sizes: a caller that receives a
 * text must supply room for it and its terminating NUL.
 */
#ifndef QUARNEL64_H
#define QUARNEL64_H

#if defined(_WIN32)
/* The DLL exports each entry point under its plain name: link with an import
 * library of lib/, or look the names up with GetProcAddress. */
#define QUARNEL64_API
#elif defined(__GNUC__)
#define QUARNEL64_API __attribute__((visibility("default")))
#else
#define QUARNEL64_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The shape shared by all ten entry points, for callers that look them up by name. */
typedef float (*quarnel64_entry_point)(char* text, double value, char* buffer);

/* Reads nothing; answers 2.0, the interface version (the same in every 2.x release). */
QUARNEL64_API float Version(char* text, double value, char* buffer);

/* Reads text + "output.obj"; writes a copy per UV tile into text; answers 1.0 if all written. */
QUARNEL64_API float processUvTiles(char* text, double value, char* buffer);

/* Reads value (an index into the file list, truncated to an integer); writes the
 * entry and its NUL into buffer; answers 0.0 when an entry was copied, 1.0 when
 * there is none (buffer untouched). */
QUARNEL64_API float getFile(char* text, double value, char* buffer);

/* Reads text (a directory) and value (1 for bare file names, anything else for
 * full paths); refills the file list with the directory's regular files; answers
 * their number, or -1.0 when the directory is missing or cannot be listed. */
QUARNEL64_API float listFiles(char* text, double value, char* buffer);

/* Reads text (a path); answers 1.0 when anything exists there, 0.0 otherwise. */
QUARNEL64_API float directoryExists(char* text, double value, char* buffer);

/* Reads text (a path); creates that one directory when nothing is there; answers
 * 0.0 when something was there already or the directory was made, 1.0 otherwise. */
QUARNEL64_API float directoryCreate(char* text, double value, char* buffer);

/* Reads text (a directory); deletes the regular files directly inside it (links
 * as links; read-only files stay); answers 0.0 when the directory is then empty,
 * 1.0 otherwise. */
QUARNEL64_API float directoryClear(char* text, double value, char* buffer);

/* Reads text (a file path); creates the file empty or empties it; answers 0.0 on
 * success, 1.0 when it cannot be opened (no folder, read-only, held open). */
QUARNEL64_API float createDatFile(char* text, double value, char* buffer);

/* Reads and writes text in place: each of \ / * ? : < > " | becomes _; answers 4.0. */
QUARNEL64_API float cleanLayerName(char* text, double value, char* buffer);

/* Reads buffer (the filter list, e.g. "obj,mtl;png"); refills the file list with
 * the files picked in the platform's open-file dialog (UTF-8 paths); answers
 * their number, 0.0 after a cancel or a failure. */
QUARNEL64_API float selectFiles(char* text, double value, char* buffer);

#ifdef __cplusplus
}
#endif

#endif /* QUARNEL64_H */
