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
/* The DLL's export list (frame/Quarnel64.def) names the exports. */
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

/* Reads nothing; answers 2.0, the library's version. */
QUARNEL64_API float Version(char* text, double value, char* buffer);

/* Reads text + "output.obj"; writes a copy per UV tile into text; answers 1.0 if all written. */
QUARNEL64_API float processUvTiles(char* text, double value, char* buffer);

#ifdef __cplusplus
}
#endif

#endif /* QUARNEL64_H */
