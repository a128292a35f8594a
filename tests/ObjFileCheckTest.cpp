// The OBJ file check: what it refuses, with which line and reason, and what
// it lets through to the engine's loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "DemoScene.h"
#include "ObjFileCheck.h"
#include "TestDevice.h"

using namespace irr;
namespace fs = std::filesystem;

namespace
{

const char* const Triangle = "v 0 0 0\nv 100 0 0\nv 0 100 0\n";

//! Text as UTF-16, little-endian, without a byte order mark.
std::string utf16(const std::string& text)
{
	std::string wide;
	for (const char c : text)
		wide += std::string(1, c) + '\0';
	return wide;
}

//! A folder of its own for the files of one test, removed afterwards.
class ObjFileCheckTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Dir = fs::temp_directory_path() / ("obj-file-check-" + std::to_string(::getpid()));
		fs::remove_all(Dir);
		fs::create_directories(Dir);
	}

	void TearDown() override { fs::remove_all(Dir); }

	std::string write(const std::string& text, const std::string& name = "mesh.obj")
	{
		const fs::path path = Dir / name;
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary) << text;
		return path.string();
	}

	fs::path Dir;
};

//! A file the check refuses, and the line and words its reason must hold.
struct BadFile
{
	const char* Name;
	std::string Text;
	unsigned Line;
	const char* Reason;
};

void PrintTo(const BadFile& file, std::ostream* os)
{
	*os << file.Name;
}

const BadFile BadFiles[] = {
	// Faces naming what is not there (yet): the loader would index past its arrays.
	{ "FaceBeforeAnyVertex", "f 1 2 3\n", 1, "corner 1: vertex 1 does not exist (0 so far)" },
	{ "IndexPastTheVertices", std::string(Triangle) + "f 1 2 4\n", 4, "corner 3: vertex 4 does not exist (3 so far)" },
	{ "VertexAfterTheFace", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", 3, "vertex 3 does not exist (2 so far)" },
	{ "ZeroIndex", std::string(Triangle) + "f 0 1 2\n", 4, "vertex index 0" },
	{ "NegativeIndexPastTheStart", std::string(Triangle) + "f -1 -2 -4\n", 4, "vertex -4 does not exist (3 so far)" },
	{ "TextureCoordinateMissing", std::string(Triangle) + "f 1/1 2/1 3/1\n", 4, "texture coordinate 1 does not exist (0 so far)" },
	{ "NormalPastTheNormals", std::string(Triangle) + "vn 0 0 1\nf 1//1 2//1 3//2\n", 5, "normal 2 does not exist (1 so far)" },
	// Index words the loader parses wrongly or overflows its word buffer with.
	{ "IndexTooLong", std::string(Triangle) + "f 0000000000000001 2 3\n", 4, "more than 9 digits" },
	{ "CommentAfterAFace", std::string(Triangle) + "f 1 2 3 # lid\n", 4, "corner 4: \"#\" is not an index" },
	{ "FourPartCorner", std::string(Triangle) + "f 1/1/1/1 2 3\n", 4, "is not v, v/vt, v/vt/vn or v//vn" },
	{ "FaceWithNoCorners", std::string(Triangle) + "f\n", 4, "a face with no corners" },
	{ "FaceWithNoCornersButBlanks", std::string(Triangle) + "f \t \n", 4, "a face with no corners" },
	// Numbers the loader would read as infinite, not a number, or silently as 0.
	{ "NotANumber", "v nan 0 0\n", 1, "\"nan\" is not a number" },
	{ "Infinity", "v 0 inf 0\n", 1, "\"inf\" is not a number" },
	{ "BeyondAFloat", "v 0 0 1e39\n", 1, "\"1e39\" overflows a float" },
	{ "ExponentTheLoaderOverflows", "v 0.001e39 0 0\n", 1, "overflows a float" },
	{ "FractionTheLoaderOverflows", "v 0." + std::string(39, '1') + " 0 0\n", 1, "overflows a float" },
	{ "WordForANumber", "v 1 two 3\n", 1, "\"two\" is not a number" },
	{ "TwoCoordinates", "v 1 2\n", 1, "a vertex takes at least 3 numbers" },
	{ "WordAfterTheCoordinates", "v 1 2 3 red\n", 1, "\"red\" is not a number" },
	// Lines the loader reads otherwise than they stand.
	{ "TabAfterV", "v\t1 2 3\n", 1, "a tab after \"v\"" },
	{ "CarriageReturnInsideALine", "v 0 0 0\rv 1 0 0\n", 1, "carriage return" },
	{ "CarriageReturnInsideAnIgnoredFirstLine", " a\r f\n", 1, "carriage return" },
	{ "ControlByte", std::string("v 0 0 0\n# \x01\n"), 2, "not text: a control byte 1" },
	// Not text at all: the real cause, not what the loader's view of lines makes of it.
	{ "Utf16LittleEndian", "\xff\xfe" + utf16("v 0 0 0\r\n"), 0, "a UTF-16 byte order mark" },
	{ "Utf16BigEndian", "\xfe\xff" + utf16("v 0 0 0\r\n").substr(1) + '\0', 0, "a UTF-16 byte order mark" },
	{ "Utf32LittleEndian", std::string("\xff\xfe\0\0v\0\0\0", 8), 0, "a UTF-32 byte order mark" },
	{ "Utf32BigEndian", std::string("\0\0\xfe\xff\0\0\0v", 8), 0, "a UTF-32 byte order mark" },
	{ "Utf16WithoutMark", utf16("v 0 0 0\r\n"), 1, "not text: a NUL byte" },
	{ "BinaryData", std::string("\x7f" "ELF\x02\x01\x01\0\0", 9), 1, "not text: a NUL byte" },
	{ "UnsupportedStatement", "curv 0 1 1 2\n", 1, "unsupported statement \"curv\"" },
	{ "FirstLineIndentedIsIgnoredByTheLoader", " v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 4,
		"corner 3: vertex 3 does not exist (2 so far)" },
	// Material libraries the loader would open, and not as a file.
	{ "MaterialLibraryIsAFolder", "mtllib ./\n", 1, "material library \"./\" is not a regular file" },
	{ "MaterialLibraryIsADevice", "mtllib /dev/zero\n", 1, "\"/dev/zero\" is not a regular file" },
	{ "MaterialLibraryWithoutName", "mtllib\n", 1, "mtllib takes a file name" },
	// Cut short, which is checked as it stands, or far too long.
	{ "CutShortInAFace", std::string(Triangle) + "f 1 2 3/", 4, "corner 3: \"3/\" is not v, v/vt" },
	{ "HugeLine", "# " + std::string(5000, 'x') + "\n", 1, "longer than 4096 bytes" },
};

class BadObjFileTest : public ObjFileCheckTest, public ::testing::WithParamInterface<BadFile>
{
};

TEST_P(BadObjFileTest, IsRefusedWithTheLineAndTheReason)
{
	const BadFile& file = GetParam();
	const ObjFileProblem problem = checkObjFile(write(file.Text));
	ASSERT_TRUE(problem) << "let through";
	EXPECT_EQ(problem.Line, file.Line) << problem.What;
	EXPECT_NE(problem.What.find(file.Reason), std::string::npos) << problem.What;
}

INSTANTIATE_TEST_SUITE_P(Files, BadObjFileTest, ::testing::ValuesIn(BadFiles),
		[](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.Name); });

TEST_F(ObjFileCheckTest, RefusesWhatIsNoFileToRead)
{
	EXPECT_EQ(checkObjFile((Dir / "missing.obj").string()).What, "no such file");
	fs::create_directory(Dir / "folder.obj");
	EXPECT_EQ(checkObjFile((Dir / "folder.obj").string()).What, "not a regular file");

	// Sparse: no disk space for its size.
	const std::string huge = write("");
	fs::resize_file(huge, ObjMaxFileSize + 1);
	const ObjFileProblem problem = checkObjFile(huge);
	EXPECT_EQ(problem.Line, 0u);
	EXPECT_EQ(problem.What, "larger than 256 MiB");
}

TEST_F(ObjFileCheckTest, RefusesAMaterialLibraryOnlyWhereTheLoaderWouldOpenOtherThanAFile)
{
	// The loader opens the first that exists of: the name from the working
	// directory, the name beside the OBJ file, its last part in both places.
	fs::create_directories(Dir / "materials" / "walls.mtl");
	write("newmtl wall\nKd 1 0 0\n", "walls.mtl");
	const struct
	{
		std::string Text;
		const char* Problem; //!< empty when let through
	} files[] = {
		{ "mtllib materials\n", "material library" },
		{ "mtllib materials/walls.mtl\n", "materials/walls.mtl\" is not a regular file" },
		{ "mtllib missing/walls.mtl\n", "" },
		{ "mtllib ../" + Dir.filename().string() + "/walls.mtl\n", "" },
		// Only the first name is read; a missing library is the loader's to skip.
		{ "mtllib walls.mtl materials\n", "" },
		{ "mtllib missing.mtl\n", "" },
	};
	for (const auto& file : files)
	{
		const ObjFileProblem problem = checkObjFile(write(file.Text));
		SCOPED_TRACE(file.Text);
		if (*file.Problem)
		{
			EXPECT_EQ(problem.Line, 1u);
			EXPECT_NE(problem.What.find(file.Problem), std::string::npos) << problem.What;
			EXPECT_NE(problem.What.find("is not a regular file"), std::string::npos) << problem.What;
		}
		else
			EXPECT_FALSE(problem) << problem.What;
	}
}

TEST_F(ObjFileCheckTest, LetsThroughWhatTheLoaderReadsSafely)
{
	const std::string good[] = {
		"",
		"# nothing but a comment\n\n   \n",
		std::string(Triangle) + "f 1 2 3\n",
		std::string(Triangle) + "f -3 -2 -1\n",
		"v 0 0 0 1\r\nv 1.5 -2.25e2 +3E-1\r\nv .5 5. 1e-400\r\nf 1 2 3\r\n",
		std::string(Triangle) + "vt 0 0\nvt 1\nvt 0 1 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1//1 2//1 3//1\nf 1/1 2/2 3/3\n",
		"mtllib walls.mtl\no tower\ng front\nusemtl wall\ns off\ns 2\n" + std::string(Triangle)
				+ "l 1 2\np 3\nvp 0.5\nf\t1 2\t3 \n",
		// The loader ignores an indented first line; so does the check.
		" \x01 not read\n",
		"# " + std::string(ObjMaxLineLength - 2, 'x') + "\n",
	};
	for (const std::string& text : good)
	{
		const ObjFileProblem problem = checkObjFile(write(text));
		EXPECT_FALSE(problem) << "line " << problem.Line << ": " << problem.What << "\nin:\n" << text;
	}
}

TEST_F(ObjFileCheckTest, LetsTheGeneratedBuildingThrough)
{
	const ObjFileProblem problem = checkObjFile(DemoMeshFile);
	EXPECT_FALSE(problem) << "line " << problem.Line << ": " << problem.What;
}

//! A file that passes the check, and what the engine's loader makes of it.
struct LoadedFile
{
	const char* Name;
	const char* Text;
	bool Empty;             //!< no mesh, or one without buffers: the demo refuses it
	core::vector3df Extent; //!< of the bounding box, when not empty
};

TEST_F(ObjFileCheckTest, WhatPassesLoadsWithoutHarm)
{
	const LoadedFile files[] = {
		{ "Empty", "", true, core::vector3df() },
		{ "NoFaces", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", true, core::vector3df() },
		{ "OneVertexRepeated", "v 5 5 5\nf 1 1 1\n", false, core::vector3df(0.f, 0.f, 0.f) },
		{ "AllOnOneLine", "v 0 0 0\nv 100 0 0\nv 300 0 0\nf 1 2 3\n", false, core::vector3df(300.f, 0.f, 0.f) },
		{ "Flat", "v 0 0 0\nv 100 0 0\nv 0 100 0\nf 1 2 3\n", false, core::vector3df(100.f, 100.f, 0.f) },
		// The indented first vertex is not read: the face is the other three.
		{ "IndentedFirstLine", " v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n", false, core::vector3df(1.f, 1.f, 1.f) },
	};
	IrrlichtDevice* device = createTestDevice(video::EDT_NULL);
	ASSERT_NE(device, nullptr);
	scene::ISceneManager* smgr = device->getSceneManager();
	for (const LoadedFile& file : files)
	{
		SCOPED_TRACE(file.Name);
		const std::string path = write(file.Text, (std::string(file.Name) + ".obj").c_str());
		ASSERT_FALSE(checkObjFile(path));
		scene::IAnimatedMesh* mesh = smgr->getMesh(path.c_str());
		EXPECT_EQ(!mesh || mesh->getMeshBufferCount() == 0, file.Empty);
		if (mesh && !file.Empty)
		{
			const core::vector3df extent = mesh->getBoundingBox().getExtent();
			EXPECT_TRUE(extent.equals(file.Extent)) << extent.X << " " << extent.Y << " " << extent.Z;
		}
	}
	device->drop();
}

//! A form of file the loader reads safely, and the mesh it must give.
struct AcceptedFile
{
	const char* Name;
	std::string Text;
	//! Written beside, relative to the test's folder, before the mesh.
	std::vector<std::pair<std::string, std::string>> Files;
	//! Where the mesh goes, relative to the test's folder.
	std::string MeshName;
	u32 Vertices; //!< all buffers together
	u32 Indices;  //!< all buffers together
	core::aabbox3df Box;
	//! One per mesh buffer: the colour its vertices have from their material.
	std::vector<video::SColor> Colours;
};

void PrintTo(const AcceptedFile& file, std::ostream* os)
{
	*os << file.Name;
}

const std::pair<std::string, std::string> Walls = { "walls.mtl", "newmtl wall\nKd 1 0 0\n" };
const std::string UseWall = std::string(Triangle) + "usemtl wall\nf 1 2 3\n";
// The loader turns X around; the triangle lies on the negative side.
const core::aabbox3df TriangleBox(-100.f, 0.f, 0.f, 0.f, 100.f, 0.f);
const video::SColor Red(255, 255, 0, 0);
const video::SColor NoMaterial(255, 204, 204, 204);

const AcceptedFile AcceptedFiles[] = {
	{ "NoFinalLineEnd", std::string(Triangle) + "f 1 2 3", {}, "mesh.obj", 3, 3, TriangleBox, { NoMaterial } },
	{ "NoFinalLineEndAfterACarriageReturn", "v 0 0 0\r\nv 100 0 0\r\nv 0 100 0\r\nf 1 2 3\r", {}, "mesh.obj", 3, 3,
		TriangleBox, { NoMaterial } },
	{ "VertexColours", "v 0 0 0 1 0 0\nv 100 0 0 0 1 0\nv 0 100 0 0 0 1\nf 1 2 3\n", {}, "mesh.obj", 3, 3, TriangleBox,
		{ NoMaterial } },
	// Without the mark the first vertex would be lost and the face refused.
	{ "Utf8ByteOrderMark", "\xef\xbb\xbf" + std::string(Triangle) + "f 1 2 3\n", {}, "mesh.obj", 3, 3, TriangleBox,
		{ NoMaterial } },
	// Back to no material: the loader's first buffer, ahead of the library's.
	{ "EmptyUsemtl", "mtllib walls.mtl\n" + std::string(Triangle) + "v 0 0 100\nusemtl wall\nf 1 2 3\nusemtl\nf 1 2 4\n",
		{ Walls }, "mesh.obj", 6, 6, core::aabbox3df(-100.f, 0.f, 0.f, 0.f, 100.f, 100.f), { NoMaterial, Red } },
	{ "MaterialLibraryFromHere", "mtllib ./walls.mtl\n" + UseWall, { Walls }, "mesh.obj", 3, 3, TriangleBox, { Red } },
	{ "MaterialLibraryInAFolder", "mtllib materials/walls.mtl\n" + UseWall,
		{ { "materials/walls.mtl", Walls.second } }, "mesh.obj", 3, 3, TriangleBox, { Red } },
	{ "MaterialLibraryUpAFolder", "mtllib ../walls.mtl\n" + UseWall, { Walls }, "models/mesh.obj", 3, 3, TriangleBox,
		{ Red } },
	// Read by its last part, beside the mesh.
	{ "MaterialLibraryWindowsPath", "mtllib C:\\Users\\someone\\walls.mtl\n" + UseWall, { Walls }, "mesh.obj", 3, 3,
		TriangleBox, { Red } },
	// A loose edge: its corners go into the buffer, no triangle does.
	{ "FaceOfTwoCorners", std::string(Triangle) + "v 0 0 100\nf 1 2 3\nf 1 4\n", {}, "mesh.obj", 4, 3,
		core::aabbox3df(-100.f, 0.f, 0.f, 0.f, 100.f, 100.f), { NoMaterial } },
};

class AcceptedObjFileTest : public ObjFileCheckTest, public ::testing::WithParamInterface<AcceptedFile>
{
};

TEST_P(AcceptedObjFileTest, LoadsFromMemoryIntoTheMeshItStandsFor)
{
	const AcceptedFile& file = GetParam();
	for (const auto& beside : file.Files)
		write(beside.second, beside.first);
	const std::string path = write(file.Text, file.MeshName);

	IrrlichtDevice* device = createTestDevice(video::EDT_NULL);
	ASSERT_NE(device, nullptr);
	scene::ISceneManager* smgr = device->getSceneManager();
	ObjFileProblem problem;
	scene::IAnimatedMesh* mesh = loadObjMesh(smgr, path, problem);
	EXPECT_FALSE(problem) << "line " << problem.Line << ": " << problem.What;
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(smgr->getMeshCache()->getMeshByName(path.c_str()), mesh) << "cached under the file's own name";

	ASSERT_EQ(mesh->getMeshBufferCount(), file.Colours.size());
	u32 vertices = 0;
	u32 indices = 0;
	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
	{
		const scene::IMeshBuffer* buffer = mesh->getMeshBuffer(i);
		vertices += buffer->getVertexCount();
		indices += buffer->getIndexCount();
		ASSERT_GT(buffer->getVertexCount(), 0u);
		EXPECT_EQ(static_cast<const video::S3DVertex*>(buffer->getVertices())[0].Color, file.Colours[i])
				<< "buffer " << i;
	}
	EXPECT_EQ(vertices, file.Vertices);
	EXPECT_EQ(indices, file.Indices);
	const core::aabbox3df box = mesh->getBoundingBox();
	EXPECT_TRUE(box.MinEdge.equals(file.Box.MinEdge) && box.MaxEdge.equals(file.Box.MaxEdge))
			<< box.MinEdge.X << " " << box.MinEdge.Y << " " << box.MinEdge.Z << " to "
			<< box.MaxEdge.X << " " << box.MaxEdge.Y << " " << box.MaxEdge.Z;
	device->drop();
}

INSTANTIATE_TEST_SUITE_P(Files, AcceptedObjFileTest, ::testing::ValuesIn(AcceptedFiles),
		[](const ::testing::TestParamInfo<AcceptedFile>& info) { return std::string(info.param.Name); });

std::string readFile(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ObjFileCheckTest, TheBuildingWithoutItsLastLineEndGivesTheSameMesh)
{
	std::string text = readFile(DemoMeshFile);
	ASSERT_EQ(text.back(), '\n');
	write(readFile("media/BO1.mtl"), "BO1.mtl");
	const std::string with = write(text, "with.obj");
	text.pop_back();
	const std::string without = write(text, "without.obj");

	IrrlichtDevice* device = createTestDevice(video::EDT_NULL);
	ASSERT_NE(device, nullptr);
	ObjFileProblem problem;
	const scene::IAnimatedMesh* withMesh = loadObjMesh(device->getSceneManager(), with, problem);
	const scene::IAnimatedMesh* withoutMesh = loadObjMesh(device->getSceneManager(), without, problem);
	ASSERT_TRUE(withMesh && withoutMesh) << problem.What;
	ASSERT_EQ(withMesh->getMeshBufferCount(), withoutMesh->getMeshBufferCount());
	EXPECT_GT(withMesh->getMeshBufferCount(), 1u);
	for (u32 i = 0; i < withMesh->getMeshBufferCount(); ++i)
	{
		const scene::IMeshBuffer* a = withMesh->getMeshBuffer(i);
		const scene::IMeshBuffer* b = withoutMesh->getMeshBuffer(i);
		ASSERT_EQ(a->getVertexCount(), b->getVertexCount()) << "buffer " << i;
		ASSERT_EQ(a->getIndexCount(), b->getIndexCount()) << "buffer " << i;
		const video::S3DVertex* va = static_cast<const video::S3DVertex*>(a->getVertices());
		const video::S3DVertex* vb = static_cast<const video::S3DVertex*>(b->getVertices());
		for (u32 v = 0; v < a->getVertexCount(); ++v)
			ASSERT_TRUE(va[v].Pos == vb[v].Pos && va[v].Color == vb[v].Color) << "buffer " << i << " vertex " << v;
		EXPECT_TRUE(std::equal(a->getIndices(), a->getIndices() + a->getIndexCount(), b->getIndices()))
				<< "buffer " << i;
	}
	device->drop();
}

//! A group of vertices in a row, each face the next three, so that every vertex is used.
/** Positions repeat after distinct of them: the loader counts values, not lines. */
std::string vertexRow(u32 count, u32 distinct)
{
	std::string text;
	for (u32 i = 0; i < count; ++i)
		text += "v " + std::to_string(i % distinct) + " 0 0\n";
	for (u32 i = 1; i + 2 <= count; ++i)
		text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
	return text;
}

TEST_F(ObjFileCheckTest, RefusesAGroupOfMoreVerticesThanAMeshBufferCanNumber)
{
	write(Walls.second, Walls.first);
	const std::string header = "mtllib walls.mtl\ng tower\nusemtl wall\n";

	// One past the limit: the line of the face that passes it, and the whole count.
	const std::string tooMany = write(header + vertexRow(65537, 65537), "too-many.obj");
	const ObjFileProblem problem = checkObjFile(tooMany);
	EXPECT_EQ(problem.Line, 3u + 65537u + 65535u);
	EXPECT_EQ(problem.What, "group \"tower\" with material \"wall\" takes 65,537 vertices,"
			" more than the 65,536 an engine mesh buffer can number");

	// What the engine makes of it unchecked: the last face's last corner,
	// the 65,537th vertex, is numbered 65,536 in 16 bits, which wraps round to
	// 0, the first vertex; the other two corners stay right.
	IrrlichtDevice* device = createTestDevice(video::EDT_NULL);
	ASSERT_NE(device, nullptr);
	scene::ISceneManager* smgr = device->getSceneManager();
	const scene::IAnimatedMesh* wrong = smgr->getMesh(tooMany.c_str());
	ASSERT_NE(wrong, nullptr);
	const scene::IMeshBuffer* buffer = wrong->getMeshBuffer(0);
	EXPECT_EQ(buffer->getVertexCount(), 65537u);
	ASSERT_EQ(buffer->getIndexType(), video::EIT_16BIT);
	ASSERT_GE(buffer->getIndexCount(), 3u);
	std::vector<u16> lastFace(buffer->getIndices() + buffer->getIndexCount() - 3,
			buffer->getIndices() + buffer->getIndexCount());
	std::sort(lastFace.begin(), lastFace.end());
	EXPECT_EQ(lastFace, (std::vector<u16>{ 0, 65534, 65535 }));

	// At the limit, in two groups, or with repeated positions, it loads.
	const struct
	{
		const char* Name;
		std::string Text;
		std::vector<u32> Vertices; //!< per mesh buffer
	} fitting[] = {
		{ "AtTheLimit", header + vertexRow(65536, 65536), { 65536 } },
		{ "InTwoGroups", header + vertexRow(40000, 40000) + "g annex\n" + vertexRow(40000, 40000), { 40000, 40000 } },
		{ "RepeatedPositions", header + vertexRow(70000, 3), { 3 } },
	};
	for (const auto& file : fitting)
	{
		SCOPED_TRACE(file.Name);
		ObjFileProblem fits;
		const scene::IAnimatedMesh* mesh = loadObjMesh(smgr, write(file.Text, std::string(file.Name) + ".obj"), fits);
		EXPECT_FALSE(fits) << "line " << fits.Line << ": " << fits.What;
		ASSERT_NE(mesh, nullptr);
		ASSERT_EQ(mesh->getMeshBufferCount(), file.Vertices.size());
		for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
			EXPECT_EQ(mesh->getMeshBuffer(i)->getVertexCount(), file.Vertices[i]) << "buffer " << i;
	}
	device->drop();
}

} // end anonymous namespace
