#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

//! A check of an OBJ file for what the engine's OBJ loader cannot survive.
/** The engine's loader trusts its input: a face index past the vertices read
so far is used as it is, an index longer than its small word buffer
overflows that buffer, a face with no corners triangulates four billion of
them, and a last line with no line end is read one byte past the end of the
file. Users drop their own models in, so the demo runs this check first and
refuses, with the line and the reason, a file that would crash the loader,
read out of bounds or load numbers that are not finite.

It is not a loader: a file that passes is still read by the engine, which may
find nothing to show in it. The check follows the engine loader's reading of
the format, not the whole of the format:
- a line is blank, a comment, or one of the statements `v`, `vt`, `vn`, `vp`,
  `f`, `l`, `p`, `g`, `o`, `s`, `mtllib`, `usemtl`; anything else (free-form
  curves and surfaces among it) is refused as unsupported;
- numbers are decimal, finite as floats, and not so long in digits that the
  loader's own conversion overflows;
- a face has at least three corners, each `v`, `v/vt`, `v/vt/vn` or `v//vn`,
  and each index, counted from 1 or back from the latest element with a
  minus sign, names an element that exists at that line;
- a material library is a plain file name, and whatever of that name the
  loader would open (in the working directory first, then beside the OBJ
  file) is a regular file; the material file's contents are the engine's;
- the file is at most ObjMaxFileSize bytes, no line is longer than
  ObjMaxLineLength bytes, only tabs and line ends among the control bytes. */

//! Largest file let through; the loader reads a file whole into memory.
const std::uintmax_t ObjMaxFileSize = std::uintmax_t(256) << 20;

//! Longest line let through, in bytes, without its line end.
const std::size_t ObjMaxLineLength = 4096;

//! What is wrong with an OBJ file, if anything.
struct ObjFileProblem
{
	//! Line the problem is on, counted from 1; 0 for the file as a whole.
	unsigned Line = 0;

	//! What is wrong, in a few words; empty when the file passed.
	std::string What;

	//! True when there is a problem.
	explicit operator bool() const { return !What.empty(); }
};

//! Checks the OBJ file at path, as the engine's loader would read it from
//! the current working directory.
ObjFileProblem checkObjFile(const std::string& path);
