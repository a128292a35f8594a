#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <irrlicht.h>

//! A check of an OBJ file for what the engine's OBJ loader cannot survive,
//! and the load of what passes.
/** The engine's loader trusts its input: a face index past the vertices read
so far is used as it is, an index longer than its small word buffer
overflows that buffer, a face with no corners triangulates four billion of
them, a last line with no line end is read one byte past the end of the
file, and a material group's vertices are numbered in 16 bits whatever their
count. Users drop their own models in, so the demo reads the file once,
checks those bytes, refusing with the line and the reason what would crash
the loader, read out of bounds, load numbers that are not finite or number
vertices wrongly, and hands the loader the same bytes from memory.

It is not a loader: a file that passes is still read by the engine, which may
find nothing to show in it. The check follows the engine loader's reading of
the format, not the whole of the format:
- the file is text: no UTF-16 or UTF-32 byte order mark, and only tabs and
  line ends among the control bytes;
- a line is blank, a comment, or one of the statements `v`, `vt`, `vn`, `vp`,
  `f`, `l`, `p`, `g`, `o`, `s`, `mtllib`, `usemtl`; anything else (free-form
  curves and surfaces among it) is refused as unsupported;
- numbers are decimal, finite as floats, and not so long in digits that the
  loader's own conversion overflows; a vertex has at least 3, and what
  follows the coordinates (vertex colours, say) the loader skips;
- a face has corners (one or two make no triangle, as the loader reads
  them), each `v`, `v/vt`, `v/vt/vn` or `v//vn`,
  and each index, counted from 1 or back from the latest element with a
  minus sign, names an element that exists at that line;
- whatever a material library's name makes the loader open (the name as it
  stands from the working directory, then beside the OBJ file, then its
  last part in both places; the first of these that exists) is a regular
  file; its materials' names are read to group the faces as the loader
  does, the rest of its contents is the engine's;
- no material group takes more than ObjMaxGroupVertices vertices, counted as
  the loader counts them: one per distinct corner (position, texture
  coordinate and normal);
- the file is at most ObjMaxFileSize bytes, and no line is longer than
  ObjMaxLineLength bytes. */

//! Largest file let through; the loader reads a file whole into memory.
const std::uintmax_t ObjMaxFileSize = std::uintmax_t(256) << 20;

//! Longest line let through, in bytes, without its line end.
const std::size_t ObjMaxLineLength = 4096;

//! Most vertices one material group may take: the engine's mesh buffers
//! number their vertices with 16-bit indices.
const std::size_t ObjMaxGroupVertices = 65536;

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

//! Reads the OBJ file at path and checks it, as the engine's loader would
//! read it from the current working directory.
/** \param path The file, as the loader would be given it.
\param text Receives, when the file passes, the bytes to hand to the
loader: the file's own, with a line end added after a last line that has
none and a UTF-8 byte order mark left off (the loader would take it for the
first line's statement).
\return What is wrong; nothing when the file passed. */
ObjFileProblem readObjFile(const std::string& path, std::string& text);

//! Checks the OBJ file at path, as readObjFile does, keeping nothing.
ObjFileProblem checkObjFile(const std::string& path);

//! Reads and checks the OBJ file at path, then loads it with the engine's
//! loader from the checked bytes in memory.
/** The memory file bears path as its name, so the loader looks for material
libraries beside path and the mesh cache knows the mesh by path; a mesh
already cached under that name is returned as it is, after the check.
\param smgr The scene manager that loads the mesh and caches it.
\param path The file, relative to the working directory or absolute.
\param problem Receives what is wrong when the check refuses the file.
\return The mesh; null when the file is refused (problem set) or when the
loader found no faces in it (problem empty). */
irr::scene::IAnimatedMesh* loadObjMesh(irr::scene::ISceneManager* smgr, const std::string& path,
		ObjFileProblem& problem);
