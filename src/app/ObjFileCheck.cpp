#include "ObjFileCheck.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
std::string shown(std::string_view word)
{
	const std::size_t MaxShown = 24;
	std::string text = "\"";
	for (std::size_t i = 0; i < word.size() && i < MaxShown; ++i)
		text += (word[i] >= ' ' && word[i] <= '~') ? word[i] : '?';
	if (word.size() > MaxShown)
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

//! The engine's OBJ loader's view of a text, line by line.
class ObjTextCheck
{
public:
	//! objDir is where the loader looks for material files after the working directory.
	explicit ObjTextCheck(const fs::path& objDir) : ObjDir(objDir) {}

	ObjFileProblem run(std::string_view text)
	{
		ObjFileProblem problem;
		unsigned lineNumber = 0;
		while (!text.empty() && !problem)
		{
			++lineNumber;
			const std::size_t end = text.find('\n');
			if (end == std::string_view::npos)
			{
				problem.What = "the last line has no line end: the file is cut short";
				break;
			}
			std::string_view line = text.substr(0, end);
			text.remove_prefix(end + 1);
			if (!line.empty() && line.back() == '\r')
				line.remove_suffix(1);

			// The loader ends a line at a carriage return too, and what
			// follows one would be a line of its own to it.
			if (line.find('\r') != std::string_view::npos)
				problem.What = "a carriage return inside the line";
			// It reads the very first byte as a statement without skipping
			// blanks: a first line that starts with one is ignored.
			else if (lineNumber == 1 && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
				continue;
			else
				problem.What = checkLine(line);
		}
		if (problem)
			problem.Line = lineNumber;
		return problem;
	}

private:
	std::string checkLine(std::string_view line)
	{
		if (line.size() > ObjMaxLineLength)
			return "longer than " + std::to_string(ObjMaxLineLength) + " bytes";
		for (const char c : line)
			if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == '\x7f')
				return "a control byte " + std::to_string(static_cast<unsigned char>(c));

		splitWords(line);
		if (Words.empty() || Words[0][0] == '#')
			return std::string();
		const std::string_view keyword = Words[0];

		if (keyword == "v")
		{
			// The loader takes "v" for a vertex only when a space follows it.
			if (line.substr(line.find('v') + 1, 1) != " ")
				return "a tab after \"v\" hides the vertex from the loader";
			return addElement(Vertices, 3, 4, "a vertex takes 3 or 4 numbers");
		}
		if (keyword == "vt")
			return addElement(TextureCoords, 1, 3, "a texture coordinate takes 1 to 3 numbers");
		if (keyword == "vn")
			return addElement(Normals, 3, 3, "a normal takes 3 numbers");
		if (keyword == "f")
			return checkFace();
		if (keyword == "mtllib")
			return checkMaterialLibraries();
		if (keyword == "usemtl")
			return Words.size() < 2 ? "usemtl takes a material name" : std::string();
		if (keyword == "s")
		{
			const bool group = Words.size() == 2
					&& (Words[1] == "off" || digitRun(Words[1]) == Words[1].size());
			return group ? std::string() : "s takes \"off\" or a group number";
		}
		// Names, or statements the loader skips.
		if (keyword == "g" || keyword == "o" || keyword == "vp" || keyword == "l" || keyword == "p")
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

	std::string addElement(std::size_t& count, std::size_t minNumbers, std::size_t maxNumbers,
			const char* wrongCount)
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
		++count;
		return std::string();
	}

	std::string checkFace()
	{
		if (Words.size() < 4)
			return "a face takes at least 3 corners";
		for (std::size_t i = 1; i < Words.size(); ++i)
		{
			const std::string problem = checkCorner(Words[i]);
			if (!problem.empty())
				return "corner " + std::to_string(i) + ": " + problem;
		}
		return std::string();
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

		std::string problem = checkIndex(part[0], Vertices, "vertex");
		if (problem.empty() && !part[1].empty())
			problem = checkIndex(part[1], TextureCoords, "texture coordinate");
		if (problem.empty() && !part[2].empty())
			problem = checkIndex(part[2], Normals, "normal");
		return problem;
	}

	//! An index counts from 1, or back from the latest element with a minus sign.
	static std::string checkIndex(std::string_view index, std::size_t count, const char* element)
	{
		const std::string_view digits = index[0] == '-' ? index.substr(1) : index;
		if (digits.empty() || digitRun(digits) != digits.size())
			return shown(index) + " is not an index";
		if (digits.size() > MaxIndexDigits)
			return shown(index) + " has more than " + std::to_string(MaxIndexDigits) + " digits";
		const std::size_t value = std::strtoul(std::string(digits).c_str(), nullptr, 10);
		if (value == 0)
			return std::string(element) + " index 0: indices count from 1";
		if (value > count)
			return std::string(element) + " " + std::string(index) + " does not exist ("
					+ std::to_string(count) + " so far)";
		return std::string();
	}

	std::string checkMaterialLibraries()
	{
		if (Words.size() < 2)
			return "mtllib takes a file name";
		for (std::size_t i = 1; i < Words.size(); ++i)
		{
			const std::string_view name = Words[i];
			// The loader tries the name as it stands, from the working
			// directory, before it tries it beside the OBJ file: a path could
			// send it anywhere.
			if (name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
				return "material library " + shown(name) + " is not a plain file name";
			for (const fs::path& candidate : { fs::path(name), ObjDir / name })
			{
				std::error_code error;
				const fs::file_status status = fs::status(candidate, error);
				if (!fs::exists(status))
					continue;
				const std::string problem = unreadableFile(candidate, status);
				if (!problem.empty())
					return "material library " + shown(candidate.string()) + " is " + problem;
			}
		}
		return std::string();
	}

	const fs::path ObjDir;
	std::size_t Vertices = 0;
	std::size_t TextureCoords = 0;
	std::size_t Normals = 0;
	std::vector<std::string_view> Words;
};

} // end anonymous namespace

ObjFileProblem checkObjFile(const std::string& path)
{
	ObjFileProblem problem;
	std::error_code error;
	const fs::file_status status = fs::status(path, error);
	problem.What = fs::exists(status) ? unreadableFile(path, status) : "no such file";
	if (problem)
		return problem;

	const std::uintmax_t size = fs::file_size(path, error);
	std::string text(error ? 0 : size, '\0');
	std::ifstream file(path, std::ios::binary);
	if (error || !file.read(&text[0], static_cast<std::streamsize>(text.size())))
	{
		problem.What = "cannot be read";
		return problem;
	}

	fs::path objDir = fs::path(path).parent_path();
	if (objDir.empty())
		objDir = ".";
	return ObjTextCheck(objDir).run(text);
}
