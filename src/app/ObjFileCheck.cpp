#include "ObjFileCheck.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The loader builds each index in a 16-byte word; no file within the size
// limit holds a billion elements, so nine digits are all a valid index needs.
const std::size_t MaxIndexDigits = 9;

// The loader converts the digits before the point, those after it and the
// exponent each on its own, in floats: a run of more than 38 significant
// digits, or an exponent above 38, is infinite to it whatever the whole.
const std::size_t MaxSignificantDigits = 38;
const std::string_view MaxExponent = "38";

bool isDigit(char c)
{
	return c >= '0' && c <= '9';
}

//! A word as a message shows it: quoted, short, printable.
std::string shown(std::string_view word, std::size_t maxShown = 24)
{
	std::string text = "\"";
	for (std::size_t i = 0; i < word.size() && i < maxShown; ++i)
		text += (word[i] >= ' ' && word[i] <= '~') ? word[i] : '?';
	if (word.size() > maxShown)
		text += "...";
	return text + "\"";
}

//! Length of the run of digits at the start of text.
std::size_t digitRun(std::string_view text)
{
	std::size_t length = 0;
	while (length < text.size() && isDigit(text[length]))
		++length;
	return length;
}

//! Digits of a run that are not leading zeros.
std::size_t significantDigits(std::string_view run)
{
	const std::size_t zeros = run.find_first_not_of('0');
	return zeros == std::string_view::npos ? 0 : run.size() - zeros;
}

//! Why word is not a number the loader reads as a finite float; empty if it is.
std::string checkNumber(std::string_view word)
{
	// [+-] digits [. digits] [e [+-] digits], with a digit before or after the point.
	std::string_view rest = word;
	if (!rest.empty() && (rest[0] == '+' || rest[0] == '-'))
		rest.remove_prefix(1);
	const std::string_view whole = rest.substr(0, digitRun(rest));
	rest.remove_prefix(whole.size());
	std::string_view fraction;
	if (!rest.empty() && rest[0] == '.')
	{
		rest.remove_prefix(1);
		fraction = rest.substr(0, digitRun(rest));
		rest.remove_prefix(fraction.size());
	}
	std::string_view exponent;
	bool negativeExponent = false;
	if (!rest.empty() && (rest[0] == 'e' || rest[0] == 'E'))
	{
		rest.remove_prefix(1);
		if (!rest.empty() && (rest[0] == '+' || rest[0] == '-'))
		{
			negativeExponent = rest[0] == '-';
			rest.remove_prefix(1);
		}
		exponent = rest.substr(0, digitRun(rest));
		rest.remove_prefix(exponent.size());
		if (exponent.empty())
			return shown(word) + " is not a number";
	}
	if (!rest.empty() || (whole.empty() && fraction.empty()))
		return shown(word) + " is not a number";

	const std::string_view exponentDigits = exponent.substr(exponent.size() - significantDigits(exponent));
	const bool exponentTooLarge = !negativeExponent
			&& (exponentDigits.size() > MaxExponent.size()
					|| (exponentDigits.size() == MaxExponent.size() && exponentDigits > MaxExponent));
	if (significantDigits(whole) > MaxSignificantDigits
			|| significantDigits(fraction) > MaxSignificantDigits || exponentTooLarge)
		return shown(word) + " overflows a float";

	// What is left is plain decimal, which strtod reads exactly as written;
	// a word is no longer than its line.
	char terminated[ObjMaxLineLength + 1];
	word.copy(terminated, word.size());
	terminated[word.size()] = '\0';
	const double value = std::strtod(terminated, nullptr);
	if (!(std::fabs(value) <= FLT_MAX))
		return shown(word) + " overflows a float";
	return std::string();
}

//! Why the loader, which reads a file whole, could not safely read the
//! existing file at path; empty if it could.
std::string unreadableFile(const fs::path& path, const fs::file_status& status)
{
	if (!fs::is_regular_file(status))
		return "not a regular file";
	std::error_code error;
	const std::uintmax_t size = fs::file_size(path, error);
	if (!error && size > ObjMaxFileSize)
		return "larger than " + std::to_string(ObjMaxFileSize >> 20) + " MiB";
	return std::string();
}

//! Reads the whole of a file checked by unreadableFile; false if it cannot.
bool readWhole(const fs::path& path, std::string& text)
{
	std::ifstream file(path, std::ios::binary);
	if (!file)
		return false;
	// Read to the end rather than to the size seen before: the file may
	// have changed since; the bytes read are the ones checked and loaded.
	text.clear();
	char chunk[65536];
	while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0)
	{
		text.append(chunk, static_cast<std::size_t>(file.gcount()));
		if (text.size() > ObjMaxFileSize)
			return false;
	}
	return file.eof();
}

// The loader's word buffers: names are cut to 511 bytes, numbers to 255.
const std::size_t LoaderNameLength = 511;
const std::size_t LoaderNumberLength = 255;

bool isLoaderSpace(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

//! The folder part of a path, as the engine's file system gives it: up to
//! the last slash or backslash, or "." without one.
std::string loaderFileDir(const std::string& path)
{
	const std::size_t slash = path.find_last_of("/\\");
	return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

//! The last part of a path, after its last slash or backslash.
std::string loaderFileBasename(const std::string& path)
{
	const std::size_t slash = path.find_last_of("/\\");
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

//! The names of the materials a material file defines, as the loader reads
//! them: the second word of each line that starts with 'n' ("newmtl").
std::vector<std::string> materialNames(std::string_view text)
{
	std::vector<std::string> names;
	bool firstLine = true;
	while (!text.empty())
	{
		// The loader ends a line at a carriage return or a line feed, and
		// skips blanks before every line but the first.
		if (!firstLine)
		{
			std::size_t start = 0;
			while (start < text.size() && isLoaderSpace(text[start]))
				++start;
			text.remove_prefix(start);
		}
		firstLine = false;
		const std::size_t end = text.find_first_of("\r\n");
		const std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size() : end);
		if (line.empty() || line[0] != 'n')
			continue;
		std::size_t word = 0;
		while (word < line.size() && !isLoaderSpace(line[word]))
			++word;
		while (word < line.size() && isLoaderSpace(line[word]))
			++word;
		std::size_t wordEnd = word;
		while (wordEnd < line.size() && !isLoaderSpace(line[wordEnd]))
			++wordEnd;
		names.push_back(std::string(line.substr(word, std::min(wordEnd - word, LoaderNameLength))));
	}
	return names;
}

//! The number the loader makes of a word it reads as a float.
irr::f32 loaderFloat(std::string_view word)
{
	const std::string cut(word.substr(0, LoaderNumberLength));
	return irr::core::fast_atof(cut.c_str());
}

//! A count as a message shows it: 70,001.
std::string withCommas(std::size_t count)
{
	std::string digits = std::to_string(count);
	for (std::size_t at = digits.size(); at > 3; at -= 3)
		digits.insert(at - 3, ",");
	return digits;
}

//! The engine's OBJ loader's view of a text, line by line.
class ObjTextCheck
{
public:
	//! objPath is the OBJ file's path as the loader is given it.
	/** Distinct vertices are counted only when countVertices is set: they cost
	a map of every group's vertices, and never outnumber its corners. */
	ObjTextCheck(const std::string& objPath, bool countVertices)
		: RelPath(loaderFileDir(objPath) + "/"), CountVertices(countVertices)
	{
		// The loader's first material, where faces go before any usemtl.
		Materials.push_back(std::make_unique<MaterialGroup>());
		Current = Materials[0].get();
	}

	//! Whether a group has more corners than a mesh buffer can number, and
	//! so perhaps too many vertices; known after run without the count.
	bool hasCrowdedGroup() const { return Crowded; }

	ObjFileProblem run(std::string_view text)
	{
		ObjFileProblem problem;
		unsigned lineNumber = 0;
		while (!text.empty() && !problem)
		{
			++lineNumber;
			// The last line's end may be missing: the loader is given one.
			const std::size_t end = text.find('\n');
			std::string_view line = text.substr(0, end);
			text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
			if (!line.empty() && line.back() == '\r')
				line.remove_suffix(1);

			// A NUL byte is binary data, or text of wider characters, whatever
			// the loader would skip.
			if (line.find('\0') != std::string_view::npos)
				problem.What = "not text: a NUL byte (binary data, or UTF-16 or UTF-32 text)";
			// The loader ends a line at a carriage return too, and what
			// follows one would be a line of its own to it.
			else if (line.find('\r') != std::string_view::npos)
				problem.What = "a carriage return inside the line";
			// It reads the very first byte as a statement without skipping
			// blanks: a first line that starts with one is ignored.
			else if (lineNumber == 1 && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
				continue;
			else
				problem.What = checkLine(line, lineNumber);
		}
		if (problem)
			problem.Line = lineNumber;
		else if (Oversized)
		{
			problem.Line = Oversized->OversizedLine;
			problem.What = Oversized->description() + " takes " + withCommas(Oversized->Vertices.size())
					+ " vertices, more than the " + withCommas(ObjMaxGroupVertices)
					+ " an engine mesh buffer can number";
		}
		return problem;
	}

private:
	//! A mesh buffer of the loader's: a material, the group it is used in,
	//! and the vertices its faces have taken.
	struct MaterialGroup
	{
		std::string Name;
		std::string Group;
		unsigned OversizedLine = 0;

		//! Corners of its faces so far.
		std::size_t Corners = 0;
		//! The distinct vertices, compared as the loader's vertex map compares
		//! them, when they are counted.
		irr::core::map<irr::video::S3DVertex, int> Vertices;

		std::string description() const
		{
			if (Group.empty() && Name.empty())
				return "the group of faces with no group and no material";
			if (Name.empty())
				return "group " + shown(Group);
			if (Group.empty())
				return "material " + shown(Name);
			return "group " + shown(Group) + " with material " + shown(Name);
		}

	};

	std::string checkLine(std::string_view line, unsigned lineNumber)
	{
		if (line.size() > ObjMaxLineLength)
			return "longer than " + std::to_string(ObjMaxLineLength) + " bytes";
		for (const char c : line)
			if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == '\x7f')
				return "not text: a control byte " + std::to_string(static_cast<unsigned char>(c));

		splitWords(line);
		if (Words.empty() || Words[0][0] == '#')
			return std::string();
		const std::string_view keyword = Words[0];

		if (keyword == "v")
		{
			// The loader takes "v" for a vertex only when a space follows it.
			if (line.substr(line.find('v') + 1, 1) != " ")
				return "a tab after \"v\" hides the vertex from the loader";
			// It reads three numbers and skips the rest of the line.
			std::string problem = checkNumbers(3, std::string::npos, "a vertex takes at least 3 numbers");
			if (problem.empty())
				Positions.push_back(irr::core::vector3df(-loaderFloat(Words[1]), loaderFloat(Words[2]),
						loaderFloat(Words[3])));
			return problem;
		}
		if (keyword == "vt")
		{
			std::string problem = checkNumbers(1, 3, "a texture coordinate takes 1 to 3 numbers");
			if (problem.empty())
				TextureCoords.push_back(irr::core::vector2df(loaderFloat(Words[1]),
						1.f - (Words.size() > 2 ? loaderFloat(Words[2]) : 0.f)));
			return problem;
		}
		if (keyword == "vn")
		{
			std::string problem = checkNumbers(3, 3, "a normal takes 3 numbers");
			if (problem.empty())
				Normals.push_back(irr::core::vector3df(-loaderFloat(Words[1]), loaderFloat(Words[2]),
						loaderFloat(Words[3])));
			return problem;
		}
		if (keyword == "f")
			return checkFace(lineNumber);
		if (keyword == "mtllib")
			return checkMaterialLibrary();
		if (keyword == "usemtl")
		{
			// Without a name the loader goes back to the material named "",
			// its first one: the faces then have no material.
			MaterialName = Words.size() > 1 ? loaderName(Words[1]) : std::string();
			MaterialChanged = true;
			return std::string();
		}
		if (keyword == "g")
		{
			GroupName = Words.size() > 1 ? loaderName(Words[1]) : std::string("default");
			MaterialChanged = true;
			return std::string();
		}
		if (keyword == "s")
		{
			const bool group = Words.size() == 2
					&& (Words[1] == "off" || digitRun(Words[1]) == Words[1].size());
			return group ? std::string() : "s takes \"off\" or a group number";
		}
		// Names, or statements the loader skips.
		if (keyword == "o" || keyword == "vp" || keyword == "l" || keyword == "p")
			return std::string();
		return "unsupported statement " + shown(keyword);
	}

	void splitWords(std::string_view line)
	{
		Words.clear();
		std::size_t start = line.find_first_not_of(" \t");
		while (start != std::string_view::npos)
		{
			const std::size_t end = line.find_first_of(" \t", start);
			Words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
			start = end == std::string_view::npos ? end : line.find_first_not_of(" \t", end);
		}
	}

	static std::string loaderName(std::string_view word)
	{
		return std::string(word.substr(0, LoaderNameLength));
	}

	std::string checkNumbers(std::size_t minNumbers, std::size_t maxNumbers, const char* wrongCount)
	{
		const std::size_t numbers = Words.size() - 1;
		if (numbers < minNumbers || numbers > maxNumbers)
			return wrongCount;
		for (std::size_t i = 1; i < Words.size(); ++i)
		{
			std::string problem = checkNumber(Words[i]);
			if (!problem.empty())
				return problem;
		}
		return std::string();
	}

	std::string checkFace(unsigned lineNumber)
	{
		// The loader triangulates a face as a fan, counting its corners less
		// one unsigned: none would be four billion triangles. One or two, a
		// loose edge as some exporters write it, make none, yet their corners
		// still go into the mesh buffer.
		if (Words.size() < 2)
			return "a face with no corners";
		// The loader picks the face's mesh buffer when the material or the
		// group changed since the last face; one that is not found leaves
		// the current one.
		if (MaterialChanged)
		{
			if (MaterialGroup* found = findMaterial())
				Current = found;
			MaterialChanged = false;
		}
		for (std::size_t i = 1; i < Words.size(); ++i)
		{
			const std::string problem = checkCorner(Words[i]);
			if (!problem.empty())
				return "corner " + std::to_string(i) + ": " + problem;
		}
		if (!CountVertices)
			Crowded = Crowded || Current->Corners > ObjMaxGroupVertices;
		else if (!Oversized && Current->Vertices.size() > ObjMaxGroupVertices)
		{
			Oversized = Current;
			Current->OversizedLine = lineNumber;
		}
		return std::string();
	}

	//! The loader's search for the mesh buffer of a material in a group.
	MaterialGroup* findMaterial()
	{
		MaterialGroup* sameName = nullptr;
		for (const std::unique_ptr<MaterialGroup>& material : Materials)
			if (material->Name == MaterialName)
			{
				if (material->Group == GroupName)
					return material.get();
				sameName = material.get();
			}
		// A material used in a new group, or a group with a material of no
		// library, gets a mesh buffer of its own.
		const MaterialGroup* copied = sameName ? sameName : GroupName.empty() ? nullptr : Materials[0].get();
		if (!copied)
			return nullptr;
		Materials.push_back(std::make_unique<MaterialGroup>());
		Materials.back()->Name = copied->Name;
		Materials.back()->Group = GroupName;
		return Materials.back().get();
	}

	//! A corner is v, v/vt, v/vt/vn or v//vn.
	std::string checkCorner(std::string_view corner)
	{
		std::string_view part[3];
		std::size_t parts = 0;
		std::string_view rest = corner;
		while (parts < 3)
		{
			const std::size_t slash = rest.find('/');
			part[parts++] = rest.substr(0, slash);
			if (slash == std::string_view::npos)
			{
				rest = std::string_view();
				break;
			}
			rest.remove_prefix(slash + 1);
			if (parts == 3)
				return shown(corner) + " is not v, v/vt, v/vt/vn or v//vn";
		}
		if (part[0].empty() || (parts == 2 && part[1].empty()) || (parts == 3 && part[2].empty()))
			return shown(corner) + " is not v, v/vt, v/vt/vn or v//vn";

		std::size_t position = 0;
		std::size_t textureCoord = 0;
		std::size_t normal = 0;
		std::string problem = checkIndex(part[0], Positions.size(), "vertex", position);
		if (problem.empty() && !part[1].empty())
			problem = checkIndex(part[1], TextureCoords.size(), "texture coordinate", textureCoord);
		if (problem.empty() && !part[2].empty())
			problem = checkIndex(part[2], Normals.size(), "normal", normal);
		if (!problem.empty())
			return problem;

		// One vertex of the mesh buffer per distinct corner, compared as the
		// loader's vertex map compares them; the colour is the material's,
		// the same for all of a buffer's vertices.
		irr::video::S3DVertex vertex;
		vertex.Pos = Positions[position - 1];
		vertex.TCoords = textureCoord ? TextureCoords[textureCoord - 1] : irr::core::vector2df(0.f, 0.f);
		vertex.Normal = normal ? Normals[normal - 1] : irr::core::vector3df(0.f, 0.f, 0.f);
		vertex.Color = irr::video::SColor(255, 255, 255, 255);
		++Current->Corners;
		if (CountVertices && !Current->Vertices.find(vertex))
			Current->Vertices.insert(vertex, static_cast<int>(Current->Vertices.size()));
		return std::string();
	}

	//! An index counts from 1, or back from the latest element with a minus
	//! sign; element receives the index counted from 1.
	static std::string checkIndex(std::string_view index, std::size_t count, const char* name,
			std::size_t& element)
	{
		const std::string_view digits = index[0] == '-' ? index.substr(1) : index;
		if (digits.empty() || digitRun(digits) != digits.size())
			return shown(index) + " is not an index";
		if (digits.size() > MaxIndexDigits)
			return shown(index) + " has more than " + std::to_string(MaxIndexDigits) + " digits";
		const std::size_t value = std::strtoul(std::string(digits).c_str(), nullptr, 10);
		if (value == 0)
			return std::string(name) + " index 0: indices count from 1";
		if (value > count)
			return std::string(name) + " " + std::string(index) + " does not exist ("
					+ std::to_string(count) + " so far)";
		element = index[0] == '-' ? count + 1 - value : value;
		return std::string();
	}

	std::string checkMaterialLibrary()
	{
		if (Words.size() < 2)
			return "mtllib takes a file name";
		// The loader reads the first name only, and opens the first of
		// these that exists: the name as it stands, from the working
		// directory; beside the OBJ file; its last part, in both places.
		const std::string name = loaderName(Words[1]);
		const std::string basename = loaderFileBasename(name);
		for (const std::string& candidate : { name, RelPath + name, basename, RelPath + basename })
		{
			std::error_code error;
			const fs::file_status status = fs::status(candidate, error);
			if (candidate.empty() || !fs::exists(status))
				continue;
			const std::string problem = unreadableFile(candidate, status);
			if (!problem.empty())
				return "material library " + shown(candidate, 200) + " is " + problem;
			std::string text;
			if (readWhole(candidate, text))
				for (const std::string& material : materialNames(text))
				{
					Materials.push_back(std::make_unique<MaterialGroup>());
					Materials.back()->Name = material;
				}
			return std::string();
		}
		return std::string();
	}

	const std::string RelPath;
	std::vector<irr::core::vector3df> Positions;
	std::vector<irr::core::vector2df> TextureCoords;
	std::vector<irr::core::vector3df> Normals;
	std::vector<std::unique_ptr<MaterialGroup>> Materials;
	MaterialGroup* Current = nullptr;
	MaterialGroup* Oversized = nullptr;
	const bool CountVertices;
	bool Crowded = false;
	std::string MaterialName;
	std::string GroupName;
	bool MaterialChanged = false;
	std::vector<std::string_view> Words;
};

//! Why a file's first bytes say it is not 8-bit text; empty if they do not.
std::string byteOrderMarkProblem(std::string_view text)
{
	const struct
	{
		std::string_view Mark;
		const char* Encoding;
	} marks[] = {
		// UTF-32 little-endian starts as UTF-16 little-endian does: first.
		{ std::string_view("\xff\xfe\0\0", 4), "UTF-32" },
		{ std::string_view("\0\0\xfe\xff", 4), "UTF-32" },
		{ "\xff\xfe", "UTF-16" },
		{ "\xfe\xff", "UTF-16" },
	};
	for (const auto& mark : marks)
		if (text.substr(0, mark.Mark.size()) == mark.Mark)
			return std::string("not text the loader reads: a ") + mark.Encoding
					+ " byte order mark; save it as ASCII or UTF-8";
	return std::string();
}

} // end anonymous namespace

ObjFileProblem readObjFile(const std::string& path, std::string& text)
{
	text.clear();
	ObjFileProblem problem;
	std::error_code error;
	const fs::file_status status = fs::status(path, error);
	problem.What = fs::exists(status) ? unreadableFile(path, status) : "no such file";
	if (problem)
		return problem;
	std::string bytes;
	if (!readWhole(path, bytes))
	{
		problem.What = bytes.size() > ObjMaxFileSize
				? "larger than " + std::to_string(ObjMaxFileSize >> 20) + " MiB"
				: "cannot be read";
		return problem;
	}

	problem.What = byteOrderMarkProblem(bytes);
	if (problem)
		return problem;
	// The loader would read the mark as the first line's statement, and skip
	// that line.
	const std::string_view utf8Mark = "\xef\xbb\xbf";
	if (std::string_view(bytes).substr(0, utf8Mark.size()) == utf8Mark)
		bytes.erase(0, utf8Mark.size());

	ObjTextCheck check(path, false);
	problem = check.run(bytes);
	if (!problem && check.hasCrowdedGroup())
		problem = ObjTextCheck(path, true).run(bytes);
	if (problem)
		return problem;
	// The loader reads a last line without a line end one byte past the end.
	if (!bytes.empty() && bytes.back() != '\n')
		bytes += '\n';
	text.swap(bytes);
	return problem;
}

ObjFileProblem checkObjFile(const std::string& path)
{
	std::string text;
	return readObjFile(path, text);
}

irr::scene::IAnimatedMesh* loadObjMesh(irr::scene::ISceneManager* smgr, const std::string& path,
		ObjFileProblem& problem)
{
	std::string text;
	problem = readObjFile(path, text);
	if (problem)
		return nullptr;
	// The loader copies the bytes before it reads them; the memory file only
	// lends them for the call.
	irr::io::IReadFile* file = smgr->getFileSystem()->createMemoryReadFile(&text[0],
			static_cast<irr::s32>(text.size()), path.c_str());
	irr::scene::IAnimatedMesh* mesh = smgr->getMesh(file);
	file->drop();
	return mesh;
}
